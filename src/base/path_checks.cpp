#include "base/path_checks.hpp"

#include "base/text.hpp"

namespace cv::inline base {
namespace {

bool has_parent_component(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

Result<std::string> check_file_name(std::string_view name) {
  // A NUL byte would cut the name short at the system call, so it is refused too.
  bool refused = name.empty() || name.size() > 200 || name.front() == '.' ||
                 name.find_first_of(std::string_view("\"*/:<>?\\|\0", 10)) != std::string_view::npos;
  if (refused) return fail("Refused the file name " + excerpt(name) + ".");
  return std::string(name);
}

Result<std::string> check_relative_path(std::string_view path) {
  bool refused = path.empty() || path.front() == '/' || path.front() == '\\' ||
                 path.find(':') != std::string_view::npos ||
                 path.find('\0') != std::string_view::npos || has_parent_component(path);
  if (refused) return fail("Refused an unsafe path in the game files: " + excerpt(path));
  return std::string(path);
}

}  // namespace cv::base
