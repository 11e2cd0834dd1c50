/*
 * Chooses a fast and a saving adapter and, at launch, turns that choice into environment variables
 * for the game. The settings answer and the launch step both go through find_gpus, so they pick by
 * the same rule. The file of Java paths is only a record: the variables answered don't depend on
 * what it holds.
 */
#include "gpu/preference.hpp"
#include "gpu/commands.hpp"

#include <algorithm>
#include <cstdlib>

#include "base/paths.hpp"
#include "base/state_files.hpp"

namespace cv::gpu {
namespace {

// Has to cover each variable offload_environment can set; one left out here would not count as the
// player's own choice.
constexpr const char* kOffloadVariables[] = {"DRI_PRIME", "__NV_PRIME_RENDER_OFFLOAD",
                                             "__GLX_VENDOR_LIBRARY_NAME"};

// Missing, unreadable or not a list of texts: nothing remembered.
std::vector<std::string> read_remembered(const std::filesystem::path& path) {
  auto value = read_json_file(path);
  if (!value || !value->is_array()) return {};
  auto list = read_value<std::vector<std::string>>(*value);
  return list ? std::move(*list) : std::vector<std::string>{};
}

}  // namespace

std::optional<GpuPair> find_gpus(const GpuSources& sources) {
  auto adapters = list_adapters(sources);
  if (adapters.size() < 2) return std::nullopt;
  auto saving = std::find_if(adapters.begin(), adapters.end(),
                             [](const GpuAdapter& a) { return a.boot_vga; });
  // No adapter is marked as the boot one, so the lowest-numbered card takes that part.
  if (saving == adapters.end()) saving = adapters.begin();
  // The search starts from the first card again: if card1 is the boot adapter, card0 becomes the
  // fast one. With three adapters, the third is never chosen.
  auto fast = std::find_if(adapters.begin(), adapters.end(), [&](const GpuAdapter& a) {
    return a.identity != saving->identity;
  });
  if (fast == adapters.end()) return std::nullopt;
  // Copies, because both iterators point into the local list.
  return GpuPair{*fast, *saving};
}

GpuList gpu_list(const GpuSources& sources) {
  auto pair = find_gpus(sources);
  if (!pair) return {};
  return GpuList{pair->fast.name, pair->saving.name};
}

Result<GpuList> gpus() { return gpu_list(GpuSources{}); }

std::optional<std::string> process_env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  // A variable that is set but empty answers an empty string, not nothing, so "DRI_PRIME=" still
  // counts as a choice in read_gpu_preference.
  if (!value) return std::nullopt;
  return std::string(value);
}

std::vector<EnvVar> offload_environment(const GpuAdapter& fast) {
  if (fast.vendor == kVendorNvidia)
    return {{"__NV_PRIME_RENDER_OFFLOAD", "1"}, {"__GLX_VENDOR_LIBRARY_NAME", "nvidia"}};
  return {{"DRI_PRIME", "1"}};
}

std::optional<std::string> read_gpu_preference(const EnvLookup& env) {
  for (const char* name : kOffloadVariables)
    if (env(name)) return std::string(name);
  return std::nullopt;
}

std::filesystem::path gpu_preferences_path() { return data_dir() / "gpu-preferences.json"; }

std::vector<EnvVar> apply_gpu_preference(bool fast_gpu, const std::string& java,
                                         const GpuSources& sources, const EnvLookup& env) {
  auto path = gpu_preferences_path();
  // Switching off needs no look at the adapters, so the record goes even on a machine that now has
  // only one.
  if (!fast_gpu) {
    auto lock = lock_state_file(path);
    if (!read_remembered(path).empty()) {
      std::error_code ec;
      std::filesystem::remove(path, ec);
    }
    return {};
  }
  auto pair = find_gpus(sources);
  // This return and the next come before the lock, so a launch that adds no variables records
  // nothing either.
  if (!pair) return {};
  // The player's own choice is left alone, whatever it says.
  if (read_gpu_preference(env)) return {};
  auto variables = offload_environment(pair->fast);

  // Held from the read to the write: otherwise two launches could read the same list, and the
  // later write would lose the other's entry.
  auto lock = lock_state_file(path);
  auto remembered = read_remembered(path);
  // Each path is stored once, and a Java already listed causes no write.
  if (std::find(remembered.begin(), remembered.end(), java) == remembered.end()) {
    remembered.push_back(java);
    // A failed write only leaves this Java unrecorded.
    (void)write_json_file(path, write_value(remembered));
  }
  return variables;
}

}  // namespace cv::gpu
