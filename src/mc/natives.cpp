#include "mc/natives.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <memory>

#include "main/os_error.hpp"
#include "main/system.hpp"
#include "main/zip.hpp"
#include "net/overrides.hpp"
#include "net/zip_names.hpp"

namespace cv {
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

struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

std::string zip_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

bool excluded(std::string_view name, const std::vector<std::string>& exclude) {
  for (const auto& prefix : exclude)
    if (name.starts_with(prefix)) return true;
  return false;
}

Result<> write_entry(zip_t* archive, zip_uint64_t index, const fs::path& target) {
  Entry entry(zip_fopen_index(archive, index, 0));
  if (!entry) return fail(zip_strerror(archive));
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return fail(os_error_text(ec));
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(os_error_text(errno));
  FdCloser closer{fd};
  char buffer[64 * 1024];
  std::uint64_t written = 0;
  for (;;) {
    zip_int64_t n = zip_fread(entry.get(), buffer, sizeof buffer);
    if (n < 0) return fail(zip_file_strerror(entry.get()));
    if (n == 0) return {};
    // The declared size can lie; the cap holds for the bytes that come out.
    written += static_cast<std::uint64_t>(n);
    if (written > kMaxZipEntryBytes) return fail("An entry of a natives archive is too large");
    for (zip_int64_t off = 0; off < n;) {
      ssize_t w = ::write(fd, buffer + off, static_cast<std::size_t>(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return fail(os_error_text(errno));
      off += w;
    }
  }
}

Result<> unpack_entry(zip_t* archive, zip_uint64_t index, const fs::path& natives_dir,
                      const std::vector<std::string>& exclude) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, index, 0, &st) != 0) return fail(zip_strerror(archive));
  std::string_view name = st.name ? st.name : "";
  if (name.empty() || name.back() == '/' || name.back() == '\\') return {};
  if (excluded(name, exclude)) return {};
  // No absolute names, no drive, no ".." anywhere: the entry stays in the folder.
  if (!check_relative_path(name)) return {};
  if ((st.valid & ZIP_STAT_SIZE) && st.size > kMaxZipEntryBytes)
    return fail("An entry of a natives archive is too large");
  fs::path target = net::game_path(natives_dir, name);
  std::error_code ec;
  auto present = fs::file_size(target, ec);
  if (!ec && (st.valid & ZIP_STAT_SIZE) && present == st.size) return {};
  return write_entry(archive, index, target);
}

Result<> unpack_archive(const fs::path& path, const fs::path& natives_dir,
                        const std::vector<std::string>& exclude) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(path.string() + ": " + os_error_text(errno));
  // libzip shows a NUL inside a name as a blank, so those entries are found first.
  auto nul_names = net::entries_with_nul(fd);
  int code = 0;
  Zip archive(zip_fdopen(fd, 0, &code));
  if (!archive) {
    ::close(fd);
    return fail(zip_text(code));
  }
  zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count < 0) return fail(zip_strerror(archive.get()));
  if (static_cast<std::uint64_t>(count) > kMaxZipEntries)
    return fail(path.string() + ": the archive holds too many entries");
  for (zip_int64_t i = 0; i < count; ++i) {
    if (nul_names.contains(static_cast<std::uint64_t>(i))) continue;
    auto done = unpack_entry(archive.get(), static_cast<zip_uint64_t>(i), natives_dir, exclude);
    if (!done) return done;
  }
  return {};
}

}  // namespace

Result<> extract_natives(const fs::path& natives_dir, const std::vector<LibraryFile>& files) {
  std::error_code ec;
  fs::create_directories(natives_dir, ec);
  if (ec) return fail(os_error_text(ec));
  for (const auto& file : files) {
    if (!file.exclude) continue;
    auto done = unpack_archive(file.path, natives_dir, *file.exclude);
    if (!done) return done;
  }
  return {};
}

}  // namespace cv
