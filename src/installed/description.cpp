/*
 * Reads a title, version, description, authors and icon out of a mod archive or a pack.
 * describe_content_file checks the file's size and write time, answers from the cache when both
 * still match, and otherwise opens the archive and hands it to read_mod_archive or read_pack by
 * kind. The JSON helpers take and return optionals, so a missing or mistyped member ends as empty
 * text instead of an error. The cache's mutex is released while an archive is read, so two threads
 * may read the same file at once; the later insertion then stands.
 */
#include "installed/description.hpp"

#include <sys/stat.h>

#include <charconv>
#include <cstdint>
#include <map>
#include <mutex>

#include "base/digest.hpp"
#include "base/text.hpp"
#include "base/zip.hpp"
#include "base/words.hpp"

namespace cv::installed {
namespace {

namespace fs = std::filesystem;

// Taking an optional lets lookups chain: in member(member(meta, "pack"), "description") a missing
// "pack" passes through as nothing. The answer is a copy, so it does not depend on value staying
// alive.
std::optional<json> member(const std::optional<json>& value, const char* key) {
  if (!value || !value->is_object()) return std::nullopt;
  auto it = value->find(key);
  if (it == value->end()) return std::nullopt;
  return *it;
}

std::string text_of(const std::optional<json>& value) {
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

std::string first_non_empty(std::initializer_list<std::string> texts) {
  for (const auto& text : texts)
    if (!text.empty()) return text;
  return {};
}

std::string collapse_space(std::string_view text) {
  std::string out;
  for (const auto& piece : split_at_space(text)) {
    if (!out.empty()) out += ' ';
    out += piece;
  }
  return out;
}

// A missing entry, one over the limit and one that does not parse look alike here, so
// read_mod_archive goes on to its next format for each of them.
std::optional<json> json_entry(zip* archive, const char* name) {
  auto bytes = zip_entry_bytes(archive, name, kMetadataLimit);
  if (!bytes) return std::nullopt;
  return parse_json_lenient(*bytes);
}

ContentDescription from_fabric(zip* archive, const std::optional<json>& meta) {
  return {
      .title = first_non_empty({text_of(member(meta, "name")), text_of(member(meta, "id"))}),
      .version = text_of(member(meta, "version")),
      .description = text_of(member(meta, "description")),
      .authors = authors_text(member(meta, "authors")),
      .icon = png_data_url(archive, icon_path(member(meta, "icon"))),
  };
}

ContentDescription from_quilt(zip* archive, const std::optional<json>& loader) {
  auto metadata = member(loader, "metadata");
  return {
      .title = first_non_empty({text_of(member(metadata, "name")), text_of(member(loader, "id"))}),
      .version = text_of(member(loader, "version")),
      .description = text_of(member(metadata, "description")),
      .authors = authors_text(member(metadata, "contributors")),
      .icon = png_data_url(archive, icon_path(member(metadata, "icon"))),
  };
}

// Forge's manifest version, for a TOML version left as a build placeholder.
std::string manifest_version(zip* archive) {
  auto bytes = zip_entry_bytes(archive, "META-INF/MANIFEST.MF", kManifestLimit);
  if (!bytes) return {};
  std::string text = utf8_lossy(*bytes);
  constexpr std::string_view kKey = "Implementation-Version:";
  std::string_view rest = text;
  while (!rest.empty()) {
    auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (line.starts_with(kKey)) return std::string(trim_space(line.substr(kKey.size())));
    // The last line may have no line feed: end + 1 would then wrap to 0, remove nothing and loop
    // for good.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return {};
}

ContentDescription from_toml(zip* archive, const std::string& toml) {
  // The first [[mods]] table and everything after it: the reading is by
  // line, not by table.
  auto at = toml.find("[[mods]]");
  std::string_view section = std::string_view(toml).substr(at == std::string::npos ? 0 : at);
  auto value = [&](std::string_view text, std::string_view key) {
    return toml_string_value(text, key);
  };
  ContentDescription out;
  out.version = value(section, "version").value_or("");
  if (out.version.find("${") != std::string::npos) out.version = manifest_version(archive);
  auto logo = value(section, "logoFile");
  // logoFile may stand above the first [[mods]], outside section, so the whole text is the second
  // try.
  if (!logo) logo = value(toml, "logoFile");
  out.icon = png_data_url(archive, logo.value_or(""));
  auto title = value(section, "displayName");
  if (!title) title = value(section, "modId");
  out.title = title.value_or("");
  out.description = collapse_space(value(section, "description").value_or(""));
  out.authors = value(section, "authors").value_or("");
  return out;
}

ContentDescription read_mod_archive(zip* archive) {
  // Metadata that parses settles the format, even when its members are missing: nothing is filled
  // in from a later one. A Quilt file also needs its "quilt_loader" member, or the TOML files are
  // tried.
  if (auto fabric = json_entry(archive, "fabric.mod.json")) return from_fabric(archive, fabric);
  if (auto quilt = json_entry(archive, "quilt.mod.json"); auto loader = member(quilt, "quilt_loader"))
    return from_quilt(archive, loader);
  auto toml = zip_entry_bytes(archive, "META-INF/neoforge.mods.toml", kMetadataLimit);
  if (!toml) toml = zip_entry_bytes(archive, "META-INF/mods.toml", kMetadataLimit);
  if (toml) return from_toml(archive, utf8_lossy(*toml));
  return {};
}

// Drops every "§" and the character after it: the game's formatting codes.
std::string without_format_codes(std::string_view text) {
  constexpr std::string_view kSection = "\xC2\xA7";
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text.substr(i).starts_with(kSection)) {
      i += kSection.size();
      if (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length of the character to drop, so no continuation bytes stay
        // behind: in "§aHi" two bytes go for the sign and one for "a", leaving "Hi". A cut-off
        // character may carry i past the end, which ends the loop.
        i += lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      }
      continue;
    }
    out += text[i++];
  }
  return out;
}

ContentDescription read_pack(zip* archive) {
  auto mcmeta = zip_entry_bytes(archive, "pack.mcmeta", kPackMetaLimit);
  if (!mcmeta) return {};
  auto meta = parse_json_lenient(*mcmeta);
  if (!meta) return {};
  std::string text;
  if (auto description = member(member(meta, "pack"), "description"))
    flatten_json_text(*description, text);
  // Codes go before white space is collapsed: "a §r b" first loses the code and then becomes "a
  // b", where the other order would leave two spaces.
  return {.description = collapse_space(without_format_codes(text)),
          .icon = png_data_url(archive, "pack.png")};
}

struct CachedDescription {
  std::uint64_t size = 0;
  std::int64_t seconds = 0;
  long nanoseconds = 0;
  ContentDescription description;
};

struct DescriptionCache {
  std::mutex mutex;
  std::map<fs::path, CachedDescription> entries;
};

DescriptionCache& description_cache() {
  static DescriptionCache cache;
  return cache;
}

// Member names are sizes: unsigned 32-bit decimals with an optional "+".
std::uint32_t size_of_name(std::string_view name) {
  if (name.starts_with('+')) name.remove_prefix(1);
  std::uint32_t size = 0;
  auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), size);
  // The whole name must be digits: "64" gives 64, while "64x64" stops at the "x" and gives 0, as
  // does "4294967296", one past the largest 32-bit value.
  if (name.empty() || error != std::errc() || end != name.data() + name.size()) return 0;
  return size;
}

}  // namespace

