/*
 * Parses big-endian tagged binary data in two ways: read_nbt_tag builds JSON, while skip_nbt_tag
 * only moves past a payload. Both recurse through walk_nbt_list and walk_nbt_compound, which read
 * the framing and leave each payload to a callback. They all share one offset, `at`, by reference,
 * so each step continues where the last one stopped. A failure at any depth returns straight up,
 * leaving `at` wherever it had got to.
 */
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
  // The offset is a reference, so several cursors over one `at` stay in step: a nested read's
  // progress shows in its caller. It must not start past the end of the data.
  Cursor(std::string_view data, std::size_t& at) : data_(data), at_(at) {}

  // Compares with what is left instead of adding to at_, so a huge count cannot wrap around. This
  // relies on at_ <= data_.size(), or the subtraction itself would wrap.
  bool has(std::uint64_t bytes) const { return bytes <= data_.size() - at_; }

  std::optional<std::uint64_t> unsigned_bytes(int count) {
    if (!has(static_cast<std::uint64_t>(count))) return std::nullopt;
    std::uint64_t value = 0;
    // Bytes 01 02 give 1, then 1 * 256 + 2 = 258. The cast to uint8_t keeps a byte above 0x7F from
    // sign-extending over the bits already gathered.
    for (int i = 0; i < count; ++i) value = (value << 8) | static_cast<std::uint8_t>(data_[at_++]);
    return value;
  }

  template <class Signed>
  std::optional<Signed> number() {
    auto raw = unsigned_bytes(sizeof(Signed));
    if (!raw) return std::nullopt;
    // Narrows to the unsigned type of the same width before turning signed: the byte 0xFF arrives
    // as 255 and comes out as -1 for int8_t.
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

  // Makes no check of its own: call has(bytes) first, as read_nbt_string does, or at_ would pass
  // the end and break has().
  std::string_view take(std::size_t bytes) {
    auto out = data_.substr(at_, bytes);
    at_ += bytes;
    return out;
  }

 private:
  std::string_view data_;
  std::size_t& at_;
};

// JSON has no number for NaN or infinity.
json finite_or_null(double value) { return std::isfinite(value) ? json(value) : json(nullptr); }

// Keeps two outcomes apart: no value means damage and fails the whole read, a JSON null means an
// array that was walked past.
std::optional<json> nothing_or_null(bool skipped) {
  if (!skipped) return std::nullopt;
  return json(nullptr);
}

// Arrays are skipped: nothing the launcher reads is one.
bool skip_array(Cursor& in, std::uint64_t element_bytes) {
  // The product cannot overflow: a count is at most 2^31 - 1 and an element at most 8 bytes, about
  // 17 billion.
  auto count = in.count();
  return count && in.skip(*count * element_bytes);
}

std::optional<json> read_list(std::string_view data, std::size_t& at, int depth,
                              std::uint64_t& budget) {
  json list = json::array();
  auto& items = list.get_ref<json::array_t&>();
  bool whole = walk_nbt_list(data, at, [&](std::uint8_t type, std::uint64_t count) {
    // True for the first item only, since each later call finds one pushed. A list of 5000
    // reserves 1024 places and grows from there as items really arrive.
    if (items.empty()) items.reserve(static_cast<std::size_t>(std::min(count, kListReserve)));
    auto item = read_nbt_tag(data, at, type, depth + 1, budget);
    if (!item) return false;
    items.push_back(std::move(*item));
    return true;
  });
  if (!whole) return std::nullopt;
  return list;
}

std::optional<json> read_compound(std::string_view data, std::size_t& at, int depth,
                                  std::uint64_t& budget) {
  json compound = json::object();
  // The callback starts with `at` just behind the member's name, and read_nbt_tag must leave it
  // behind the value, where the walk expects the next type byte.
  bool whole = walk_nbt_compound(data, at, [&](std::uint8_t type, std::string name) {
    auto value = read_nbt_tag(data, at, type, depth + 1, budget);
    if (!value) return false;
    compound[std::move(name)] = std::move(*value);  // a repeated name replaces the earlier value
    return true;
  });
  if (!whole) return std::nullopt;
  return compound;
}

}  // namespace

// Reads one type byte shared by all elements, then a 4-byte count. The type is not judged here: an
// empty list of type 0 succeeds because `each` never runs, while an unknown type with elements
// fails in the callback.
bool walk_nbt_list(std::string_view data, std::size_t& at, const ListItemFn& each) {
  Cursor in(data, at);
  auto type = in.unsigned_bytes(1);
  auto count = type ? in.count() : std::nullopt;
  // Every payload takes a byte at least: a count past the bytes left is damage.
  if (!count || !in.has(*count)) return false;
  for (std::uint64_t i = 0; i < *count; ++i)
    if (!each(static_cast<std::uint8_t>(*type), *count)) return false;
  return true;
}

