/*
 * Turns mod jars into ModMetadata records by opening each one as a zip archive. read_mods_folder
 * walks the folder and hands each entry to read_mod_metadata, which pulls texts out with
 * jar_text_entry, parses the JSON ones with parse_mod_json and scans the TOML ones with
 * toml_line_value. One metadata file supplies the id and name, in the order Fabric, Quilt,
 * NeoForge, Forge, while the loader list collects every kind found. Missing or wrongly typed
 * fields end up as empty strings or lists, so callers see no errors.
 */
#include "preflight/mod_metadata.hpp"

#include <zip.h>

#include <algorithm>
#include <system_error>

#include "base/text.hpp"
#include "base/unicode.hpp"
#include "base/zip.hpp"
#include "content/kinds.hpp"
#include "preflight/version_ranges.hpp"

namespace cv::preflight {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFabricFile = "fabric.mod.json";
constexpr std::string_view kQuiltFile = "quilt.mod.json";
constexpr std::string_view kForgeFile = "META-INF/mods.toml";
constexpr std::string_view kNeoForgeFile = "META-INF/neoforge.mods.toml";

// Accepts null and non-objects so that lookups can be nested, as in member(member(&f, "depends"),
// "minecraft"), without a check at each step. The result points into the given object and is valid
// only while that object lives unchanged.
const json* member(const json* object, const char* key) {
  if (!object || !object->is_object()) return nullptr;
  auto it = object->find(key);
  return it == object->end() ? nullptr : &*it;
}

std::string text_member(const json* object, const char* key) {
  const json* value = member(object, key);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

// Quilt's dependency object: its "versions", or every version without one.
std::vector<std::string> quilt_dependency_versions(const json& dependency) {
  if (const json* versions = member(&dependency, "versions")) return json_text_list(versions);
  return {"*"};
}

void read_fabric(const json& f, ModMetadata& mod) {
  mod.id = text_member(&f, "id");
  mod.name = text_member(&f, "name");
  mod.version = text_member(&f, "version");
  // In Fabric's form "breaks" is an object: each key is a mod id and its value one range text or
  // an array of them.
  if (const json* breaks = member(&f, "breaks"); breaks && breaks->is_object())
    for (auto it = breaks->begin(); it != breaks->end(); ++it)
      mod.breaks.push_back({it.key(), json_text_list(&it.value())});
  mod.minecraft = json_text_list(member(member(&f, "depends"), "minecraft"));
}

void read_quilt(const json& l, ModMetadata& mod) {
  mod.id = text_member(&l, "id");
  const json* name = member(member(&l, "metadata"), "name");
  // A missing or non-string name falls back to the id, so the file name is used later only when
  // both are empty.
  mod.name = name && name->is_string() ? name->get<std::string>() : mod.id;
  mod.version = text_member(&l, "version");
  if (const json* breaks = member(&l, "breaks"); breaks && breaks->is_array()) {
    for (const auto& element : *breaks) {
      // Quilt allows a bare id here, which means every version, or an object with an "id".
      // Elements of another shape are passed over.
      if (element.is_string())
        mod.breaks.push_back({element.get<std::string>(), {"*"}});
      else if (const json* id = member(&element, "id"); id && id->is_string())
        mod.breaks.push_back({id->get<std::string>(), quilt_dependency_versions(element)});
    }
  }
  // Only the object form with an "id" is looked at. Each match assigns rather than appends, so the
  // last "minecraft" entry decides; with none, the list stays empty and any version is accepted.
  if (const json* depends = member(&l, "depends"); depends && depends->is_array())
    for (const auto& element : *depends)
      if (const json* id = member(&element, "id"); id && *id == "minecraft")
        mod.minecraft = quilt_dependency_versions(element);
}

// The text of a quoted value up to its closing quote; nothing when it does
// not close on this line. Escapes are skipped over but kept as written.
std::optional<std::string_view> quoted_text(std::string_view value) {
  // The value must start with a quote, which line_value ensures; on an empty value front() below
  // would be undefined. Triple quotes are tested first, because otherwise """a""" would be read as
  // an empty text closed by its second quote.
  std::string_view quote = value.substr(0, value.starts_with("\"\"\"") || value.starts_with("'''")
                                               ? 3
                                               : 1);
  std::string_view body = value.substr(quote.size());
  // In TOML a backslash escapes only inside double quotes. So "a\"b" runs to its last quote, while
  // in 'C:\' the backslash is plain text and the next quote closes the value.
  bool escapes = quote.front() == '"';
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (escapes && body[i] == '\\') {
      ++i;
      continue;
    }
    if (body.substr(i).starts_with(quote)) return body.substr(0, i);
  }
  return std::nullopt;
}

// Fallback for values without a closing quote on their line: it strips quotes of both kinds from
// either end, matched or not.
std::string_view without_quotes(std::string_view value) {
  while (!value.empty() && (value.front() == '"' || value.front() == '\'')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '"' || value.back() == '\'')) value.remove_suffix(1);
  return value;
}

std::optional<std::string_view> line_value(std::string_view line, std::string_view key) {
  line = trim_white_space(line);
  if (!line.starts_with(key)) return std::nullopt;
  std::string_view rest = trim_white_space(line.substr(key.size()));
  // The "=" must follow the key directly or after white space. This is what keeps a search for
  // "modId" from accepting a longer key such as "modIdSuffix".
  if (!rest.starts_with('=')) return std::nullopt;
  std::string_view value = trim_white_space(rest.substr(1));
  if (value.starts_with('"') || value.starts_with('\''))
    if (auto text = quoted_text(value)) return *text;
  return without_quotes(value);
}

}  // namespace

