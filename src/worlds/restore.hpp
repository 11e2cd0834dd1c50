#pragma once
// Putting a world back from one of its backups. The world as it is is backed
// up first ("restore"), the archive is unpacked beside it into
// "<world>.restoring" and swapped in whole, so a failure at any step leaves
// the world as it was. An archive is weighed before anything is written, and
// no entry unpacks past its stated size. Blocking file work on the calling
// thread; no locks.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/result.hpp"

namespace cv::worlds {

// Removes from a "saves" folder the folders of restores killed while
// unpacking. Call at start, before any command runs.
void remove_unfinished_restores(const std::filesystem::path& saves);

// "Couldn't replace the world (is it open somewhere?): {}"
std::string replace_world_error(std::string_view system_text);

}  // namespace cv::worlds
