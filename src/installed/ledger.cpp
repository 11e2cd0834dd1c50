/*
 * Loads, changes and saves an instance's content.json, and remembers in memory which file names
 * updates took away. content_step finds the folder, takes the file's lock, loads the ledger and
 * runs the caller's finish on it; change_content_ledger is such a step, and save_step_ledger
 * writes the result. Reading is all or nothing: read_ledger refuses a file with one bad entry, and
 * load_from turns that into an empty ledger. The update notes are shared by the whole process
 * under a mutex of their own.
 */
#include "installed/ledger.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include "base/paths.hpp"
#include "base/state_files.hpp"
#include "mc/instance.hpp"

namespace cv::installed {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDisabled = ".disabled";
constexpr std::string_view kFileName = "content.json";

bool is_entry_field(const std::string& key) {
  return key == "source" || key == "project" || key == "title" || key == "icon" ||
         key == "version";
}

std::optional<ContentLedger> read_ledger(std::string_view bytes) {
  // A member of the top level may come again (the later one stands); a field
  // given twice within one entry spoils the whole file.
  auto value = parse_strict_allowing(bytes, [](std::size_t depth, const std::string& key) {
    // Depth 2 is inside an entry. Just the five known fields may not repeat there; a repeated
    // unknown member does not spoil the file.
    return depth != 2 || !is_entry_field(key);
  });
  if (!value || !value->is_object()) return std::nullopt;
  ContentLedger ledger;
  for (auto it = value->begin(); it != value->end(); ++it) {
    auto entry = read_record<Entry>(it.value());
    if (!entry) return std::nullopt;
    ledger.insert_or_assign(it.key(), std::move(*entry));
  }
  return ledger;
}

ContentLedger load_from(const fs::path& path) {
  auto bytes = read_state_bytes(path);
  if (!bytes) return {};
  return read_ledger(*bytes).value_or(ContentLedger{});
}

ordered_json ledger_json(const ContentLedger& ledger) {
  std::vector<const std::string*> keys;
  keys.reserve(ledger.size());
  for (const auto& [key, entry] : ledger) keys.push_back(&key);
  // The map has no steady order, so sorting the keys makes equal ledgers write their entries
  // alike. The pointers stay good because the ledger is not changed here.
  std::ranges::sort(keys, [](const std::string* a, const std::string* b) { return *a < *b; });
  ordered_json out = ordered_json::object();
  for (const auto* key : keys) out[*key] = record_to_json(ledger.at(*key));
  return out;
}

// Per content folder (so per instance and kind), with no cap: a note goes
// when its name is placed again, so they stay as few as the names an update
// or an install took away and nothing brought back.
struct UpdateNotes {
  std::mutex lock;
  std::map<fs::path, std::set<std::string>> names;  // by folder
};

UpdateNotes& update_notes() {
  static UpdateNotes notes;
  return notes;
}

}  // namespace

void note_update(const fs::path& old_file) {
  auto& notes = update_notes();
  std::lock_guard hold(notes.lock);
  // The name is kept as it stood, ".disabled" included, so a note for "a.jar" does not answer
  // was_updated for "a.jar.disabled".
  notes.names[old_file.parent_path()].insert(old_file.filename().string());
}

bool was_updated(const fs::path& file) {
  auto& notes = update_notes();
  std::lock_guard hold(notes.lock);
  auto folder = notes.names.find(file.parent_path());
  return folder != notes.names.end() && folder->second.contains(file.filename().string());
}

void forget_update(const fs::path& file) {
  // For "a.jar.disabled" the key is "a.jar", and the notes of both names go. A folder left without
  // notes goes too.
  const std::string key = ledger_key(file.filename().string());
  auto& notes = update_notes();
  std::lock_guard hold(notes.lock);
  auto folder = notes.names.find(file.parent_path());
  if (folder == notes.names.end()) return;
  folder->second.erase(key);
  folder->second.erase(key + std::string(kDisabled));
  if (folder->second.empty()) notes.names.erase(folder);
}

std::string ledger_key(std::string_view file_name) {
  while (file_name.ends_with(kDisabled)) file_name.remove_suffix(kDisabled.size());
  return std::string(file_name);
}

bool key_in_use(const fs::path& folder, std::string_view key, const fs::path& skip) {
  const std::string name(key);
  for (const fs::path& path : {folder / name, folder / (name + std::string(kDisabled))}) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link to a missing file still takes the name.
    // Paths are compared as written, so skip must be spelled with the same folder.
    if (path != skip && fs::exists(fs::symlink_status(path, ec))) return true;
  }
  return false;
}

ContentLedger load_content_ledger(std::string_view instance_id) {
  auto folder = instance_dir(instance_id);
  if (!folder) return {};
  return load_from(*folder / kFileName);
}

Result<> save_content_ledger(std::string_view instance_id, const ContentLedger& ledger) {
  auto folder = instance_dir(instance_id);
  if (!folder) return std::unexpected(folder.error());
  return write_json_file(*folder / kFileName, ledger_json(ledger));
}

std::optional<FileStamp> file_stamp(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // Device and inode can tell apart two files whose size and time agree.
  return FileStamp{st.st_dev, st.st_ino, static_cast<std::uint64_t>(st.st_size),
                   st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

Result<> save_step_ledger(const ContentStep& step) {
  // A write after the instance was deleted would bring its folder back, and
  // the next instance of that name would have to take another id.
  auto saved = write_json_file(step.file, ledger_json(step.ledger), FileAccess::normal,
                               ParentFolders::must_exist);
  std::error_code ec;
  // Looked at after the failed write, so the message tells a deleted instance from other failures,
  // whose own text is passed on.
  if (!saved && !fs::exists(fs::symlink_status(step.file.parent_path(), ec)))
    return fail("That instance no longer exists.");
  return saved;
}

Result<> content_step(std::string_view instance_id,
                      const std::function<Result<>(ContentStep&)>& finish) {
  auto folder = instance_dir(instance_id);
  if (!folder) return std::unexpected(folder.error());
  ContentStep step{.file = *folder / kFileName};
  // The lock comes before the load: a ledger read earlier could lack entries another step is just
  // saving, and saving it would drop them. It is held until finish returns.
  auto lock = lock_state_file(step.file);
  step.ledger = load_from(step.file);
  return finish(step);
}

Result<> change_content_ledger(std::string_view instance_id,
                               const std::function<bool(ContentLedger&)>& change) {
  return content_step(instance_id, [&](ContentStep& step) -> Result<> {
    if (!change(step.ledger)) return {};
    return save_step_ledger(step);
  });
}

}  // namespace cv::installed
