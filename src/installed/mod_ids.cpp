/*
 * Finds the mod ids a jar declares and provides, and those it depends on. read_loader_mod_ids
 * picks the format by loader: read_archive reads Fabric or Quilt JSON and adds the ids of jars
 * nested one level down, while from_mods_toml reads Forge and NeoForge files line by line. A jar
 * that cannot be read gives nothing instead of an error. for_each_mod_jar runs this over a folder
 * and hands the results to a visitor until it answers false; mod_id_provided searches that way.
 */
#include "installed/mod_ids.hpp"

#include <zip.h>

#include <algorithm>
#include <system_error>

#include "base/json_records.hpp"
#include "base/text.hpp"
#include "base/words.hpp"
#include "base/zip.hpp"
#include "catalogue/list_readers.hpp"
#include "content/kinds.hpp"
#include "mc/loaders.hpp"

namespace cv::installed {
namespace {

constexpr std::string_view kNestedFolder = "META-INF/jars/";

// Controls spoil JSON; tab, line feed and carriage return are its own white space.
std::string without_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) continue;
    // U+0080 to U+009F are the two bytes C2 80 to C2 9F.
    if (c == 0xC2 && i + 1 < text.size()) {
      auto next = static_cast<unsigned char>(text[i + 1]);
      // Just C2 80 to C2 9F goes, so "§" (C2 A7) stays. read_metadata has checked the UTF-8, so C2
      // here is a lead byte and not the middle of another character.
      if (next >= 0x80 && next <= 0x9F) {
        ++i;
        continue;
      }
    }
    out += static_cast<char>(c);
  }
  return out;
}

std::optional<json> read_metadata(zip_t* archive, const char* name) {
  auto bytes = zip_entry_bytes(archive, name, kModIdsMetadataLimit);
  if (!bytes || !is_utf8(*bytes)) return std::nullopt;
  std::string text = without_controls(*bytes);
  // A byte-order mark is no JSON, though the parser would pass over it.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  auto value = parse_json(text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

// The pointer leads into value, so it is good just as long as value is kept unchanged.
const json* member(const json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

std::optional<ModIds> from_fabric(const json& meta) {
  const json* id = member(meta, "id");
  if (!id || !id->is_string()) return std::nullopt;
  ModIds out;
  out.ids.push_back(id->get<std::string>());
  // Copied before the provided ids are added: own keeps the declared id alone, while ids goes on
  // to hold the others as well.
  out.own = out.ids;
  if (const json* provides = member(meta, "provides"))
    for (auto& provided : catalogue::read_id_list(*provides)) out.ids.push_back(std::move(provided));
  if (const json* depends = member(meta, "depends"); depends && depends->is_object())
    for (auto it = depends->begin(); it != depends->end(); ++it) out.depends.push_back(it.key());
  return out;
}

std::optional<ModIds> from_quilt(const json& meta) {
  const json* loader = member(meta, "quilt_loader");
  const json* id = loader ? member(*loader, "id") : nullptr;
  if (!id || !id->is_string()) return std::nullopt;
  ModIds out;
  out.ids.push_back(id->get<std::string>());
  out.own = out.ids;
  if (const json* provides = member(*loader, "provides"))
    for (auto& provided : catalogue::read_id_list(*provides)) out.ids.push_back(std::move(provided));
  const json* depends = member(*loader, "depends");
  if (!depends || !depends->is_array()) return out;
  for (const auto& item : *depends) {
    if (item.is_string()) {
      out.depends.push_back(item.get<std::string>());
      continue;
    }
    const json* dep = member(item, "id");
    const json* optional = member(item, "optional");
    // A dependency counts unless "optional" is the boolean true; the text "true" leaves it
    // required.
    if (dep && dep->is_string() && !(optional && optional->is_boolean() && optional->get<bool>()))
      out.depends.push_back(dep->get<std::string>());
  }
  return out;
}

bool is_nested_jar(std::string_view name) {
  return name.starts_with(kNestedFolder) && name.ends_with(".jar");
}

std::optional<ModIds> read_archive(zip_t* archive, bool nested) {
  zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count < 0 || static_cast<std::uint64_t>(count) > kMaxZipEntries) return std::nullopt;
  // Fabric's file wins when both are there; if it then cannot be read, the Quilt file is not
  // tried.
  const bool fabric = zip_name_locate(archive, "fabric.mod.json", 0) >= 0;
  if (!fabric && zip_name_locate(archive, "quilt.mod.json", 0) < 0) return std::nullopt;
  auto meta = read_metadata(archive, fabric ? "fabric.mod.json" : "quilt.mod.json");
  if (!meta) return std::nullopt;
  auto ids = fabric ? from_fabric(*meta) : from_quilt(*meta);
  // A nested jar ends here, so the recursion goes one level deep and a jar inside a nested jar is
  // not opened.
  if (!ids || nested) return ids;
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (!name || !is_nested_jar(name)) continue;
    // Held whole, one at a time, and gone before the next is read.
    auto bytes = zip_entry_bytes_at(archive, static_cast<std::uint64_t>(i), kNestedJarLimit);
    if (!bytes) continue;
    ZipArchive inner = open_zip_bytes(*bytes);
    if (!inner) continue;
    // The outer jar takes over the nested ids but not their depends or own; a nested jar that
    // cannot be read is passed over and the rest still count.
    if (auto inner_ids = read_archive(inner.get(), true))
      for (auto& id : inner_ids->ids) ids->ids.push_back(std::move(id));
  }
  return ids;
}

