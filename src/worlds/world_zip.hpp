#pragma once
// Writing one world folder as a zip archive (libarchive's zip writer): a
// stored entry for each folder just before its contents, every regular file
// deflated at level 3 and streamed, no times (the format's earliest date),
// ZIP64 only for an entry or archive that needs it. The top "session.lock"
// and set-aside mark (kSetAsideMark), links, FIFOs, devices and files that
// cannot be opened are left out; no link is followed. An item listed and gone
// before it is read fails the archive.
// Blocking file work on the calling thread; no locks.
#include <filesystem>

#include "base/result.hpp"

namespace cv::worlds {

// Writes the archive of world's contents to fd (left open).
// Failures: the archive writer's or the system's text, "{entry} was moved or
// deleted during the backup".
Result<> write_world_zip(int fd, const std::filesystem::path& world);

}  // namespace cv::worlds
