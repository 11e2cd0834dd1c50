#pragma once
// The machine's physical memory. Replaceable for tests.
#include <cstdint>
#include <functional>
#include <optional>

namespace cv::platform {

// Total physical memory in bytes; nothing when the system cannot tell.
using MemoryFn = std::function<std::optional<std::uint64_t>()>;

MemoryFn memory_source();  // the one in use
MemoryFn set_memory_source(MemoryFn other);
std::optional<std::uint64_t> system_memory_bytes();  // sysinfo()
// The memory of the source in use in whole MiB; 0 when the system cannot tell.
std::uint64_t memory_mb();

}  // namespace cv::platform
