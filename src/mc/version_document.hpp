#pragma once
// The merged version document read once into plain values: what the
// game-file check, the loader installation and the command line take from it.
// Members of an unexpected type read as absent, as the game's own launcher
// treats them. decode_version_document is pure; load_version_document blocks
// like read_version_chain. No locks.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_records.hpp"
#include "base/result.hpp"
#include "mc/rules.hpp"

namespace cv::mc {

// A file the document names with its address, digest and size.
struct FileSource {
  std::string url;  // "" when not a string
  std::optional<std::string> sha1;
  std::optional<std::uint64_t> size;
  bool operator==(const FileSource&) const = default;
};

// "downloads"."artifact" of a library, or one of its "classifiers".
struct LibrarySource {
  std::optional<std::string> path;  // each of these only when a non-empty string
  std::optional<std::string> url;
  std::optional<std::string> sha1;
  std::optional<std::uint64_t> size;
  bool operator==(const LibrarySource&) const = default;
};

// Where a library's main file comes from: its maven coordinates (no
// "downloads"), its artifact, or nowhere (a natives-only library, or
// "downloads" without an artifact).
enum class MainFile { maven, artifact, none };

// One element of "libraries": an object with a string "name".
struct Library {
  std::string name;
  Rules rules;
  std::optional<std::string> url;  // the maven it comes from, when a string
  MainFile main = MainFile::maven;
  LibrarySource artifact;            // with MainFile::artifact
  std::optional<std::string> sha1;   // the element's own, for a maven file
  std::optional<std::uint64_t> size;
  std::map<std::string, std::string> natives;  // system name → classifier, strings only
  std::vector<std::string> exclude;            // "extract"."exclude"
  std::map<std::string, LibrarySource> classifiers;
  bool operator==(const Library&) const = default;
};

// One element of "arguments"."jvm" or "game": a string (no rules), or an
// object with its rules and the strings of its "value".
struct Argument {
  Rules rules;
  std::vector<std::string> values;
  bool operator==(const Argument&) const = default;
};

struct AssetIndexSource {
  std::string id;  // "legacy" when the document names none
  FileSource file;
  bool operator==(const AssetIndexSource&) const = default;
};

// "logging"."client" with a string "argument" and a "file".
struct LoggingSource {
  std::string argument;
  std::string id;  // the file's "id", "" when not a string
  FileSource file;
  bool operator==(const LoggingSource&) const = default;
};

struct VersionDocument {
  std::string jar;  // the jar id: "jar" when a non-empty string, else the root id
  std::optional<std::string> main_class;
  std::string type = "release";
  std::vector<Library> libraries;  // descendant's first
  // Present whenever "arguments" holds the member, a list or not.
  std::optional<std::vector<Argument>> jvm_arguments;
  std::optional<std::vector<Argument>> game_arguments;
  std::optional<std::string> legacy_arguments;  // "minecraftArguments"
  bool quick_play = false;  // the game arguments mention "quickPlay"
  std::optional<FileSource> client;  // "downloads"."client"
  std::optional<AssetIndexSource> asset_index;
  std::optional<LoggingSource> logging;
  std::string java_component = "jre-legacy";
  std::uint64_t java_major = 8;  // "javaVersion"."majorVersion" when a non-negative integer
  bool operator==(const VersionDocument&) const = default;
};

// root_id: the "id" of the chain's root, "" when it has none.
VersionDocument decode_version_document(const json& merged, std::string_view root_id = {});

// read_version_chain, merge_version_json, then the decode.
// Failures: those of read_version_chain.
Result<VersionDocument> load_version_document(std::string_view id);

}  // namespace cv::mc
