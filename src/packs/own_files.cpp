#include "packs/own_files.hpp"

#include "base/state_files.hpp"
#include "content/kinds.hpp"
#include "worlds/restore.hpp"

namespace cv::packs {

bool is_launcher_file(std::string_view name) {
  return content::is_waiting_download(name) || name == worlds::kSetAsideMark ||
         is_state_temporary(name);
}

}  // namespace cv::packs
