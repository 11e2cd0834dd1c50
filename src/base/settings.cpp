#include "base/settings.hpp"

#include <algorithm>

#include "base/paths.hpp"
#include "base/state_files.hpp"

namespace cv::inline base {
namespace {
std::filesystem::path settings_path() { return data_dir() / "settings.json"; }
}  // namespace

Settings load_settings() {
  // Any fault in the file, even in one field, gives the whole default record.
  return read_json_file_as<Settings>(settings_path()).value_or(Settings{});
}

Result<> save_settings(Settings settings) {
  settings.memory_mb = std::clamp<std::uint32_t>(settings.memory_mb, 1024, 65536);
  return write_json_file(settings_path(), record_to_json(settings));
}

}  // namespace cv::base
