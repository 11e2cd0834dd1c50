#include "platform/memory.hpp"

#include <sys/sysinfo.h>

#include <utility>

namespace cv::platform {

MemoryFn& memory_source() {
  static MemoryFn source = system_memory_bytes;
  return source;
}

MemoryFn set_memory_source(MemoryFn other) {
  std::swap(memory_source(), other);
  return other;
}

std::optional<std::uint64_t> system_memory_bytes() {
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return std::nullopt;
  std::uint64_t unit = info.mem_unit == 0 ? 1 : info.mem_unit;
  return static_cast<std::uint64_t>(info.totalram) * unit;
}

}  // namespace cv::platform
