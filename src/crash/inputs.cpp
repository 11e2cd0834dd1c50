/*
 * Turns a game directory's files into bounded text and a list of enabled mods for the crash rules.
 * Tails are read by seeking, and report files are picked by name shape and modification time. For
 * the mod list each jar is opened and its loader metadata searched for an id in a fixed order;
 * jars without one are left out. find_mod later leads from an id in a log back to the file.
 */
#include "crash/inputs.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "content/kinds.hpp"
#include "installed/description.hpp"
#include "base/regular_file.hpp"
#include "base/text.hpp"
#include "base/zip.hpp"

namespace cv::crash {
namespace {

namespace fs = std::filesystem;

std::string lossy_name(const fs::path& path) { return utf8_lossy(path.filename().native()); }

// id ends the search with a value, left_out ends it without one, and not_here moves on to the next
// metadata file.
enum class Found { id, left_out, not_here };

// A metadata file that is present and parses decides, even when it names no id.
Found json_id(zip* archive, const char* name, const json::json_pointer& pointer, bool allow_empty,
              std::string& id) {
  auto bytes = zip_entry_bytes(archive, name, installed::kMetadataLimit);
  if (!bytes) return Found::not_here;
  auto meta = parse_json_lenient(*bytes);
  if (!meta) return Found::not_here;
  // Asked first because at throws when the pointer leads nowhere.
  if (!meta->contains(pointer)) return Found::left_out;
  const json& value = meta->at(pointer);
  if (!value.is_string()) return Found::left_out;
  id = value.get<std::string>();
  return id.empty() && !allow_empty ? Found::left_out : Found::id;
}

std::optional<std::string> declared_id(zip* archive) {
  struct Source {
    const char* name;
    const char* pointer;
    bool allow_empty;
  };
  // The order decides for a jar that carries both files: the Fabric one wins. An empty id there
  // means no id, while an empty Quilt id is accepted.
  static constexpr Source kJsonSources[] = {{"fabric.mod.json", "/id", false},
                                            {"quilt.mod.json", "/quilt_loader/id", true}};
  std::string id;
  for (const auto& source : kJsonSources) {
    switch (json_id(archive, source.name, json::json_pointer(source.pointer), source.allow_empty,
                    id)) {
      case Found::id: return id;
      case Found::left_out: return std::nullopt;
      case Found::not_here: break;
    }
  }
  auto toml = zip_entry_bytes(archive, "META-INF/neoforge.mods.toml", installed::kMetadataLimit);
  // Tried only when the first file can't be read, so a jar with both is named by
  // neoforge.mods.toml.
  if (!toml) toml = zip_entry_bytes(archive, "META-INF/mods.toml", installed::kMetadataLimit);
  if (!toml) return std::nullopt;
  return toml_string_value(utf8_lossy(*toml), "modId");
}

}  // namespace

std::string read_file_tail(const fs::path& path, std::uint64_t max_bytes) {
  // A pipe or device put where a log belongs reads as nothing.
  auto file = open_regular_file(path);
  if (!file) return {};
  off_t start = 0;
  // A file below the limit is read from 0, since the unsigned subtraction would wrap. A 3 MB log
  // with a 2 MB limit starts at 1 MB, possibly in the middle of a line or character.
  if (file->size() >= max_bytes) start = static_cast<off_t>(file->size() - max_bytes);
  (void)::lseek(file->fd(), start, SEEK_SET);
  std::string bytes;
  char buffer[64 * 1024];
  // The amount read is capped as well as the start, so a log that grows meanwhile still gives at
  // most max_bytes.
  while (bytes.size() < max_bytes) {
    std::size_t want = std::min<std::uint64_t>(sizeof buffer, max_bytes - bytes.size());
    ssize_t n = ::read(file->fd(), buffer, want);
    // A signal that interrupts the read is no end of file, so the read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return utf8_lossy(bytes);
}

std::optional<fs::path> newest_matching_file(const fs::path& folder, std::string_view prefix,
                                             std::string_view suffix, std::uint64_t since) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::optional<fs::path> newest;
  std::uint64_t newest_seconds = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = lossy_name(it->path());
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) continue;
    // The entry's own time, as a listing gives it: a link is not followed.
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || st.st_mtime < 0) continue;
    auto seconds = static_cast<std::uint64_t>(st.st_mtime);
    // The slack is added on the left because since - 5 would wrap for a small since such as 0.
    // With since 1000, a file from 995 counts and one from 994 doesn't.
    if (seconds + kStartSlackSeconds < since) continue;
    if (!newest || seconds >= newest_seconds) {
      newest = it->path();
      newest_seconds = seconds;
    }
  }
  return newest;
}

std::optional<ModEntry> read_mod_entry(const fs::directory_entry& entry) {
  std::string file = lossy_name(entry.path());
  if (!content::is_content_file("mod", file) || file.ends_with(content::kDisabledSuffix))
    return std::nullopt;
  auto archive = open_zip(entry.path());
  if (!archive) return std::nullopt;
  auto id = declared_id(archive->get());
  if (!id) return std::nullopt;
  return ModEntry{*id, file, installed::describe_content_file(entry.path(), "mod").title};
}

std::vector<ModEntry> read_mods_list(const fs::path& mods_dir) {
  std::vector<ModEntry> mods;
  std::error_code ec;
  fs::directory_iterator it(mods_dir, ec);
  if (ec) return mods;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (auto mod = read_mod_entry(*it)) mods.push_back(std::move(*mod));
  }
  return mods;
}

std::optional<ModRef> find_mod(const std::vector<ModEntry>& mods, std::string_view id,
                               std::string_view fallback_name) {
  for (const auto& mod : mods)
    if (mod.id == id)
      return ModRef{mod.file, mod.name.empty() ? std::string(fallback_name) : mod.name};
  return std::nullopt;
}

}  // namespace cv::crash
