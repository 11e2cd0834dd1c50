#pragma once
// Zip archives written byte by byte, so a test can set what a zip library
// would not write: any method number, the encryption flag, a wrong CRC-32,
// a declared size that lies. Method 8 entries are real deflate streams made
// of stored blocks.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fakes/skin_pictures.hpp"

namespace cv::test {

struct RawEntry {
  std::string name;
  std::string content;
  std::uint16_t method = 8;
  bool encrypted = false;
  std::optional<std::uint32_t> crc;   // else the content's
  std::optional<std::uint32_t> size;  // declared unpacked size, else the content's
};

inline void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8 & 0xFF));
}
inline void put32le(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

inline std::string deflate_stored(const std::string& raw) {
  std::string out;
  std::size_t at = 0;
  do {
    std::size_t n = std::min<std::size_t>(raw.size() - at, 65535);
    out.push_back(at + n == raw.size() ? 1 : 0);
    put16(out, static_cast<std::uint32_t>(n));
    put16(out, static_cast<std::uint32_t>(~n & 0xFFFF));
    out.append(raw, at, n);
    at += n;
  } while (at < raw.size());
  return out;
}

inline std::string zip_bytes(const std::vector<RawEntry>& entries) {
  std::string out, central;
  for (const auto& e : entries) {
    std::string data = e.method == 8 ? deflate_stored(e.content) : e.content;
    std::uint32_t crc = e.crc.value_or(crc32_of(e.content));
    std::uint32_t size = e.size.value_or(static_cast<std::uint32_t>(e.content.size()));
    std::uint16_t flags = e.encrypted ? 1 : 0;
    auto common = [&](std::string& to) {
      put16(to, 20), put16(to, flags), put16(to, e.method), put16(to, 0), put16(to, 0x21);
      put32le(to, crc), put32le(to, static_cast<std::uint32_t>(data.size())), put32le(to, size);
      put16(to, static_cast<std::uint32_t>(e.name.size())), put16(to, 0);
    };
    std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    put32le(out, 0x04034b50);
    common(out);
    out += e.name + data;
    put32le(central, 0x02014b50);
    put16(central, 20);
    common(central);
    put16(central, 0), put16(central, 0), put16(central, 0), put32le(central, 0);
    put32le(central, offset);
    central += e.name;
  }
  std::uint32_t at = static_cast<std::uint32_t>(out.size());
  out += central;
  put32le(out, 0x06054b50);
  put16(out, 0), put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32le(out, static_cast<std::uint32_t>(central.size()));
  put32le(out, at);
  put16(out, 0);
  return out;
}

}  // namespace cv::test
