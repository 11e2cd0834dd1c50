#include "shots/shot_scheme.hpp"

#include <algorithm>

#include "base/regular_file.hpp"
#include "base/text.hpp"
#include "shots/screenshots.hpp"

namespace cv::shots {

namespace {

// A picture the whole of which is held for its answer: far above any real
// screenshot, far below what would exhaust memory.
constexpr std::uint64_t kLargestShot = 256ull << 20;

bool is_png_path(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  auto dot = name.rfind('.');
  if (dot == std::string::npos || name.size() - dot - 1 != 3) return false;
  std::string ext = name.substr(dot + 1);
  for (auto& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext == "png";
}

}  // namespace

ShotResponse serve_screenshot(std::string_view request_path) {
  std::string_view path = request_path.substr(0, request_path.find('?'));
  path.remove_prefix(std::min(path.find_first_not_of('/'), path.size()));
  std::string text = utf8_lossy(percent_decode(path));
  auto slash = text.find('/');
  if (slash == std::string::npos) return {};
  auto file = screenshot_path(std::string_view(text).substr(0, slash),
                              std::string_view(text).substr(slash + 1));
  if (!file) return {};
  // The path has its links resolved: a link put there since is refused.
  auto bytes = read_regular_file(*file, kLargestShot, FinalLink::refuse);
  if (!bytes) return {};
  ShotResponse response;
  response.body = std::move(*bytes);
  response.status = 200;
  response.headers = {{"Content-Type", is_png_path(*file) ? "image/png" : "image/jpeg"},
                      {"Access-Control-Allow-Origin", "*"},
                      {"Cache-Control", "max-age=3600"}};
  return response;
}

}  // namespace cv::shots
