/*
 * File helpers for tests, from plain reads and writes to files and folders that are awkward to
 * make. Most set-up helpers throw when the system refuses, so that a test does not go on with a
 * half-made case, while read_file, tree and zip_names answer with something empty instead.
 */
#include "support/files.hpp"

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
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
  // The iterator below would throw on a root that does not exist.
  if (!fs::exists(root)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    out.insert(fs::relative(e.path(), root).string() + (e.is_directory() ? "/" : ""));
  return out;
}

void set_modified(const fs::path& path, std::int64_t seconds) {
  // The first entry is the access time and the second the modification time; both are set to the
  // same whole second.
  struct timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
    throw std::runtime_error("cannot set the time of " + path.string());
}

void write_sparse_file(const fs::path& path, std::uint64_t length) {
  fs::create_directories(path.parent_path());
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // Growing an empty file with ftruncate writes no data, which is what leaves the hole. The
  // descriptor is closed before the throw, so a failure leaks nothing.
  bool ok = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(length)) == 0;
  if (fd >= 0) ::close(fd);
  if (!ok) throw std::runtime_error("cannot make the sparse file " + path.string());
}

std::uint64_t bytes_written_by_process() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  // Each line is a name with its colon and a number, so reading pairs walks the file line by line.
  while (io >> key >> value)
    if (key == "wchar:") return value;
  throw std::runtime_error("/proc/self/io has no wchar line");
}

void make_unlistable_folder(const fs::path& under) {
  fs::create_directories(under);
  int fd = ::open(under.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Eighteen names of 250 characters, each with a slash, add 4518 characters to the path, past
  // Linux's PATH_MAX of 4096. Each step passes a single name relative to the parent's descriptor,
  // so no call here meets that limit.
  const std::string name(250, 'd');
  for (int depth = 0; fd >= 0 && depth < 18; ++depth) {
    ::mkdirat(fd, name.c_str(), 0755);
    int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
  }
  if (fd < 0) throw std::runtime_error("cannot make the deep folders under " + under.string());
  ::close(fd);
}

void remove_deep_tree(const fs::path& root) {
  std::string quoted = "'" + root.string() + "'";
  // Single quotes keep the shell from splitting or expanding the path, but a quote inside it would
  // end them early, so such a path is refused before any command runs.
  if (root.string().find('\'') != std::string::npos || std::system(("rm -rf " + quoted).c_str()) != 0)
    throw std::runtime_error("cannot remove " + root.string());
}

std::vector<std::string> zip_names(const std::filesystem::path& archive) {
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
  std::vector<std::string> names;
  if (!zip) return names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i)
    names.push_back(zip_get_name(zip, i, 0));
  zip_discard(zip);
  return names;
}

}  // namespace cv::test
