/*
 * Collects helpers for progress events, file moves and checks of names and paths. Progress goes
 * out through emit, trash and reveal go to the platform layer, and the rename calls the kernel
 * directly. The two check functions return the text unchanged or a failure quoting an excerpt of
 * it. game_path does no checking itself, so a path from outside goes through check_relative_path
 * first.
 */
#include "main/system.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

#include "main/events.hpp"
#include "main/os_error.hpp"
#include "main/text.hpp"
#include "platform/opener.hpp"
#include "platform/texts.hpp"
#include "platform/trash.hpp"

namespace cv {
namespace {

// Replaces the first "{}" only; a pattern without one comes back unchanged.
std::string fill(std::string_view pattern, std::string_view value) {
  std::string out(pattern);
  if (auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, value);
  return out;
}

bool has_parent_component(std::string_view path) {
  std::size_t start = 0;
  // Splits at both slashes and compares whole components, so "a/.." is caught at start 2 while
  // "a..b" passes. When the path ends in a separator, start equals size() and the last component
  // is empty; the next step goes past size() and ends the loop.
  while (start <= path.size()) {
    auto end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

void emit_progress(std::string_view id, std::string_view stage, std::uint64_t done,
                   std::uint64_t total) {
  // The payload is a map on the wire: members in the byte order of their names.
  ordered_json payload = ordered_json::object();
  payload["done"] = done;
  payload["id"] = std::string(id);
  payload["stage"] = std::string(stage);
  payload["total"] = total;
  emit("progress", payload);
}

Result<> move_to_recycle_bin(const std::filesystem::path& path) {
  int code = platform::trash()(path);
  if (code == 0) return {};
  return fail(fill(platform::texts::kTrashRefused, std::to_string(code)));
}

Result<> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // The kernel tests for the target and renames in one step; a separate existence check would
  // leave a gap in which another process could create the file.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
    return fail(os_error_text(errno));
  return {};
}

void reveal_in_explorer(const std::filesystem::path& path) { platform::opener().reveal(path); }

// The emptiness test comes first because front() needs a character. The explicit length 10 keeps
// the final NUL in the set, which a plain literal would lose. The leading-dot rule also refuses
// "." and "..".
Result<std::string> check_file_name(std::string_view name) {
  // A NUL byte would cut the name short at the system call, so it is refused too.
  bool refused = name.empty() || name.size() > 200 || name.front() == '.' ||
                 name.find_first_of(std::string_view("\"*/:<>?\\|\0", 10)) != std::string_view::npos;
  if (refused) return fail("Refused the file name " + excerpt(name) + ".");
  return std::string(name);
}

Result<std::string> check_relative_path(std::string_view path) {
  // Refusing ":" also covers drive forms such as "C:\x", which begin with no slash.
  bool refused = path.empty() || path.front() == '/' || path.front() == '\\' ||
                 path.find(':') != std::string_view::npos ||
                 path.find('\0') != std::string_view::npos || has_parent_component(path);
  if (refused) return fail("Refused an unsafe path in the game files: " + excerpt(path));
  return std::string(path);
}

// Joining with an absolute path would discard root, so relative must not start with a slash of
// either kind. "mods\a.jar" is joined as "mods/a.jar".
std::filesystem::path game_path(const std::filesystem::path& root, std::string_view relative) {
  std::string text(relative);
  for (char& c : text)
    if (c == '\\') c = '/';
  return root / text;
}

}  // namespace cv
