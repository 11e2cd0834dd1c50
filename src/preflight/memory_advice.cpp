/*
 * Counts the entries switched on in two of an instance's folders, reads the machine's memory and
 * turns the three numbers into one amount in MiB. advise_memory drives this: once the game folder
 * is known, it feeds both counts and the platform's figure to recommend_memory, which is plain
 * arithmetic. No state is kept between calls.
 */
#include "preflight/memory_advice.hpp"

#include <algorithm>
#include <system_error>

#include "base/text.hpp"
#include "mc/instance.hpp"
#include "platform/memory.hpp"

namespace cv::preflight {

namespace fs = std::filesystem;

std::uint64_t count_enabled_entries(const fs::path& folder, std::string_view sub) {
  std::uint64_t count = 0;
  std::error_code ec;
  fs::directory_iterator it(folder / sub, ec), end;
  for (; !ec && it != end; it.increment(ec))
    if (!utf8_lossy(it->path().filename().native()).ends_with(".disabled")) ++count;
  return count;
}

std::uint64_t recommend_memory(std::uint64_t mods, std::uint64_t shaders,
                               std::uint64_t system_mb) {
  std::uint64_t need = 2048 + 40 * mods;
  if (shaders > 0) need += 1024;
  if (mods > 150) need += 1024;
  // With 100 mods and a shader pack the need is 2048 + 4000 + 1024 = 7072. A 16384 MiB machine
  // caps at 8192, so 7072 rounds up to 7168; an 8192 MiB machine caps at 4096 and gets that.
  std::uint64_t cap = system_mb == 0 ? 8192 : std::clamp<std::uint64_t>(system_mb / 2, 2048, 16384);
  std::uint64_t amount = std::min(need, cap);
  return (amount + 511) / 512 * 512;
}

Result<MemoryAdvice> advise_memory(std::string_view id) {
  auto dir = mc::game_dir(id);
  if (!dir) return std::unexpected(dir.error());
  MemoryAdvice advice;
  advice.mods = count_enabled_entries(*dir, "mods");
  advice.shaders = count_enabled_entries(*dir, "shaderpacks");
  advice.system = platform::memory_mb();
  advice.recommended = recommend_memory(advice.mods, advice.shaders, advice.system);
  return advice;
}

std::uint32_t clamp_instance_memory(std::uint32_t memory_mb) {
  if (memory_mb == 0) return 0;
  return std::clamp<std::uint32_t>(memory_mb, 1024, 65536);
}

}  // namespace cv::preflight
