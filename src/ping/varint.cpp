/*
 * Writes VarInts to a string and reads them from a byte view, where at serves as the cursor of the
 * template reader.
 */
#include "ping/varint.hpp"

namespace cv::ping {

void write_varint(std::string& out, std::uint32_t value) {
  // 300 is written as AC 02: the low seven bits 0x2C with the high bit set, then 300 >> 7 = 2.
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

std::expected<std::uint32_t, std::string_view> read_varint(std::string_view bytes,
                                                           std::size_t& at) {
  return read_varint([&]() -> std::optional<std::uint8_t> {
    if (at >= bytes.size()) return std::nullopt;
    return static_cast<std::uint8_t>(bytes[at++]);
  });
}

}  // namespace cv::ping
