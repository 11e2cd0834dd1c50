#include "support/files.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace cv::test {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string fixture_text(const std::string& name) {
  return read_file(fs::path(CV_FIXTURES_DIR) / name);
}

nlohmann::json fixture(const std::string& name) {
  std::ifstream in(fs::path(CV_FIXTURES_DIR) / name, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + name);
  return nlohmann::json::parse(in);
}

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::set<std::string> tree(const fs::path& root) {
  std::set<std::string> out;
  if (!fs::exists(root)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    out.insert(fs::relative(e.path(), root).string() + (e.is_directory() ? "/" : ""));
  return out;
}

}  // namespace cv::test
