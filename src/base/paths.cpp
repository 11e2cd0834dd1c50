#include "base/paths.hpp"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

namespace cv::inline base {
namespace {

// An empty variable counts as unset, as the XDG rules say.
std::optional<std::filesystem::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

std::filesystem::path compute_data_dir() {
  std::filesystem::path base;
  if (auto xdg = env_path("XDG_DATA_HOME")) {
    base = *xdg;
  } else if (auto home = env_path("HOME")) {
    base = *home / ".local" / "share";
  } else {
    base = ".";
  }
  auto dir = base / "CorvaneLauncher";
  // A failure is not reported: writers create the folders they need.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir;
}

// Computed once; a mutex rather than call_once so tests can forget it.
std::mutex data_dir_lock;
std::optional<std::filesystem::path> data_dir_value;

}  // namespace

std::filesystem::path data_dir() {
  std::lock_guard lock(data_dir_lock);
  if (!data_dir_value) data_dir_value = compute_data_dir();
  return *data_dir_value;
}

std::filesystem::path shared_dir() {
  return env_path("HOME").value_or(std::filesystem::path(".")) / ".corvane";
}

std::filesystem::path config_dir() {
  if (auto xdg = env_path("XDG_CONFIG_HOME")) return *xdg / "CorvaneLauncher";
  return env_path("HOME").value_or(std::filesystem::path(".")) / ".config" / "CorvaneLauncher";
}

void reset_paths_for_tests() {
  std::lock_guard lock(data_dir_lock);
  data_dir_value.reset();
}

}  // namespace cv::base
