#pragma once
// What a modpack archive says: the Modrinth index ("modrinth.index.json" of a
// ".mrpack") and the CurseForge manifest ("manifest.json") read into one
// record, and starting the index entry of an archive being written.
// read_pack_files and read_class_ids are pure; read_curseforge_manifest blocks
// its task on two CurseForge requests. No locks.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_records.hpp"
#include "base/result.hpp"

struct archive;

namespace cv::packs {

inline constexpr std::string_view kIndexEntry = "modrinth.index.json";
inline constexpr std::string_view kManifestEntry = "manifest.json";

// One file a pack downloads into the game directory.
struct PackFile {
  std::string path;  // relative to the game directory, as the pack gives it
  std::string url;
  std::optional<std::string> sha1;
  std::optional<std::uint64_t> size;
};

struct PackContents {
  std::string name;
  std::string minecraft_version;  // empty when the pack names none
  std::string loader;             // "fabric", "quilt", "neoforge", "forge" or "vanilla"
  std::string loader_version;     // as an instance stores it; empty for vanilla
  std::vector<PackFile> files;    // in the order read
  std::vector<std::string> override_folders;  // archive folders copied in this order
  std::vector<std::string> skipped;           // CurseForge files that cannot be installed
};

// The build's allow-list for a Modrinth index's downloads.
bool allowed_pack_download(std::string_view url);

// Reads an index already parsed; anything missing reads as empty or vanilla.
// Files whose "env"."client" is "unsupported" are dropped.
// Failure: "This pack wants a file from {host}, which packs aren't allowed to
// use." for the first file whose first download is no https address on an
// allowed host (an empty host when it has no address).
Result<PackContents> read_pack_files(const json& index);

// A CurseForge manifest already parsed: its required files looked up
// ("mods/files"), then their projects ("mods") for the folder by class.
// Failures: the requests' sentences, "Refused the file name {}.".
Result<PackContents> read_curseforge_manifest(const json& manifest, std::string_view key);

// Project id -> class id, from the object items of a projects answer whose
// "id" and "classId" are non-negative integers; a later duplicate wins.
std::map<std::uint64_t, std::uint64_t> read_class_ids(const json& projects);

// A Forge version gains "<minecraft>-" in front, and a NeoForge version for
// 1.20.1 gains "1.20.1-", unless it starts with it already; an empty version stays empty.
std::string normalize_loader_version(std::string_view loader, std::string_view minecraft,
                                     std::string_view version);

// Starts the deflated, undated entry "modrinth.index.json" of size bytes; the
// caller writes the index into it and closes the archive.
// Failure: the zip writer's text.
Result<> write_mrpack_index(struct archive* writer, std::uint64_t size);

}  // namespace cv::packs
