#include "fakes/zip_maker.hpp"

#include <zip.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace cv::test {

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
      zip_source_t* source =
          zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
      index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
      if (index < 0) zip_source_free(source);
    }
    if (index < 0) throw std::runtime_error("zip maker: cannot add " + name);
  }
  if (zip_close(archive) != 0) throw std::runtime_error("zip maker: cannot write " + path.string());
  if (patches.empty()) return;
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  for (const auto& [from, to] : patches)
    for (auto at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1))
      bytes.replace(at, from.size(), to);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void damage_zip_entry(const std::filesystem::path& path, const std::string& name) {
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  auto u16 = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
  };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  // Local file headers: signature, then the sizes at 18, the name's and the
  // extra field's lengths at 26 and 28, the name at 30, the data after both.
  for (auto at = bytes.find("PK\x03\x04"); at != std::string::npos;
       at = bytes.find("PK\x03\x04", at + 4)) {
    if (at + 30 > bytes.size() || bytes.compare(at + 30, u16(at + 26), name) != 0 ||
        u16(at + 26) != name.size())
      continue;
    std::size_t size = u32(at + 18);
    if (size == 0) break;
    bytes[at + 30 + u16(at + 26) + u16(at + 28) + size / 2] ^= '\xff';
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return;
  }
  throw std::runtime_error("zip maker: no data to damage for " + name);
}

}  // namespace cv::test
