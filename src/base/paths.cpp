#include "base/paths.hpp"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>

#include "base/path_checks.hpp"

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

// XDG_DOWNLOAD_DIR="..." of user-dirs.dirs, "$HOME" expanded; only the
// quoted forms the file's own writer uses are read.
std::optional<std::filesystem::path> user_download_dir(const std::filesystem::path& home) {
  auto config = env_path("XDG_CONFIG_HOME").value_or(home / ".config");
  std::ifstream in(config / "user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_DOWNLOAD_DIR=\"";
  while (std::getline(in, line)) {
    if (!line.starts_with(key) || !line.ends_with('"') || line.size() <= key.size() + 1) continue;
    std::string value = line.substr(key.size(), line.size() - key.size() - 1);
    if (value.starts_with("$HOME/")) return home / value.substr(6);
    if (value.starts_with("/")) return std::filesystem::path(value);
  }
  return std::nullopt;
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

std::filesystem::path instances_dir() { return data_dir() / "instances"; }
std::filesystem::path versions_dir() { return data_dir() / "versions"; }
std::filesystem::path libraries_dir() { return data_dir() / "libraries"; }
std::filesystem::path assets_dir() { return data_dir() / "assets"; }
std::filesystem::path runtime_dir() { return data_dir() / "runtime"; }
std::filesystem::path cache_dir() { return data_dir() / "cache"; }
std::filesystem::path skins_dir() { return data_dir() / "skins"; }

Result<std::filesystem::path> instance_dir(std::string_view id) {
  if (auto ok = check_name(id); !ok) return std::unexpected(ok.error());
  return instances_dir() / std::string(id);
}

std::filesystem::path downloads_dir() {
  auto home = env_path("HOME").value_or(std::filesystem::path("."));
  return user_download_dir(home).value_or(home / "Downloads");
}

void reset_paths_for_tests() {
  std::lock_guard lock(data_dir_lock);
  data_dir_value.reset();
}

}  // namespace cv::base
