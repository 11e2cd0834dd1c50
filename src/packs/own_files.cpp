/*
 * Lower-cases a name and compares it with the names the launcher uses; the path checks run that
 * one test on each part, so a name added to it is refused in folders and files alike.
 */
#include "packs/own_files.hpp"

#include "base/state_files.hpp"
#include "base/text.hpp"
#include "content/kinds.hpp"
#include "worlds/worlds.hpp"

namespace cv::packs {

bool is_launcher_file(std::string_view name) {
  const std::string folded = ascii_lower(name);
  return content::is_waiting_download(folded) || folded == worlds::kSetAsideMark ||
         is_state_temporary(folded);
}

bool names_launcher_file(std::string_view path) {
  while (!path.empty()) {
    // Both separators split, so "mods\x" is tested as "mods" and then as "x".
    auto end = path.find_first_of("/\\");
    if (is_launcher_file(path.substr(0, end))) return true;
    if (end == std::string_view::npos) break;
    path.remove_prefix(end + 1);
  }
  return false;
}

Result<> check_not_launcher_path(std::string_view path) {
  if (!names_launcher_file(path)) return {};
  return fail("Refused " + std::string(path) + ": the launcher keeps that name for files of its own.");
}

}  // namespace cv::packs