ContentDescription describe_content_file(const fs::path& path, std::string_view kind) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  // Taken before the archive is opened: if the file's size or time changes during the read, the
  // entry carries the old values and the next call reads again.
  CachedDescription fresh{static_cast<std::uint64_t>(st.st_size), st.st_mtim.tv_sec,
                          st.st_mtim.tv_nsec, {}};
  auto& cache = description_cache();
  {
    std::lock_guard lock(cache.mutex);
    auto it = cache.entries.find(path);
    if (it != cache.entries.end() && it->second.size == fresh.size &&
        it->second.seconds == fresh.seconds && it->second.nanoseconds == fresh.nanoseconds)
      return it->second.description;
  }
  if (auto archive = open_zip(path))
    fresh.description = kind == "mod" ? read_mod_archive(archive->get()) : read_pack(archive->get());
  std::lock_guard lock(cache.mutex);
  cache.entries.insert_or_assign(path, fresh);
  return fresh.description;
}

std::string png_data_url(zip* archive, std::string_view name) {
  if (name.empty()) return {};
  auto bytes = zip_entry_bytes(archive, name, kIconLimit);
  if (!bytes || bytes->size() <= 3 || !bytes->starts_with("\x89PNG")) return {};
  return "data:image/png;base64," + encode_base64(as_bytes(*bytes));
}

std::string icon_path(const std::optional<json>& value) {
  if (!value) return {};
  if (value->is_string()) return value->get<std::string>();
  // An empty object must leave here, for the code after the loop dereferences chosen.
  if (!value->is_object() || value->empty()) return {};
  // Members come in ascending byte order, so ">=" leaves ties to the later name.
  const json* chosen = nullptr;
  std::uint32_t largest = 0;
  for (auto it = value->begin(); it != value->end(); ++it) {
    std::uint32_t size = size_of_name(it.key());
    // Names sort as text, so "128" is met before "32": 128 is taken and 32 does not replace it.
    // Names such as "big" and "small" both count as 0, and "small", the later, wins.
    if (!chosen || size >= largest) {
      chosen = &it.value();
      largest = size;
    }
  }
  return chosen->is_string() ? chosen->get<std::string>() : std::string();
}

std::string authors_text(const std::optional<json>& value) {
  std::vector<std::string> names;
  if (value && value->is_array()) {
    for (const auto& item : *value) {
      if (item.is_string()) names.push_back(item.get<std::string>());
      // A text item is no object, so member gives nothing for it and no item adds two names.
      if (auto name = member(item, "name"); name && name->is_string())
        names.push_back(name->get<std::string>());
    }
  } else if (value && value->is_string()) {
    names.push_back(value->get<std::string>());
  } else if (value && value->is_object()) {
    for (auto it = value->begin(); it != value->end(); ++it) names.push_back(it.key());
  }
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + names[i];
  return out;
}

}  // namespace cv::installed
