#pragma once
// Real PNG files made in code for the skin tests: a signature, an IHDR of the
// given size, one IDAT of blank rows (zlib stored blocks) and an IEND, each
// chunk with its CRC-32.
#include <cstdint>
#include <string>

namespace cv::test {

// The CRC-32 of PNG chunks and zip entries.
std::uint32_t crc32_of(const std::string& bytes);

// seed changes the pixels, so two pictures of one size differ.
std::string png_picture(std::uint32_t width, std::uint32_t height, std::uint8_t seed = 0);

}  // namespace cv::test
