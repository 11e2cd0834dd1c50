/*
 * Builds the two outgoing packets and turns a server's answer into the few values that are kept.
 * Outgoing fields are appended to a payload, and framed puts the id and the length in front.
 * Coming back, read_status_json cuts the JSON text out of the packet body, and ping_result picks
 * its values from that JSON, sending the description through strip_formatting_codes. Once the JSON
 * has parsed, a missing or mistyped count or version name becomes 0 or empty text, not a failure.
 */
#include "ping/status_reply.hpp"

#include <limits>

#include "base/text.hpp"
#include "ping/varint.hpp"
#include "base/words.hpp"

namespace cv::ping {
namespace {

constexpr std::string_view kSection = "\xC2\xA7";  // U+00A7, the formatting-code mark

// The length counts the id byte too, so id 0 with an empty payload gives the bytes 01 00. The id
// is written as one plain byte, which equals its VarInt form only below 0x80.
std::string framed(std::uint8_t id, std::string_view payload) {
  std::string body(1, static_cast<char>(id));
  body.append(payload);
  std::string packet;
  write_varint(packet, static_cast<std::uint32_t>(body.size()));
  return packet + body;
}

// Bytes of the UTF-8 sequence led by c (1 for a stray continuation byte).
std::size_t sequence_length(unsigned char c) {
  if (c >= 0xF0) return 4;
  if (c >= 0xE0) return 3;
  if (c >= 0xC0) return 2;
  return 1;
}

const json* member(const json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

// Answers 0 when the key or "players" is missing and when the value is not an integer, as 20.0 is
// not. An unsigned value above the int64 maximum is caught before get, which would turn it
// negative.
std::int64_t whole_number_at(const json& status, std::string_view key) {
  const json* players = member(status, "players");
  const json* number = players ? member(*players, key) : nullptr;
  if (!number || !number->is_number_integer()) return 0;
  constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (number->is_number_unsigned() && number->get<std::uint64_t>() > kLargest) return 0;
  return number->get<std::int64_t>();
}

}  // namespace

std::string status_request(std::string_view host, std::uint16_t port) {
  std::string payload;
  write_varint(payload, static_cast<std::uint32_t>(kProtocolVersion));
  write_varint(payload, static_cast<std::uint32_t>(host.size()));
  payload.append(host);
  // High byte first: port 25565 is 0x63DD and goes out as 63 DD.
  payload.push_back(static_cast<char>(port >> 8));
  payload.push_back(static_cast<char>(port & 0xFF));
  write_varint(payload, static_cast<std::uint32_t>(kNextStateStatus));
  return framed(0x00, payload) + framed(0x00, "");
}

std::string ping_packet() {
  std::string payload;
  auto value = static_cast<std::uint64_t>(kPingPayload);
  for (int shift = 56; shift >= 0; shift -= 8)
    payload.push_back(static_cast<char>((value >> shift) & 0xFF));
  return framed(0x01, payload);
}

Result<json> read_status_json(std::string_view body) {
  std::size_t at = 0;
  if (auto id = read_varint(body, at); !id) return fail(std::string(id.error()));
  auto length = read_varint(body, at);
  if (!length) return fail(std::string(length.error()));
  // The VarInt carries a signed 32-bit length, so FF FF FF FF 0F is -1 and is refused before the
  // cast to size_t. Comparing with the bytes left, not adding to at, keeps the sum from wrapping.
  auto signed_length = static_cast<std::int32_t>(*length);
  if (signed_length < 0 || static_cast<std::size_t>(signed_length) > body.size() - at)
    return fail(std::string(kStrangeAnswer));
  auto value =
      parse_json_bounded(body.substr(at, static_cast<std::size_t>(signed_length)), kDeepestJson);
  if (!value) return fail(std::string(kStrangeAnswer));
  return std::move(*value);
}

std::string strip_formatting_codes(const json& component) {
  std::string flat;
  flatten_json_text(component, flat);
  std::string plain;
  plain.reserve(flat.size());
  for (std::size_t at = 0; at < flat.size();) {
    if (std::string_view(flat).substr(at).starts_with(kSection)) {
      at += kSection.size();
      // The character after the mark goes as a whole UTF-8 sequence, so no continuation bytes stay
      // behind. A sequence cut short can push at past the end, which the loop condition handles.
      if (at < flat.size()) at += sequence_length(static_cast<unsigned char>(flat[at]));
      continue;
    }
    plain.push_back(flat[at++]);
  }
  // Splitting comes after the codes are gone, so the spaces on both sides of a code merge: "a §l
  // b" becomes "a  b", then "a b".
  std::string out;
  for (const auto& piece : split_at_space(plain)) {
    if (!out.empty()) out.push_back(' ');
    out += piece;
  }
  return out;
}

PingResult ping_result(const json& status, std::uint64_t ms) {
  PingResult result;
  result.online = whole_number_at(status, "online");
  result.max = whole_number_at(status, "max");
  const json* description = member(status, "description");
  // The cut to kMotdLength comes last, so removed codes do not use up the length.
  result.motd = first_characters(strip_formatting_codes(description ? *description : json()),
                                 kMotdLength);
  const json* version = member(status, "version");
  const json* name = version ? member(*version, "name") : nullptr;
  if (name && name->is_string())
    result.version = first_characters(name->get_ref<const std::string&>(), kVersionLength);
  result.ms = ms;
  return result;
}

}  // namespace cv::ping
