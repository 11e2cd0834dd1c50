/*
 * Assembles a PNG in memory without an image or compression library. Rows of one repeated byte are
 * wrapped in a zlib stream, and that stream in chunks with their checksums, so equal arguments
 * give equal bytes.
 */
#include "fakes/skin_pictures.hpp"

#include <array>

namespace cv::test {

std::uint32_t crc32_of(const std::string& bytes) {
  // Built once, on first use. Empty input returns 0, as the initial and final inversions cancel
  // out.
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

namespace {

void put32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift & 0xFF));
}

// The length counts the data alone, while the CRC also covers the type.
void chunk(std::string& out, const char* type, const std::string& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  std::string typed = std::string(type) + data;
  out += typed;
  put32(out, crc32_of(typed));
}

// A zlib stream of stored blocks (no compression) with its Adler-32.
std::string zlib_stored(const std::string& raw) {
  std::string out = "\x78\x01";
  std::size_t at = 0;
  // A stored block's length has 16 bits: 70000 bytes become blocks of 65535 and 4465. Empty input
  // still gets one final block.
  do {
    std::size_t n = std::min<std::size_t>(raw.size() - at, 65535);
    bool last = at + n == raw.size();
    out.push_back(last ? 1 : 0);
    out.push_back(static_cast<char>(n & 0xFF));
    out.push_back(static_cast<char>(n >> 8));
    // The length's complement, which a decoder checks.
    out.push_back(static_cast<char>(~n & 0xFF));
    out.push_back(static_cast<char>((~n >> 8) & 0xFF));
    out.append(raw, at, n);
    at += n;
  } while (at < raw.size());
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  put32(out, b << 16 | a);
  return out;
}

}  // namespace

std::string png_picture(std::uint32_t width, std::uint32_t height, std::uint8_t seed) {
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string header;
  put32(header, width);
  put32(header, height);
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, no interlace
  chunk(out, "IHDR", header);
  std::string rows;
  for (std::uint32_t y = 0; y < height; ++y) {
    rows.push_back('\0');  // filter: none
    // The seed fills all four channels, alpha included.
    rows.append(std::size_t{width} * 4, static_cast<char>(seed));
  }
  chunk(out, "IDAT", zlib_stored(rows));
  chunk(out, "IEND", "");
  return out;
}

}  // namespace cv::test
