#pragma once
// A small reader of uncompressed NBT (the game's binary tag format) into
// JSON values, for files the game writes and anyone can hand us. Counts are
// checked in 64 bits against what is left before anything is reserved, lists
// reserve at most kListReserve elements in advance, and nesting deeper than
// kDeepestNbt fails the read. Pure; any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_records.hpp"

namespace cv::recents {

inline constexpr int kDeepestNbt = 32;
inline constexpr std::size_t kListReserve = 1024;

inline constexpr std::uint8_t kTagCompound = 10;

// The payload of a tag of type `type` at data[at], read at `depth` (a root
// compound's payload is depth 0); advances at. Nothing when the type is
// unknown, the data ends first or the nesting is too deep. Byte, int and
// long arrays read as null, floats that are not finite as null.
std::optional<json> read_nbt_tag(std::string_view data, std::size_t& at, std::uint8_t type,
                                 int depth);

// An unsigned 16-bit length and that many bytes, as UTF-8 with invalid
// sequences replaced.
std::optional<std::string> read_nbt_string(std::string_view data, std::size_t& at);

// A whole file: a root compound (type 10, a name that is skipped, the
// payload). Nothing when it is anything else or damaged anywhere.
std::optional<json> read_nbt_file(std::string_view data);

}  // namespace cv::recents
