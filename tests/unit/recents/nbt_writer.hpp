/*
 * Builds NBT as plain byte strings from the inside out. be() and text() encode numbers and
 * length-prefixed strings, member() puts a type byte and a name before a payload, compound()
 * closes its members with the zero end tag, and file() adds the root's header. Payloads must be
 * encoded already, and nothing checks that they fit the type byte given.
 */
#pragma once
// Writing NBT as the game does (big-endian), for files made in a test.
#include <cstdint>
#include <string>
#include <vector>

namespace cv::recents::nbt {

inline std::string be(std::uint64_t value, int bytes) {
  std::string out;
  // Highest byte first: be(258, 2) gives 01 02. A value too wide for the count loses its high
  // bytes.
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}
inline std::string text(const std::string& s) { return be(s.size(), 2) + s; }
inline std::string member(std::uint8_t type, const std::string& name, const std::string& payload) {
  return std::string(1, static_cast<char>(type)) + text(name) + payload;
}
inline std::string compound(const std::string& members) { return members + std::string(1, '\0'); }
// The count is written as given, not worked out from the payloads.
inline std::string list(std::uint8_t type, std::int32_t count, const std::string& payloads) {
  return std::string(1, static_cast<char>(type)) + be(static_cast<std::uint32_t>(count), 4) +
         payloads;
}
inline std::string file(const std::string& root_payload) {
  return std::string(1, '\x0A') + text("") + root_payload;
}
inline std::string server(const std::string& ip, const std::string& name = "",
                          const std::string& icon = "") {
  std::string members = member(8, "ip", text(ip));
  if (!name.empty()) members += member(8, "name", text(name));
  if (!icon.empty()) members += member(8, "icon", text(icon));
  return compound(members);
}
inline std::string servers_file(const std::vector<std::string>& entries, std::string before = "") {
  std::string payloads;
  for (const auto& e : entries) payloads += e;
  auto count = static_cast<std::int32_t>(entries.size());
  return file(compound(before + member(9, "servers", list(10, count, payloads))));
}

}  // namespace cv::recents::nbt
