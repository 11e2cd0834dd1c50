/*
 * Builds zip archives with libzip, then edits the raw file for what libzip will not produce: NUL
 * bytes in names, false sizes, foreign methods and damaged data. write_zip must come first; the
 * editing functions take a finished archive, find an entry by header signature and name, and write
 * the whole file back. They throw when they find nothing to edit, so a test cannot go on with an
 * unchanged archive.
 */
#include "fakes/zip_maker.hpp"

#include <zip.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <tuple>

namespace cv::test {

namespace {
constexpr std::time_t kEntryTime = 1577836800;  // 2020-01-01 00:00 UTC
}  // namespace

void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("zip maker: cannot create " + path.string());
  std::vector<std::pair<std::string, std::string>> patches;
  for (const auto& entry : entries) {
    std::string name = entry.name;
    if (name.find('\0') != std::string::npos) {
      std::string stand_in = name;
      std::replace(stand_in.begin(), stand_in.end(), '\0', '\x7f');
      patches.emplace_back(stand_in, name);
      name = stand_in;
    }
    zip_int64_t index;
    if (name.ends_with('/')) {
      index = zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_RAW);
    } else {
      // The last argument, 0, leaves ownership of the buffer with the caller. libzip reads it
      // during zip_close, so entries must stay alive until then.
      zip_source_t* source =
          zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
      // ZIP_FL_OVERWRITE lets a later file entry replace an earlier one of the same name instead
      // of failing.
      index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
      // The archive takes over the source only when the add succeeds; after a failure it must be
      // freed here.
      if (index < 0) zip_source_free(source);
      if (index >= 0 && entry.stored &&
          zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) != 0)
        index = -1;
    }
    // A fixed entry time, so the same entries always make the same bytes.
    if (index >= 0 && zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index),
                                         kEntryTime, 0) != 0)
      index = -1;
    if (index < 0) throw std::runtime_error("zip maker: cannot add " + name);
  }
  // libzip writes the file only now, so the name patches below have to wait for this call.
  if (zip_close(archive) != 0) throw std::runtime_error("zip maker: cannot write " + path.string());
  if (patches.empty()) return;
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The search goes through the whole file because a zip keeps each name twice, in the local
  // header and in the central directory.
  for (const auto& [from, to] : patches)
    for (auto at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1))
      bytes.replace(at, from.size(), to);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

namespace {

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Reads little-endian: bytes 34 12 (hex) give 0x1234. The casts through unsigned char keep bytes
// from 0x80 up from turning negative and spoiling the result.
std::size_t u16_at(const std::string& bytes, std::size_t at) {
  return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at])) |
         static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
}

}  // namespace

std::string zip_bytes(const std::vector<ZipEntry>& entries) {
  // The process id keeps parallel test processes apart, and the counter keeps calls within one
  // process apart.
  static std::atomic<unsigned> counter{0};
  auto path = std::filesystem::temp_directory_path() /
              ("cv-zip-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".zip");
  write_zip(path, entries);
  std::string bytes = read_bytes(path);
  std::filesystem::remove(path);
  return bytes;
}

namespace {

// Writes value, little-endian in width bytes, into the named entry's local
// header at local_at and its central directory header at central_at.
void patch_headers(const std::filesystem::path& path, const std::string& name, int local_at,
                   int central_at, std::uint32_t value, int width) {
  std::string bytes = read_bytes(path);
  // Local headers keep the name's length at 26 and the name at 30; central
  // directory headers keep them at 28 and 46.
  int patched = 0;
  for (auto [signature, field_at, name_length_at, name_at] :
       {std::tuple{"PK\x03\x04", local_at, 26, 30}, std::tuple{"PK\x01\x02", central_at, 28, 46}}) {
    // The signature may also turn up inside entry data, so a hit counts only if the name's length
    // and text match too.
    for (auto at = bytes.find(signature); at != std::string::npos;
         at = bytes.find(signature, at + 4)) {
      if (at + name_at > bytes.size() || u16_at(bytes, at + name_length_at) != name.size() ||
          bytes.compare(at + name_at, name.size(), name) != 0)
        continue;
      // Lowest byte first: 1000 (0x3E8) at width 4 becomes E8 03 00 00.
      for (int i = 0; i < width; ++i)
        bytes[at + field_at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
      ++patched;
      break;
    }
  }
  // The first match of each header kind is patched, so success means exactly two: one local and
  // one central.
  if (patched != 2) throw std::runtime_error("zip maker: no headers to patch for " + name);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

void understate_zip_entry_size(const std::filesystem::path& path, const std::string& name,
                               std::uint32_t declared) {
  // The uncompressed size is at 22 in the local header and at 24 in the central one. The
  // compressed size is left alone, so the data can still be located.
  patch_headers(path, name, 22, 24, declared, 4);
}

void set_zip_entry_method(const std::filesystem::path& path, const std::string& name,
                          std::uint16_t method) {
  patch_headers(path, name, 8, 10, method, 2);
}

void damage_zip_entry(const std::filesystem::path& path, const std::string& name) {
  std::string bytes = read_bytes(path);
  auto u16 = [&](std::size_t at) { return u16_at(bytes, at); };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  // Local file headers: signature, then the sizes at 18, the name's and the
  // extra field's lengths at 26 and 28, the name at 30, the data after both.
  for (auto at = bytes.find("PK\x03\x04"); at != std::string::npos;
       at = bytes.find("PK\x03\x04", at + 4)) {
    if (at + 30 > bytes.size() || bytes.compare(at + 30, u16(at + 26), name) != 0 ||
        u16(at + 26) != name.size())
      continue;
    std::size_t size = u32(at + 18);
    // An entry without data has no byte to flip, so the search ends in the throw below.
    if (size == 0) break;
    // With a 5-byte name, no extra field and 10 data bytes, this is at + 40. XOR with 0xff changes
    // the byte whatever its value.
    bytes[at + 30 + u16(at + 26) + u16(at + 28) + size / 2] ^= '\xff';
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return;
  }
  throw std::runtime_error("zip maker: no data to damage for " + name);
}

}  // namespace cv::test
