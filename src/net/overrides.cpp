#include "net/overrides.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "main/os_error.hpp"
#include "main/system.hpp"
#include "net/zip_names.hpp"

namespace cv::net {
namespace {

namespace fs = std::filesystem;

struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Zip = std::unique_ptr<zip_t, ZipCloser>;

struct EntryCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

std::string zip_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Absolute: a root, a separator or a drive in front.
bool is_absolute(std::string_view name) {
  if (!name.empty() && is_separator(name.front())) return true;
  return name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
}

bool climbs_out(std::string_view name) {
  int depth = 0;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    std::string_view part = name.substr(start, end - start);
    if (part == "..") {
      if (--depth < 0) return true;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return false;
}

Result<> copy_entry(zip_t* archive, zip_uint64_t index, const fs::path& target) {
  Entry entry(zip_fopen_index(archive, index, 0));
  if (!entry) return fail(zip_strerror(archive));
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return fail(os_error_text(ec));
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(os_error_text(errno));
  std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* f) { ::close(*f); });
  char buffer[64 * 1024];
  std::uint64_t written = 0;
  for (;;) {
    zip_int64_t n = zip_fread(entry.get(), buffer, sizeof buffer);
    if (n < 0) return fail(zip_file_strerror(entry.get()));
    if (n == 0) break;
    written += static_cast<std::uint64_t>(n);
    if (written > kMaxZipEntryBytes) return fail("An entry of the modpack archive is too large");
    for (zip_int64_t off = 0; off < n;) {
      ssize_t w = ::write(fd, buffer + off, static_cast<std::size_t>(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return fail(os_error_text(errno));
      off += w;
    }
  }
  return {};
}

Result<> unpack_entry(zip_t* archive, zip_uint64_t index, std::string_view folder,
                      const fs::path& game_dir, bool keep_user_files) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, index, 0, &st) != 0) return fail(zip_strerror(archive));
  std::string_view name = st.name ? st.name : "";
  std::string rest = override_target(name, folder);
  if (rest.empty()) return {};
  fs::path target = game_path(game_dir, rest);
  std::error_code ec;
  if (keep_user_files && (rest == "options.txt" || rest == "servers.dat") &&
      fs::exists(target, ec))
    return {};
  if (is_separator(name.back())) {
    fs::create_directories(target, ec);
    if (ec) return fail(os_error_text(ec));
    return {};
  }
  if ((st.valid & ZIP_STAT_SIZE) && st.size > kMaxZipEntryBytes)
    return fail("An entry of the modpack archive is too large");
  return copy_entry(archive, index, target);
}

}  // namespace

fs::path game_path(const fs::path& root, std::string_view relative) {
  std::string text(relative);
  for (char& c : text)
    if (c == '\\') c = '/';
  return root / text;
}

std::string override_target(std::string_view name, std::string_view folder) {
  if (name.find('\0') != std::string_view::npos || is_absolute(name) || climbs_out(name))
    return {};
  std::size_t sep = 0;
  while (sep < name.size() && !is_separator(name[sep])) ++sep;
  if (name.substr(0, sep) != folder || sep + 1 >= name.size()) return {};
  std::string_view rest = name.substr(sep + 1);
  if (!check_relative_path(rest)) return {};
  return std::string(rest);
}

Result<> unpack_overrides(const fs::path& archive_path, const std::vector<std::string>& folders,
                          const fs::path& game_dir, bool keep_user_files) {
  int fd = ::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  // libzip turns a NUL inside a name into a blank, so the raw names are read first.
  auto nul_names = entries_with_nul(fd);
  int code = 0;
  Zip archive(zip_fdopen(fd, 0, &code));
  if (!archive) {
    ::close(fd);
    return fail(zip_text(code));
  }
  zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count < 0) return fail(zip_strerror(archive.get()));
  if (static_cast<std::uint64_t>(count) > kMaxZipEntries)
    return fail("The modpack archive holds too many entries");
  if (folders.empty() || count == 0) return {};
  for (const auto& folder : folders) {
    for (zip_int64_t i = 0; i < count; ++i) {
      if (nul_names.contains(static_cast<std::uint64_t>(i))) continue;
      auto done = unpack_entry(archive.get(), static_cast<zip_uint64_t>(i), folder, game_dir,
                               keep_user_files);
      if (!done) return done;
    }
  }
  return {};
}

}  // namespace cv::net
