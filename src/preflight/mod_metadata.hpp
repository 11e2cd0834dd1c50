#pragma once
// What the pre-launch checks know of one mod jar: its id, name, version,
// loaders, the mods it declares it breaks and the Minecraft versions it
// takes, read from the loaders' metadata files inside the jar. Reading never
// fails: whatever cannot be read counts as absent. Blocking file reads on the
// calling thread; no locks.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_records.hpp"

struct zip;

namespace cv::preflight {

struct ModBreak {
  std::string id;
  std::vector<std::string> ranges;  // empty: every version
};

struct ModMetadata {
  std::string file;  // the name as the folder lists it, case and extension kept
  std::string id;
  std::string name;
  std::string version;               // always empty for Forge and NeoForge jars
  std::vector<std::string> loaders;  // of "fabric", "quilt", "forge", "neoforge", in this order
  std::vector<ModBreak> breaks;
  std::vector<std::string> minecraft;  // range texts; empty: any version
};

// Metadata entries are small; a bigger one is damage or a trick.
inline constexpr std::uint64_t kMaxMetadataBytes = 1 << 20;

// One entry of a "mods" folder; nothing unless it is a switched-on mod file
// (content::is_content_file) and opens as a zip archive. Only the four metadata entries are read.
std::optional<ModMetadata> read_mod_metadata(const std::filesystem::path& entry);

// Every readable jar of game_dir/"mods", in listing order; empty when the
// folder cannot be listed.
std::vector<ModMetadata> read_mods_folder(const std::filesystem::path& game_dir);

// The entry under exactly this name, at most kMaxMetadataBytes, CRC checked,
// valid UTF-8.
std::optional<std::string> jar_text_entry(struct zip* archive, std::string_view name);

// Strict JSON after stray control characters (all but tab, CR, LF) are removed.
std::optional<json> parse_mod_json(std::string_view text);

// The value of the first line "key = value" of a TOML text, read line by line
// without parsing the document: quotes around the value are dropped, and a
// quoted value ends at its closing quote, so a comment after it is not part of
// it. Empty values and build-time placeholders ("${...}") are passed over.
std::optional<std::string> toml_line_value(std::string_view text, std::string_view key);

// A string as a list of one, the strings of an array, else nothing.
std::vector<std::string> json_text_list(const json* value);

// Ascending by version; by file name when either version cannot be read.
bool mod_version_order(const ModMetadata& a, const ModMetadata& b);

}  // namespace cv::preflight
