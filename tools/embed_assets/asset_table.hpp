#pragma once
// The layout of the generated asset table, shared by the generator's output
// and the lookup in src/shell/assets.cpp.
#include <cstddef>

namespace cv::asset_table {

struct Entry {
  const char* path;          // "/index.html"; entries sorted by path (byte order)
  const char* content_type;
  std::size_t offset;        // of the brotli stream in kBlob
  std::size_t packed_size;   // bytes of the brotli stream
  std::size_t size;          // bytes once decompressed
};

extern const Entry kEntries[];
extern const std::size_t kCount;
extern const unsigned char* const kBlob;

}  // namespace cv::asset_table
