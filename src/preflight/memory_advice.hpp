#pragma once
// How much memory an instance should get, from its enabled mods and shader
// packs and the machine's memory. Blocking folder listings on the calling
// task; no locks.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/json_records.hpp"

namespace cv::preflight {

struct MemoryAdvice {
  std::uint64_t recommended = 0;  // MiB, a multiple of 512, at least 2048
  std::uint64_t mods = 0;         // enabled entries of "mods"
  std::uint64_t shaders = 0;      // enabled entries of "shaderpacks"
  std::uint64_t system = 0;       // the machine's memory in MiB, 0 when unknown
};

// Entries of folder/sub, files and folders alike, whose names do not end in
// ".disabled" (case-sensitive); 0 when the folder cannot be listed.
std::uint64_t count_enabled_entries(const std::filesystem::path& folder, std::string_view sub);

// 2048 MiB, 40 per mod, 1024 more with any shader pack and 1024 more past 150
// mods; at most half the machine (kept within 2048..16384, 8192 when the
// machine's memory is unknown); rounded up to a multiple of 512.
std::uint64_t recommend_memory(std::uint64_t mods, std::uint64_t shaders,
                               std::uint64_t system_mb);

// Failure: game_dir's refusal.
Result<MemoryAdvice> advise_memory(std::string_view id);

// An instance's own amount: 0 (follow the settings) or within 1024..65536.
std::uint32_t clamp_instance_memory(std::uint32_t memory_mb);

}  // namespace cv::preflight