std::optional<std::string> jar_text_entry(struct zip* archive, std::string_view name) {
  // zip_entry_bytes reads to the end of the entry, where libzip checks its CRC.
  auto bytes = zip_entry_bytes(archive, name, kMaxMetadataBytes);
  if (!bytes || !is_utf8(*bytes)) return std::nullopt;
  return bytes;
}

std::optional<json> parse_mod_json(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // Raw control characters are not allowed inside JSON strings, so one stray byte would lose the
    // whole file. Tab, CR and LF stay because they are valid white space between tokens.
    bool c0 = c < 0x20 && c != '\t' && c != '\n' && c != '\r';
    // Only a pair led by C2 is dropped, such as C2 85. Bytes from 80 to 9F within longer
    // characters, such as E2 80 99, are kept, since removing them would break the UTF-8.
    bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
              static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (c1) ++i;  // U+0080 to U+009F, two bytes
    if (c0 || c1 || c == 0x7F) continue;
    kept += text[i];
  }
  // nlohmann would skip a byte-order mark, which is not JSON.
  if (kept.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  auto value = parse_json(kept);
  if (!value) return std::nullopt;
  return std::move(*value);
}

std::optional<std::string> toml_line_value(std::string_view text, std::string_view key) {
  // The bound includes text.size() so that an empty last line is still visited; the break below
  // ends the loop at a line without a newline.
  for (std::size_t start = 0; start <= text.size();) {
    auto end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    auto value = line_value(line, key);
    // Table headers are not tracked, so the first usable line wins wherever it stands. A modId in
    // the mods table beats those of later dependency tables only because it comes first. A line
    // such as modId = "${mod_id}" is skipped and the search goes on.
    if (value && !value->empty() && !value->starts_with("${")) return std::string(*value);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

// Null and values of other types give an empty list, which version_range_matches treats as
// matching everything.
std::vector<std::string> json_text_list(const json* value) {
  if (!value) return {};
  if (value->is_string()) return {value->get<std::string>()};
  std::vector<std::string> out;
  if (value->is_array())
    for (const auto& item : *value)
      if (item.is_string()) out.push_back(item.get<std::string>());
  return out;
}

std::optional<ModMetadata> read_mod_metadata(const fs::path& entry) {
  ModMetadata mod;
  mod.file = utf8_lossy(entry.filename().native());
  // A switched-off jar is no mod of this launch.
  if (!content::is_content_file("mod", mod.file) || mod.file.ends_with(content::kDisabledSuffix))
    return std::nullopt;
  auto archive = open_zip(entry);
  if (!archive) return std::nullopt;
  // Borrowed from archive, which must stay alive until the last use of jar below.
  zip_t* jar = archive->get();

  auto neoforge_toml = jar_text_entry(jar, kNeoForgeFile);
  auto forge_toml = jar_text_entry(jar, kForgeFile);
  std::optional<json> quilt, fabric;
  if (auto text = jar_text_entry(jar, kQuiltFile)) quilt = parse_mod_json(*text);
  if (auto text = jar_text_entry(jar, kFabricFile)) fabric = parse_mod_json(*text);

  // Points into quilt, so quilt must not be changed or moved while this is in use. A Quilt file
  // without this member still adds "quilt" to the loaders but leaves the id and name to the TOML
  // branch.
  const json* quilt_loader = quilt ? member(&*quilt, "quilt_loader") : nullptr;
  if (fabric) {
    read_fabric(*fabric, mod);
  } else if (quilt_loader) {
    read_quilt(*quilt_loader, mod);
  } else if (const auto& toml = neoforge_toml ? neoforge_toml : forge_toml) {
    mod.id = toml_line_value(*toml, "modId").value_or("");
    mod.name = toml_line_value(*toml, "displayName").value_or(mod.id);
  }

  // A fabric.mod.json that does not parse still marks a Fabric jar.
  if (zip_entry_opens(jar, kFabricFile)) mod.loaders.push_back("fabric");
  if (quilt) mod.loaders.push_back("quilt");
  if (forge_toml) mod.loaders.push_back("forge");
  if (neoforge_toml) mod.loaders.push_back("neoforge");

  // OptiFine ships without any of the four metadata files.
  if (mod.id.empty() && ascii_lower(mod.file).find("optifine") != std::string::npos) {
    mod.id = "optifine";
    mod.name = "OptiFine";
  }
  // Last resort, so that a record has a display name: "Sodium.jar" becomes "Sodium" and
  // "a.jar.jar" becomes "a". The match is case-sensitive, so "A.JAR" stays whole.
  if (mod.name.empty()) {
    std::string_view name = mod.file;
    while (name.ends_with(".jar")) name.remove_suffix(4);
    mod.name = std::string(name);
  }
  return mod;
}

std::vector<ModMetadata> read_mods_folder(const fs::path& game_dir) {
  std::vector<ModMetadata> mods;
  std::error_code ec;
  fs::directory_iterator it(game_dir / "mods", ec), end;
  // Entries that yield nothing are passed over. An error in the middle of the listing ends the
  // loop and keeps the jars read so far.
  for (; !ec && it != end; it.increment(ec))
    if (auto mod = read_mod_metadata(it->path())) mods.push_back(std::move(*mod));
  return mods;
}

bool mod_version_order(const ModMetadata& a, const ModMetadata& b) {
  auto va = parse_mod_version(a.version);
  auto vb = parse_mod_version(b.version);
  // Both versions must parse. An empty version, as Forge and NeoForge jars have, does not, so a
  // comparison involving one goes by file name.
  if (va && vb) return compare_versions(*va, *vb) < 0;
  return a.file < b.file;
}

}  // namespace cv::preflight
