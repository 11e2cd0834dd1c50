/*
 * Reports physical memory through a replaceable function, system_memory_bytes unless another is
 * set; memory_mb asks whichever is in use.
 */
#include "platform/memory.hpp"

#include <sys/sysinfo.h>

#include <utility>

#include "base/replaceable.hpp"

namespace cv::platform {

namespace {

Replaceable<MemoryFn>& source_slot() {
  static Replaceable<MemoryFn> slot(system_memory_bytes);
  return slot;
}

}  // namespace

MemoryFn memory_source() { return source_slot().get(); }

MemoryFn set_memory_source(MemoryFn other) { return source_slot().replace(std::move(other)); }

std::optional<std::uint64_t> system_memory_bytes() {
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return std::nullopt;
  // totalram counts blocks of mem_unit bytes; a unit of 0 is taken as 1 so the product is not
  // lost.
  std::uint64_t unit = info.mem_unit == 0 ? 1 : info.mem_unit;
  return static_cast<std::uint64_t>(info.totalram) * unit;
}

std::uint64_t memory_mb() {
  auto source = memory_source();
  std::optional<std::uint64_t> bytes = source ? source() : std::nullopt;
  // The shift rounds down: one byte short of 8 GiB gives 8191.
  return bytes ? *bytes >> 20 : 0;
}

}  // namespace cv::platform
