#pragma once
// Running the game on the fast graphics adapter of a two-adapter machine:
// the `gpus` answer for the settings page, and the launch step that hands the
// game the PRIME offload variables while `fast_gpu` is on, remembering in
// "gpu-preferences.json" which Java executables it started that way.
//
// Blocking sysfs and file reads; apply_gpu_preference holds the state-file
// lock of "gpu-preferences.json" for its read and write, nothing else.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gpu/adapters.hpp"
#include "base/json_records.hpp"

namespace cv::gpu {

// The answer of `gpus`: both names empty when there is no choice.
struct GpuList {
  std::string fast;
  std::string saving;
};

struct GpuPair {
  GpuAdapter fast;
  GpuAdapter saving;
};

// Two different adapters, or none. The saving one is the adapter that drives
// the display (boot_vga, else the first card): it is what the game gets
// without offloading. The fast one is the first other adapter, the one the
// offload variables switch to.
std::optional<GpuPair> find_gpus(const GpuSources& sources = {});

GpuList gpu_list(const GpuSources& sources);

using EnvVar = std::pair<std::string, std::string>;
using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;

// The launcher's own environment.
std::optional<std::string> process_env(const std::string& name);

// The variables that move rendering to the fast adapter: NVIDIA's offload
// pair for its proprietary driver, DRI_PRIME=1 for Mesa's drivers.
std::vector<EnvVar> offload_environment(const GpuAdapter& fast);

// The name of an offload variable already set for the game by the player
// (inherited by the launcher), whatever its value; none when there is none.
std::optional<std::string> read_gpu_preference(const EnvLookup& env);

std::filesystem::path gpu_preferences_path();

// The launch step: with `fast_gpu` on and two adapters, and no offload
// variable of the player's own, answers the variables to add to the game's
// environment and records java in "gpu-preferences.json". With `fast_gpu` off
// the record is dropped and nothing is added. Never fails: what cannot be
// read or written leaves the game on its default adapter or unrecorded.
std::vector<EnvVar> apply_gpu_preference(bool fast_gpu, const std::string& java,
                                         const GpuSources& sources = {},
                                         const EnvLookup& env = process_env);

}  // namespace cv::gpu

CV_RECORD(cv::gpu::GpuList, fast, saving)
