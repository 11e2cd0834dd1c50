#pragma once
// The Modrinth modpack index ("modrinth.index.json" of a ".mrpack"): what an
// install reads from it, and starting it in an archive being written. Pure
// apart from the zip writer; any thread.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_records.hpp"
#include "base/records.hpp"
#include "base/result.hpp"

struct archive;

namespace cv::mods {

inline constexpr std::string_view kIndexEntry = "modrinth.index.json";

// The hosts a pack's downloads may name: the catalogue's file host and the
// public code hosts the pack format allows.
inline constexpr std::array<std::string_view, 4> kAllowedPackHosts = {
    "cdn.modrinth.com", "github.com", "raw.githubusercontent.com", "gitlab.com"};

struct PackContents {
  std::string name;
  std::string minecraft_version;  // empty when the pack names none
  std::string loader;             // "fabric", "quilt", "neoforge", "forge" or "vanilla"
  std::string loader_version;     // as an instance stores it; empty for vanilla
  PackIndex index;                // the files to download and the override folders
};

// Reads an index already parsed; anything missing reads as empty or vanilla.
// Files whose "env"."client" is "unsupported" are dropped.
// Failure: "This pack wants a file from {host}, which packs aren't allowed to
// use." for the first file whose first download is no https address on an
// allowed host (an empty host when it has no address).
Result<PackContents> read_pack_files(const json& index);

// A Forge version gains "<minecraft>-" in front, and a NeoForge version for
// 1.20.1 gains "1.20.1-", unless it starts with it already.
std::string normalize_loader_version(std::string_view loader, std::string_view minecraft,
                                     std::string_view version);

// Starts the deflated, undated entry "modrinth.index.json" of size bytes; the
// caller writes the index into it and closes the archive.
// Failure: the zip writer's text.
Result<> write_mrpack_index(struct archive* writer, std::uint64_t size);

}  // namespace cv::mods
