/*
 * Locates a zip's central directory from the end of the file, loads it whole and walks its headers
 * to note which names contain a NUL. find_directory supplies offset and size, and entries_with_nul
 * does the walk. Every read goes through read_at, whose pread leaves the descriptor's position
 * alone.
 */
#include "base/zip_names.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace cv::inline base {
namespace {

constexpr std::uint32_t kEndSig = 0x06054b50;
constexpr std::uint32_t kLocatorSig = 0x07064b50;
constexpr std::uint32_t kEnd64Sig = 0x06064b50;
constexpr std::uint32_t kEntrySig = 0x02014b50;
constexpr std::uint64_t kMaxDirectory = 256ull << 20;

// Folds from the last byte down, as zip numbers are little-endian: 50 4b 05 06 gives 0x06054b50.
std::uint64_t le(const unsigned char* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

bool read_at(int fd, std::uint64_t offset, std::size_t length, std::string& out) {
  out.resize(length);
  std::size_t got = 0;
  while (got < length) {
    ssize_t n = ::pread(fd, out.data() + got, length - got, static_cast<off_t>(offset + got));
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

struct Directory {
  std::uint64_t offset = 0, size = 0;
};

bool find_directory(int fd, Directory& dir) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || st.st_size < 22) return false;
  std::uint64_t file_size = static_cast<std::uint64_t>(st.st_size);
  std::uint64_t tail_size = std::min<std::uint64_t>(file_size, 22 + 65535);
  std::string tail;
  if (!read_at(fd, file_size - tail_size, tail_size, tail)) return false;
  auto* t = reinterpret_cast<const unsigned char*>(tail.data());
  // The end record is 22 bytes plus a comment of at most 65535, so the search starts at the last
  // place it fits and goes back. Testing i-- lets the unsigned i reach 0 without wrapping.
  for (std::uint64_t i = tail_size - 22 + 1; i-- > 0;) {
    if (le(t + i, 4) != kEndSig) continue;
    dir.size = le(t + i + 12, 4);
    dir.offset = le(t + i + 16, 4);
    // All ones in either field sends the reader to the ZIP64 end record, found through the 20-byte
    // locator just before this one.
    if (dir.offset != 0xFFFFFFFF && dir.size != 0xFFFFFFFF) return true;
    std::uint64_t at = file_size - tail_size + i;
    std::string locator, end64;
    if (at < 20 || !read_at(fd, at - 20, 20, locator)) return false;
    auto* l = reinterpret_cast<const unsigned char*>(locator.data());
    if (le(l, 4) != kLocatorSig || !read_at(fd, le(l + 8, 8), 56, end64)) return false;
    auto* e = reinterpret_cast<const unsigned char*>(end64.data());
    if (le(e, 4) != kEnd64Sig) return false;
    dir.size = le(e + 40, 8);
    dir.offset = le(e + 48, 8);
    return true;
  }
  return false;
}

}  // namespace

std::set<std::uint64_t> entries_with_nul(int fd) {
  std::set<std::uint64_t> found;
  Directory dir;
  std::string bytes;
  // The size is the file's own claim, so it is capped before read_at allocates that much.
  if (!find_directory(fd, dir) || dir.size > kMaxDirectory ||
      !read_at(fd, dir.offset, dir.size, bytes))
    return found;
  auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::uint64_t at = 0;
  for (std::uint64_t index = 0; at + 46 <= bytes.size(); ++index) {
    if (le(p + at, 4) != kEntrySig) break;
    std::uint64_t name_len = le(p + at + 28, 2);
    // A header is 46 fixed bytes, then name, extra field and comment: lengths 5, 0 and 3 put the
    // next header 54 bytes on.
    std::uint64_t skip = 46 + name_len + le(p + at + 30, 2) + le(p + at + 32, 2);
    if (at + 46 + name_len > bytes.size()) break;
    if (std::memchr(p + at + 46, 0, name_len)) found.insert(index);
    at += skip;
  }
  return found;
}

}  // namespace cv::base