// The text of a one-line quoted TOML value; nothing for any other value, or
// one with an escape (no mod id needs one).
std::optional<std::string> quoted_value(std::string_view value) {
  if (value.empty() || (value[0] != '"' && value[0] != '\'')) return std::nullopt;
  // The first matching quote closes the text, so "my_mod" # note gives my_mod. A backslash in
  // single quotes is kept, for TOML has no escapes there.
  const auto end = value.find(value[0], 1);
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view text = value.substr(1, end - 1);
  if (value[0] == '"' && text.find('\\') != std::string_view::npos) return std::nullopt;
  return std::string(text);
}

// The modId of each [[mods]] table, read line by line: only as much TOML as
// that takes, passing over multi-line strings (descriptions) whole.
std::optional<ModIds> from_mods_toml(std::string_view text) {
  ModIds out;
  bool in_mods = false;
  std::string_view open_string;  // the delimiter of a multi-line string being passed over
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = trim_space(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!open_string.empty()) {
      if (line.find(open_string) != std::string_view::npos) open_string = {};
      continue;
    }
    if (line.starts_with("[")) {
      // Another header turns in_mods off, so the modId under [[dependencies.my_mod]] is not taken
      // as the jar's own. A comment behind the header is cut first.
      in_mods = trim_space(line.substr(0, line.find('#'))) == "[[mods]]";
      continue;
    }
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view value = trim_space(line.substr(equals + 1));
    // Done before the in_mods check, so it covers the other tables too: a line such as [[mods]]
    // inside a multi-line string would otherwise pass for a header. A string closed on its own
    // line opens nothing.
    for (std::string_view delimiter : {"\"\"\"", "'''"})
      if (value.starts_with(delimiter) &&
          value.find(delimiter, delimiter.size()) == std::string_view::npos)
        open_string = delimiter;
    if (!in_mods || trim_space(line.substr(0, equals)) != "modId") continue;
    if (auto id = quoted_value(value); id && !id->empty()) out.own.push_back(std::move(*id));
  }
  if (out.own.empty()) return std::nullopt;
  // Nothing here reads provided names or dependencies, so ids equals own and depends stays empty.
  out.ids = out.own;
  return out;
}

std::optional<ModIds> read_toml(zip_t* archive, const char* name) {
  auto bytes = zip_entry_bytes(archive, name, kModIdsMetadataLimit);
  if (!bytes || !is_utf8(*bytes)) return std::nullopt;
  return from_mods_toml(*bytes);
}

}  // namespace

std::optional<ModIds> read_mod_ids(const std::filesystem::path& jar) {
  auto archive = open_zip(jar);
  if (!archive) return std::nullopt;
  return read_archive(archive->get(), false);
}

std::optional<ModIds> read_loader_mod_ids(const std::filesystem::path& jar,
                                          std::string_view loader) {
  if (mc::loader_runs_fabric_mods(loader)) return read_mod_ids(jar);
  if (loader != "forge" && loader != "neoforge") return std::nullopt;
  auto archive = open_zip(jar);
  if (!archive) return std::nullopt;
  zip_t* zip = archive->get();
  zip_int64_t count = zip_get_num_entries(zip, 0);
  if (count < 0 || static_cast<std::uint64_t>(count) > kMaxZipEntries) return std::nullopt;
  constexpr const char* kNeoForge = "META-INF/neoforge.mods.toml";
  // A NeoForge file that is there decides, even when it gives no ids; mods.toml serves a jar
  // without one.
  if (loader == "neoforge" && zip_name_locate(zip, kNeoForge, 0) >= 0)
    return read_toml(zip, kNeoForge);
  return read_toml(zip, "META-INF/mods.toml");
}

void for_each_mod_jar(const std::filesystem::path& mods, std::string_view loader,
                      bool switched_off, const ModJarVisit& visit, const ModIdsRead& read) {
  std::error_code ec;
  std::filesystem::directory_iterator it(mods, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = utf8_lossy(it->path().filename().string());
    if (!content::is_content_file("mod", name)) continue;
    if (!switched_off && name.ends_with(content::kDisabledSuffix)) continue;
    // An empty read means the loader's own format; a given one replaces it, and loader is then not
    // looked at.
    auto ids = read ? read(it->path()) : read_loader_mod_ids(it->path(), loader);
    // A jar whose ids cannot be read never reaches visit.
    if (ids && !visit(name, *ids)) return;
  }
}

bool mod_id_provided(const std::filesystem::path& mods, std::string_view mod_id) {
  bool found = false;
  // Any loader that runs Fabric mods reads the same metadata.
  for_each_mod_jar(mods, "fabric", false, [&](const std::string&, const ModIds& ids) {
    // Each call sets found afresh, but a hit answers false and ends the walk, so the hit stands.
    // ids includes provided and nested ids, so a mod bundled in another jar counts.
    found = std::ranges::find(ids.ids, mod_id) != ids.ids.end();
    return !found;
  });
  return found;
}

}  // namespace cv::installed
