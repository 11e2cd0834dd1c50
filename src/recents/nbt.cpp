#include "recents/nbt.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/text.hpp"

namespace cv::recents {
namespace {

// Big-endian reads that never pass the end of the data.
class Cursor {
 public:
  Cursor(std::string_view data, std::size_t& at) : data_(data), at_(at) {}

  bool has(std::uint64_t bytes) const { return bytes <= data_.size() - at_; }

  std::optional<std::uint64_t> unsigned_bytes(int count) {
    if (!has(static_cast<std::uint64_t>(count))) return std::nullopt;
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | static_cast<std::uint8_t>(data_[at_++]);
    return value;
  }

  template <class Signed>
  std::optional<Signed> number() {
    auto raw = unsigned_bytes(sizeof(Signed));
    if (!raw) return std::nullopt;
    return static_cast<Signed>(static_cast<std::make_unsigned_t<Signed>>(*raw));
  }

  // A signed 32-bit count; a negative one counts as 0.
  std::optional<std::uint64_t> count() {
    auto value = number<std::int32_t>();
    if (!value) return std::nullopt;
    return *value < 0 ? 0 : static_cast<std::uint64_t>(*value);
  }

  bool skip(std::uint64_t bytes) {
    if (!has(bytes)) return false;
    at_ += static_cast<std::size_t>(bytes);
    return true;
  }

  std::string_view take(std::size_t bytes) {
    auto out = data_.substr(at_, bytes);
    at_ += bytes;
    return out;
  }

 private:
  std::string_view data_;
  std::size_t& at_;
};

json finite_or_null(double value) { return std::isfinite(value) ? json(value) : json(nullptr); }

// Arrays are skipped: nothing the launcher reads is one.
std::optional<json> skip_array(Cursor& in, std::uint64_t element_bytes) {
  auto count = in.count();
  if (!count || !in.skip(*count * element_bytes)) return std::nullopt;
  return json(nullptr);
}

std::optional<json> read_list(std::string_view data, std::size_t& at, int depth) {
  Cursor in(data, at);
  auto element = in.unsigned_bytes(1);
  auto count = element ? in.count() : std::nullopt;
  if (!count) return std::nullopt;
  json list = json::array();
  list.get_ref<json::array_t&>().reserve(
      static_cast<std::size_t>(std::min<std::uint64_t>(*count, kListReserve)));
  for (std::uint64_t i = 0; i < *count; ++i) {
    auto item = read_nbt_tag(data, at, static_cast<std::uint8_t>(*element), depth + 1);
    if (!item) return std::nullopt;
    list.push_back(std::move(*item));
  }
  return list;
}

std::optional<json> read_compound(std::string_view data, std::size_t& at, int depth) {
  Cursor in(data, at);
  json compound = json::object();
  for (;;) {
    auto type = in.unsigned_bytes(1);
    if (!type) return std::nullopt;
    if (*type == 0) return compound;
    auto name = read_nbt_string(data, at);
    if (!name) return std::nullopt;
    auto value = read_nbt_tag(data, at, static_cast<std::uint8_t>(*type), depth + 1);
    if (!value) return std::nullopt;
    compound[*name] = std::move(*value);  // a repeated name replaces the earlier value
  }
}

}  // namespace

std::optional<std::string> read_nbt_string(std::string_view data, std::size_t& at) {
  Cursor in(data, at);
  auto length = in.unsigned_bytes(2);
  if (!length || !in.has(*length)) return std::nullopt;
  return utf8_lossy(in.take(static_cast<std::size_t>(*length)));
}

std::optional<json> read_nbt_tag(std::string_view data, std::size_t& at, std::uint8_t type,
                                 int depth) {
  if (depth > kDeepestNbt) return std::nullopt;
  Cursor in(data, at);
  auto integer = [](auto value) -> std::optional<json> {
    if (!value) return std::nullopt;
    return json(*value);
  };
  switch (type) {
    case 1: return integer(in.number<std::int8_t>());
    case 2: return integer(in.number<std::int16_t>());
    case 3: return integer(in.number<std::int32_t>());
    case 4: return integer(in.number<std::int64_t>());
    case 5: {
      auto raw = in.unsigned_bytes(4);
      if (!raw) return std::nullopt;
      return finite_or_null(std::bit_cast<float>(static_cast<std::uint32_t>(*raw)));
    }
    case 6: {
      auto raw = in.unsigned_bytes(8);
      if (!raw) return std::nullopt;
      return finite_or_null(std::bit_cast<double>(*raw));
    }
    case 7: return skip_array(in, 1);
    case 8: {
      auto text = read_nbt_string(data, at);
      if (!text) return std::nullopt;
      return json(std::move(*text));
    }
    case 9: return read_list(data, at, depth);
    case 10: return read_compound(data, at, depth);
    case 11: return skip_array(in, 4);
    case 12: return skip_array(in, 8);
    default: return std::nullopt;
  }
}

std::optional<json> read_nbt_file(std::string_view data) {
  if (data.size() < 3 || static_cast<std::uint8_t>(data[0]) != kTagCompound) return std::nullopt;
  std::size_t name_length = (static_cast<std::size_t>(static_cast<std::uint8_t>(data[1])) << 8) |
                            static_cast<std::uint8_t>(data[2]);
  if (name_length + 3 > data.size()) return std::nullopt;
  std::size_t at = name_length + 3;
  return read_nbt_tag(data, at, kTagCompound, 0);
}

}  // namespace cv::recents
