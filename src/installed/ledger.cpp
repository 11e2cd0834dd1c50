#include "installed/ledger.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "main/state_files.hpp"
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

// The shared strict reader refuses every repeated key; here a repeated
// member of the top level is allowed (the later one stands), while a field
// repeated within one entry spoils the whole file.
std::optional<json> parse_ledger_text(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  std::vector<std::set<std::string>> open_objects;
  bool repeated_field = false;
  auto watch = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case json::parse_event_t::key:
        // Depth two is an entry: the value of a member of the top level.
        if (open_objects.size() == 2) {
          const auto& key = parsed.get_ref<const std::string&>();
          if (is_entry_field(key) && !open_objects.back().insert(key).second)
            repeated_field = true;
        }
        break;
      default:
        break;
    }
    return true;
  };
  json value = json::parse(bytes.begin(), bytes.end(), watch, false, false);
  if (value.is_discarded() || repeated_field) return std::nullopt;
  return value;
}

std::optional<ContentLedger> read_ledger(std::string_view bytes) {
  auto value = parse_ledger_text(bytes);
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
