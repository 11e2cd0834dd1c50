#include "installed/ledger.hpp"

#include <algorithm>
#include <optional>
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
  std::ranges::sort(keys, [](const std::string* a, const std::string* b) { return *a < *b; });
  ordered_json out = ordered_json::object();
  for (const auto* key : keys) out[*key] = record_to_json(ledger.at(*key));
  return out;
}

}  // namespace

std::string ledger_key(std::string_view file_name) {
  while (file_name.ends_with(kDisabled)) file_name.remove_suffix(kDisabled.size());
  return std::string(file_name);
}

bool key_in_use(const fs::path& folder, std::string_view key, const fs::path& skip) {
  const std::string name(key);
  for (const fs::path& path : {folder / name, folder / (name + std::string(kDisabled))}) {
    std::error_code ec;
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

Result<> change_content_ledger(std::string_view instance_id,
                               const std::function<bool(ContentLedger&)>& change) {
  auto folder = instance_dir(instance_id);
  if (!folder) return std::unexpected(folder.error());
  auto lock = lock_state_file(*folder / kFileName);
  auto ledger = load_from(*folder / kFileName);
  if (!change(ledger)) return {};
  return write_json_file(*folder / kFileName, ledger_json(ledger));
}

}  // namespace cv::installed
