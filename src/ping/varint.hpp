#pragma once
// The status protocol's variable-length integer: a 32-bit value written 7
// bits a byte, lowest group first, the high bit set while more follow (1 to 5
// bytes). Pure; any thread.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace cv::ping {

inline constexpr std::string_view kBadNumber = "bad number";
inline constexpr std::string_view kInputEnded = "failed to fill whole buffer";

// Appends value (taken as unsigned).
void write_varint(std::string& out, std::uint32_t value);

// Reads one VarInt from next_byte (a callable answering std::optional<std::uint8_t>,
// none when the input ends). Failure: kBadNumber when a fifth byte still has
// its high bit set, kInputEnded when the input ends first.
template <class NextByte>
std::expected<std::uint32_t, std::string_view> read_varint(NextByte&& next_byte) {
  std::uint32_t value = 0;
  for (int i = 0; i < 5; ++i) {
    std::optional<std::uint8_t> byte = next_byte();
    if (!byte) return std::unexpected(kInputEnded);
    value |= static_cast<std::uint32_t>(*byte & 0x7F) << (7 * i);
    if ((*byte & 0x80) == 0) return value;
  }
  return std::unexpected(kBadNumber);
}

// Reads from bytes at `at`, advancing it.
std::expected<std::uint32_t, std::string_view> read_varint(std::string_view bytes,
                                                           std::size_t& at);

}  // namespace cv::ping
