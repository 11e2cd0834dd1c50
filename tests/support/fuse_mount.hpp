#pragma once
// A FUSE file system under a test's own folder: a bindfs mount of a fresh
// folder onto it, unmounted (and the fresh folder removed) when the object
// goes. bindfs, like ntfs-3g, NFS, CIFS and eCryptfs, answers EINVAL to
// renameat2's RENAME_NOREPLACE and RENAME_EXCHANGE while rename, link and
// O_EXCL work, so code that moves files meets such a disk for real.
//
// Needs bindfs, /dev/fuse and the right to mount (root, or fusermount); a
// test that cannot mount says so with CV_NEED_MOUNT (support/need_mount.hpp).
#include <filesystem>
#include <string>

#include "support/need_mount.hpp"

namespace cv::test {

class FuseMount {
 public:
  // Mounts over at, which must be an empty folder (FUSE 2 mounts over no
  // other). why() says why when it could not.
  explicit FuseMount(const std::filesystem::path& at);
  ~FuseMount();
  FuseMount(const FuseMount&) = delete;
  FuseMount& operator=(const FuseMount&) = delete;

  bool mounted() const { return failure_.empty(); }
  const std::string& why() const { return failure_; }

 private:
  std::filesystem::path at_;
  std::filesystem::path disk_;  // the folder whose files the mount shows
  std::string failure_;
};

}  // namespace cv::test
