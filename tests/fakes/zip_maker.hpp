#pragma once
// Writes small zip archives for tests (libzip), hostile names included: a
// name may hold a NUL byte, which libzip cannot write, so it is patched in.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace cv::test {

struct ZipEntry {
  std::string name;     // a name ending in "/" is a folder entry
  std::string content;  // stored deflated
  bool stored = false;  // stored as it is, so the archive is as large as its content
};

void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries);

// The archive's bytes, for an archive nested in another.
std::string zip_bytes(const std::vector<ZipEntry>& entries);

// Rewrites the named entry's uncompressed size, in its local header and in
// the central directory, to declared: a bomb that says it is small.
void understate_zip_entry_size(const std::filesystem::path& path, const std::string& name,
                               std::uint32_t declared);

// Rewrites the named entry's compression method, in both headers: 6
// (imploded) is one no reader here can open.
void set_zip_entry_method(const std::filesystem::path& path, const std::string& name,
                          std::uint16_t method);

// Flips a byte in the middle of the named entry's stored data, so reading it
// fails its checksum (or its inflation) while the archive still opens.
void damage_zip_entry(const std::filesystem::path& path, const std::string& name);

}  // namespace cv::test
