#pragma once
// Writes small zip archives for tests (libzip), hostile names included: a
// name may hold a NUL byte, which libzip cannot write, so it is patched in.
#include <filesystem>
#include <string>
#include <vector>

namespace cv::test {

struct ZipEntry {
  std::string name;     // a name ending in "/" is a folder entry
  std::string content;  // stored deflated
};

void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries);

// Flips a byte in the middle of the named entry's stored data, so reading it
// fails its checksum (or its inflation) while the archive still opens.
void damage_zip_entry(const std::filesystem::path& path, const std::string& name);

}  // namespace cv::test
