#include "files/commands.hpp"

#include <system_error>

#include "base/os_error.hpp"
#include "platform/opener.hpp"

namespace cv::files {

Result<std::vector<FolderEntry>> list_dir(std::string instance, std::string rel) {
  auto folder = contained_subdir(instance, rel);
  if (!folder) return std::unexpected(folder.error());
  auto entries = list_folder(*folder);
  if (!entries) return fail("That folder isn't there any more.");
  return std::move(*entries);
}

Result<> open_dir(std::string instance, std::string rel) {
  auto folder = contained_subdir(instance, rel);
  if (!folder) return std::unexpected(folder.error());
  std::error_code ec;
  // Made where the links lead, once that is known to be inside: a link to an
  // outside folder makes nothing there.
  std::filesystem::create_directories(*folder, ec);
  if (ec) return fail(os_error_text(ec));
  // The file manager not starting is not the player's problem to read about.
  (void)platform::opener().open(folder->string());
  return {};
}

}  // namespace cv::files
