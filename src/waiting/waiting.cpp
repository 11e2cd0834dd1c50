/*
 * Keeps each instance's waiting list and answers the commands on it. Both commands that change a
 * list lock its file, read it, filter it and hand the rest to store, which writes it or deletes
 * the file when nothing is left. waiting_check then asks the catalogue about the entries it kept,
 * after the lock is gone.
 */
#include "waiting/waiting.hpp"
#include "waiting/commands.hpp"

#include <algorithm>

#include "installed/ledger.hpp"
#include "base/state_files.hpp"
#include "base/paths.hpp"
#include "mc/instance_store.hpp"
#include "mods/version_choice.hpp"

namespace cv::waiting {
namespace {

namespace fs = std::filesystem;

// Source and project must both match; the same project name under another source does not count as
// installed.
bool installed(const installed::ContentLedger& ledger, const Waiting& entry) {
  return std::any_of(ledger.begin(), ledger.end(), [&](const auto& item) {
    return item.second.source == entry.source && item.second.project == entry.project;
  });
}

// An empty list is no file at all.
Result<> store(const fs::path& path, const std::vector<Waiting>& list) {
  if (!list.empty()) return write_waiting(path, list);
  std::error_code ec;
  // A file that is already missing is no error, so forgetting a project in an instance without a
  // list succeeds.
  fs::remove(path, ec);
  return {};
}

}  // namespace

std::optional<std::vector<Waiting>> read_waiting(const fs::path& path) {
  return read_json_file_as<std::vector<Waiting>>(path);
}

Result<> write_waiting(const fs::path& path, const std::vector<Waiting>& list) {
  return write_json_file(path, write_value(list));
}

Result<std::vector<WaitingAvailable>> waiting_check() {
  std::vector<WaitingAvailable> available;
  for (const auto& scanned : mc::scan_instances()) {
    const mc::Instance& instance = scanned.instance;
    auto folder = instance_dir(instance.id);
    if (!folder) continue;
    fs::path path = *folder / kWaitingFile;
    // Declared outside the locked block because the catalogue requests below work from this copy
    // once the lock is released.
    std::vector<Waiting> kept;
    {
      auto lock = lock_state_file(path);
      auto list = read_waiting(path);
      // Leaving here also skips store, so a file that could not be read is not deleted as an empty
      // list.
      if (!list) continue;
      auto ledger = installed::load_content_ledger(instance.id);
      for (auto& entry : *list)
        if (!installed(ledger, entry)) kept.push_back(std::move(entry));
      (void)store(path, kept);  // a list that can't be written keeps its old content
    }
    for (const auto& entry : kept) {
      auto version =
          mods::version_available_now(entry.source, entry.project, instance.version, instance.loader);
      // A lookup that failed or found no version only leaves the entry out of the answer; it stays
      // in the file for the next check.
      if (!version || !*version) continue;
      available.push_back({instance.id, instance.name, entry.source, entry.project, entry.title,
                           entry.icon, **version});
    }
  }
  return available;
}

Result<std::vector<Waiting>> waiting_list(std::string instance) {
  auto folder = instance_dir(instance);
  if (!folder) return std::vector<Waiting>{};
  return read_waiting(*folder / kWaitingFile).value_or(std::vector<Waiting>{});
}

Result<> waiting_forget(std::string instance, std::string project) {
  auto folder = instance_dir(instance);
  if (!folder) return std::unexpected(folder.error());
  fs::path path = *folder / kWaitingFile;
  // Taken before the read, so no change made under the same lock can fall between reading and
  // writing and be lost.
  auto lock = lock_state_file(path);
  auto list = read_waiting(path).value_or(std::vector<Waiting>{});
  std::erase_if(list, [&](const Waiting& entry) { return entry.project == project; });
  return store(path, list);
}

}  // namespace cv::waiting
