#pragma once
// A small tmpfs of a test's own, mounted on one of its folders: a disk that
// fills up, or one made read-only, for real faults of the machine. Needs root
// (CI runs as root). Unmounted when the object goes, so declare it after the
// TempEnv whose folder it covers.
//
// A test that cannot mount says so with CV_NEED_MOUNT (support/need_mount.hpp).
#include <cstdint>
#include <filesystem>
#include <string>

#include "support/need_mount.hpp"

namespace cv::test {

class SmallDisk {
 public:
  // Mounts a tmpfs of that many bytes on at (made when missing; what it held
  // is hidden until the end).
  SmallDisk(std::filesystem::path at, std::uint64_t bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return why_.empty(); }
  // Why it could not mount; empty once mounted.
  const std::string& why() const { return why_; }
  const std::filesystem::path& path() const { return at_; }

  // Writes one file that takes every block left; false when the disk did not
  // fill.
  bool fill();
  // Removes that file again.
  void make_room();
  // Remounts it read-only (true) or writable again (false); false when the
  // remount failed.
  bool set_read_only(bool read_only);

 private:
  std::filesystem::path at_;
  std::string options_;
  std::string why_;
};

}  // namespace cv::test
