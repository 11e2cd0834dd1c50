/*
 * Turns an instance and a relative path into a folder on disk, and reads a folder into sorted
 * rows. instance_subdir judges only the text of the path; contained_subdir adds the check on
 * links, which resolved_inside makes by comparing resolved paths. list_folder makes no such check,
 * so a path from the page has to pass through contained_subdir first, as list_dir does.
 */
#include "files/browser.hpp"

#include <algorithm>

#include "files/listing.hpp"
#include "base/path_checks.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "mc/instance.hpp"

namespace cv::files {
namespace fs = std::filesystem;

Result<fs::path> instance_subdir(std::string_view instance, std::string_view rel) {
  auto game = mc::game_dir(instance);
  if (!game) return std::unexpected(game.error());
  if (rel.empty()) return *game;
  auto checked = check_relative_path(rel);
  if (!checked) return std::unexpected(checked.error());
  // The page may send Windows separators; here only "/" separates.
  std::ranges::replace(*checked, '\\', '/');
  return *game / *checked;
}

std::optional<fs::path> resolved_inside(const fs::path& root, const fs::path& path) {
  std::error_code ec;
  // The root is resolved as well: if the game directory were itself reached through a link, its
  // unresolved form would not be a prefix of its own resolved subfolders.
  fs::path top = fs::weakly_canonical(root, ec);
  if (ec) return std::nullopt;
  fs::path resolved = fs::weakly_canonical(path, ec);
  if (ec) return std::nullopt;
  // Component by component: "/a/bc" does not lie in "/a/b".
  auto [top_end, at] = std::mismatch(top.begin(), top.end(), resolved.begin(), resolved.end());
  // For the root "/a/b", "/a/b/c" and "/a/b" use up all of the root's components and pass, while
  // "/a/x" differs at "b" and is refused.
  if (top_end != top.end()) return std::nullopt;
  return resolved;
}

Result<fs::path> contained_subdir(std::string_view instance, std::string_view rel) {
  auto folder = instance_subdir(instance, rel);
  if (!folder) return folder;
  auto inside = resolved_inside(*mc::game_dir(instance), *folder);
  if (!inside) return refuse_unsafe_path(rel);
  return std::move(*inside);
}

std::optional<std::vector<FolderEntry>> list_folder(const fs::path& folder) {
  struct Listed {
    FolderEntry entry;
    std::string key;  // the lower-cased name
  };
  std::vector<Listed> listed;
  bool opened = for_each_entry(folder, [&](std::string_view name, const struct stat& own) {
    FolderEntry entry;
    entry.name = utf8_lossy(name);
    entry.dir = S_ISDIR(own.st_mode);
    entry.size = entry.dir ? 0 : static_cast<std::uint64_t>(own.st_size);
    struct stat target {};
    // stat follows links, unlike the metadata handed in. For a broken link it fails, and the entry
    // is still listed, with modified left at 0.
    if (::stat((folder / std::string(name)).c_str(), &target) == 0)
      entry.modified = unix_seconds(target.st_mtim);
    // Made before entry is moved from in the next line, and once per entry, so that sorting
    // doesn't lower-case names at each comparison.
    std::string key = lower_text(entry.name);
    listed.push_back({std::move(entry), std::move(key)});
  });
  if (!opened) return std::nullopt;
  std::ranges::stable_sort(listed, [](const Listed& a, const Listed& b) {
    // When just one of the two is a folder, that one goes first: "b.txt", "Zed" (a folder) and
    // "A.txt" become "Zed", "A.txt", "b.txt".
    if (a.entry.dir != b.entry.dir) return a.entry.dir;
    return a.key < b.key;
  });
  std::vector<FolderEntry> out;
  out.reserve(listed.size());
  for (auto& item : listed) out.push_back(std::move(item.entry));
  return out;
}

}  // namespace cv::files
