#include "installed/mod_ids.hpp"

#include <zip.h>

#include "base/json_records.hpp"
#include "base/text.hpp"
#include "base/zip.hpp"
#include "catalogue/list_readers.hpp"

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
  const bool fabric = zip_name_locate(archive, "fabric.mod.json", 0) >= 0;
  if (!fabric && zip_name_locate(archive, "quilt.mod.json", 0) < 0) return std::nullopt;
  auto meta = read_metadata(archive, fabric ? "fabric.mod.json" : "quilt.mod.json");
  if (!meta) return std::nullopt;
  auto ids = fabric ? from_fabric(*meta) : from_quilt(*meta);
  if (!ids || nested) return ids;
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (!name || !is_nested_jar(name)) continue;
    // Held whole, one at a time, and gone before the next is read.
    auto bytes = zip_entry_bytes_at(archive, static_cast<std::uint64_t>(i), kNestedJarLimit);
    if (!bytes) continue;
    ZipArchive inner = open_zip_bytes(*bytes);
    if (!inner) continue;
    if (auto inner_ids = read_archive(inner.get(), true))
      for (auto& id : inner_ids->ids) ids->ids.push_back(std::move(id));
  }
  return ids;
}

}  // namespace

std::optional<ModIds> read_mod_ids(const std::filesystem::path& jar) {
  auto archive = open_zip(jar);
  if (!archive) return std::nullopt;
  return read_archive(archive->get(), false);
}

}  // namespace cv::installed