bool walk_nbt_compound(std::string_view data, std::size_t& at, const MemberFn& each) {
  Cursor in(data, at);
  for (;;) {
    auto type = in.unsigned_bytes(1);
    if (!type) return false;
    // The end tag is a lone zero byte with no name behind it, so this must come before the name is
    // read. It is the only way to succeed; data that runs out first is damage.
    if (*type == 0) return true;
    auto name = read_nbt_string(data, at);
    if (!name || !each(static_cast<std::uint8_t>(*type), std::move(*name))) return false;
  }
}

// Must consume exactly the bytes read_nbt_tag would for each type, because callers mix the two
// over one offset. The depth check bounds the recursion: depth 32 is still walked, 33 fails.
bool skip_nbt_tag(std::string_view data, std::size_t& at, std::uint8_t type, int depth) {
  if (depth > kDeepestNbt) return false;
  Cursor in(data, at);
  switch (type) {
    case 1: return in.skip(1);
    case 2: return in.skip(2);
    case 3: case 5: return in.skip(4);
    case 4: case 6: return in.skip(8);
    case 7: return skip_array(in, 1);
    case 8: {
      auto length = in.unsigned_bytes(2);
      return length && in.skip(*length);
    }
    case 9:
      return walk_nbt_list(data, at, [&](std::uint8_t element, std::uint64_t) {
        return skip_nbt_tag(data, at, element, depth + 1);
      });
    case 10:
      return walk_nbt_compound(data, at, [&](std::uint8_t member, std::string) {
        return skip_nbt_tag(data, at, member, depth + 1);
      });
    case 11: return skip_array(in, 4);
    case 12: return skip_array(in, 8);
    default: return false;
  }
}

std::optional<std::string> read_nbt_string(std::string_view data, std::size_t& at) {
  Cursor in(data, at);
  auto length = in.unsigned_bytes(2);
  if (!length || !in.has(*length)) return std::nullopt;
  return utf8_lossy(in.take(static_cast<std::size_t>(*length)));
}

std::optional<json> read_nbt_tag(std::string_view data, std::size_t& at, std::uint8_t type,
                                 int depth, std::uint64_t& budget) {
  if (depth > kDeepestNbt || budget == 0) return std::nullopt;
  // Containers pay as well as their contents: a list of three ints takes 4. The budget is passed
  // by reference, so siblings and nested values draw on the same amount.
  --budget;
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
      // Reinterprets the bits instead of converting the number: 0x3F800000 becomes 1.0, not
      // 1065353216.
      return finite_or_null(std::bit_cast<float>(static_cast<std::uint32_t>(*raw)));
    }
    case 6: {
      auto raw = in.unsigned_bytes(8);
      if (!raw) return std::nullopt;
      return finite_or_null(std::bit_cast<double>(*raw));
    }
    case 7: return nothing_or_null(skip_array(in, 1));
    case 8: {
      auto text = read_nbt_string(data, at);
      if (!text) return std::nullopt;
      return json(std::move(*text));
    }
    case 9: return read_list(data, at, depth, budget);
    case 10: return read_compound(data, at, depth, budget);
    case 11: return nothing_or_null(skip_array(in, 4));
    case 12: return nothing_or_null(skip_array(in, 8));
    default: return std::nullopt;
  }
}

std::optional<std::size_t> nbt_root_payload(std::string_view data) {
  if (data.size() < 3 || static_cast<std::uint8_t>(data[0]) != kTagCompound) return std::nullopt;
  // Big-endian length behind the type byte: 00 02 means a two-byte name, so the payload starts at
  // 5. A result equal to data.size() is let through; the read that follows then finds no bytes and
  // fails.
  std::size_t name_length = (static_cast<std::size_t>(static_cast<std::uint8_t>(data[1])) << 8) |
                            static_cast<std::uint8_t>(data[2]);
  if (name_length + 3 > data.size()) return std::nullopt;
  return name_length + 3;
}

std::optional<json> read_nbt_file(std::string_view data) {
  auto at = nbt_root_payload(data);
  if (!at) return std::nullopt;
  std::uint64_t budget = kMostNbtValues;
  return read_nbt_tag(data, *at, kTagCompound, 0, budget);
}

}  // namespace cv::recents
