#pragma once
// A small reader of uncompressed NBT (the game's binary tag format) into
// JSON values, for files the game writes and anyone can hand us. Counts are
// checked in 64 bits against what is left before anything is reserved, lists
// reserve at most kListReserve elements in advance, nesting deeper than
// kDeepestNbt fails the read, and so does building more than a budget of
// values. What a reader has no use for it walks past without building it, so
// millions of tiny values cost no memory. Pure; any thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_records.hpp"

namespace cv::recents {

inline constexpr int kDeepestNbt = 32;
inline constexpr std::uint64_t kListReserve = 1024;
// Far above any file the game writes, far below what would exhaust memory
// (a value takes about a hundred bytes once built).
inline constexpr std::uint64_t kMostNbtValues = 1 << 20;

inline constexpr std::uint8_t kTagList = 9;
inline constexpr std::uint8_t kTagCompound = 10;

// The payload of a tag of type `type` at data[at], read at `depth` (a root
// compound's payload is depth 0); advances at. Each value built takes one of
// budget. Nothing when the type is unknown, the data ends first, the nesting
// is too deep or the budget runs out. Byte, int and long arrays read as null,
// floats that are not finite as null.
std::optional<json> read_nbt_tag(std::string_view data, std::size_t& at, std::uint8_t type,
                                 int depth, std::uint64_t& budget);

// Walks past the same payload without building anything; false where
// read_nbt_tag would fail for the data (no budget applies).
bool skip_nbt_tag(std::string_view data, std::size_t& at, std::uint8_t type, int depth);

// The members of a compound's payload at data[at]: each(type, name) must read
// or skip the member's payload at `at` and answer false on damage. False on
// damage; at ends past the end tag.
using MemberFn = std::function<bool(std::uint8_t type, std::string name)>;
bool walk_nbt_compound(std::string_view data, std::size_t& at, const MemberFn& each);

// The elements of a list's payload at data[at], likewise: each(type, count)
// once per element, count being the list's length.
using ListItemFn = std::function<bool(std::uint8_t type, std::uint64_t count)>;
bool walk_nbt_list(std::string_view data, std::size_t& at, const ListItemFn& each);

// An unsigned 16-bit length and that many bytes, as UTF-8 with invalid
// sequences replaced.
std::optional<std::string> read_nbt_string(std::string_view data, std::size_t& at);

// Where the root compound's payload starts (after its type 10 and its name,
// which is skipped); nothing when the data starts with anything else.
std::optional<std::size_t> nbt_root_payload(std::string_view data);

// A whole file, within a budget of kMostNbtValues. Nothing when it is
// anything but a root compound or damaged anywhere.
std::optional<json> read_nbt_file(std::string_view data);

}  // namespace cv::recents
