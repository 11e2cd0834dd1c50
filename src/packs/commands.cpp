/*
 * Passes a catalogue install through to install_catalogue_modpack and turns its result into JSON;
 * a failure keeps the text it came with.
 */
#include "packs/commands.hpp"

#include "packs/install.hpp"

namespace cv::packs {

Result<ordered_json> install_modpack(const std::string& source, const std::string& project,
                                     const std::string& title) {
  auto installed = install_catalogue_modpack(source, project, title);
  if (!installed) return std::unexpected(installed.error());
  return pack_install_result_to_json(*installed);
}

}  // namespace cv::packs
