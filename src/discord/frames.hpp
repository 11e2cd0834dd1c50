#pragma once
// The frames of Discord's local IPC: a little-endian u32 opcode, a
// little-endian u32 payload length, then the payload as compact JSON with
// object keys in byte order. Blocking reads and writes on the given socket;
// no locks.
#include <cstdint>
#include <string>

#include "base/json_records.hpp"

namespace cv::discord {

inline constexpr std::uint32_t kOpHandshake = 0;
inline constexpr std::uint32_t kOpFrame = 1;
inline constexpr std::uint32_t kMaxPayload = 1024 * 1024;

struct IpcFrame {
  std::uint32_t opcode = 0;
  json payload;
};

// Header and payload in one buffer. Invalid UTF-8 in a text is replaced, not thrown.
std::string encode_frame(std::uint32_t opcode, const json& payload);

// Writes the whole frame, continuing after partial and interrupted writes.
// Failure: a write that accepts nothing, or the system's error text.
Result<> write_ipc_frame(int fd, std::uint32_t opcode, const json& payload);

// Reads one frame. Failure: a short read, a payload that is not JSON, or
// "Discord sent too much" for a length past 1 MiB (the payload is not read).
Result<IpcFrame> read_ipc_frame(int fd);

}  // namespace cv::discord
