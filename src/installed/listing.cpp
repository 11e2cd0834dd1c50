/*
 * Builds the list of an instance's content from its content folders. list_installed loads the
 * ledger once, walks the folder of each kind, and sorts the result by title. list_folder drops the
 * names is_listed refuses; item_for joins a file's ledger entry with what describe_content_file
 * reads from it, the ledger's text first.
 */
#include "installed/listing.hpp"

#include <algorithm>
#include <filesystem>
#include <numeric>

#include "content/kinds.hpp"
#include "installed/description.hpp"
#include "installed/ledger.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "mc/instance.hpp"

namespace cv::installed {
namespace {

namespace fs = std::filesystem;

// Mods by the content rule's name alone (a folder named like one counts); the
// pack folders list every entry, for an unpacked pack is a folder of any
// name, but a download an install still waits for is no content yet.
bool is_listed(std::string_view kind, const std::string& name) {
  if (kind == "mod") return content::is_content_file(kind, name);
  return !content::is_waiting_download(name);
}

std::string stem_of(std::string_view base) {
  while (base.ends_with(".jar")) base.remove_suffix(4);
  while (base.ends_with(".zip")) base.remove_suffix(4);
  // Jar endings go first, then zip ones: "a.zip.jar" becomes "a", but "a.jar.zip" becomes "a.jar".
  return std::string(base);
}

std::string first_non_empty(std::initializer_list<std::string_view> texts) {
  for (auto text : texts)
    if (!text.empty()) return std::string(text);
  return {};
}

InstalledItem item_for(const fs::path& path, std::string_view kind, std::string name,
                       const ContentLedger& ledger) {
  std::string base = ledger_key(name);
  Entry recorded;
  if (auto it = ledger.find(base); it != ledger.end()) recorded = it->second;
  auto own = describe_content_file(path, kind);
  InstalledItem item;
  item.enabled = !name.ends_with(content::kDisabledSuffix);
  item.kind = std::string(kind);
  // A file with neither entry nor metadata is titled by its name: "a.jar.disabled" has base
  // "a.jar" and title "a".
  item.title = first_non_empty({recorded.title, own.title, stem_of(base)});
  item.icon = first_non_empty({recorded.icon, own.icon});
  item.version = first_non_empty({recorded.version, own.version});
  item.source = std::move(recorded.source);
  item.project = std::move(recorded.project);
  item.description = std::move(own.description);
  item.authors = std::move(own.authors);
  item.file = std::move(name);
  return item;
}

void list_folder(const fs::path& folder, std::string_view kind, const ContentLedger& ledger,
                 std::vector<InstalledItem>& items) {
  std::error_code ec;
  // A missing folder sets ec and lists nothing; an error on the way ends the walk and keeps the
  // items found so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // The repaired name serves for display and lookup; the file itself is opened by its real path.
    std::string name = utf8_lossy(it->path().filename().native());
    if (!is_listed(kind, name)) continue;
    items.push_back(item_for(it->path(), kind, std::move(name), ledger));
  }
}

}  // namespace

Result<std::vector<InstalledItem>> list_installed(std::string_view instance_id) {
  auto ledger = load_content_ledger(instance_id);
  auto game = mc::game_dir(instance_id);
  if (!game) return std::unexpected(game.error());
  std::vector<InstalledItem> items;
  for (auto kind : content::kKinds) list_folder(*game / *content::content_folder(kind), kind, ledger, items);

  std::vector<std::string> keys;
  keys.reserve(items.size());
  for (const auto& item : items) keys.push_back(lower_text(item.title));
  std::vector<std::size_t> order(items.size());
  std::iota(order.begin(), order.end(), 0);
  // Indices are sorted so that titles are lowered once and items moved once: "beta", "Alpha",
  // "alpha" give the order 1, 2, 0, the equal keys staying as listed.
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<InstalledItem> sorted;
  sorted.reserve(items.size());
  for (auto i : order) sorted.push_back(std::move(items[i]));
  return sorted;
}

}  // namespace cv::installed
