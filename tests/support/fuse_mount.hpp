#pragma once
// A FUSE file system under a test's own folder: a bindfs mount of a fresh
// folder onto it, unmounted (and the fresh folder removed) when the object
// goes. bindfs, like ntfs-3g, NFS, CIFS and eCryptfs, answers EINVAL to
// renameat2's RENAME_NOREPLACE and RENAME_EXCHANGE while rename, link and
// O_EXCL work, so code that moves files meets such a disk for real.
//
// Needs bindfs, /dev/fuse and the right to mount (root, or fusermount).
#include <filesystem>
#include <string>

namespace cv::test {

class FuseMount {
 public:
  // Mounts over at, which must be an empty folder (FUSE 2 mounts over no
  // other). failure() says why when it could not.
  explicit FuseMount(const std::filesystem::path& at);
  ~FuseMount();
  FuseMount(const FuseMount&) = delete;
  FuseMount& operator=(const FuseMount&) = delete;

  bool mounted() const { return failure_.empty(); }
  const std::string& failure() const { return failure_; }

 private:
  std::filesystem::path at_;
  std::filesystem::path disk_;  // the folder whose files the mount shows
  std::string failure_;
};

// Whether this run is the CI's, which has /dev/fuse and root: there a FUSE
// test that cannot mount fails instead of skipping.
bool running_in_ci();

}  // namespace cv::test

// In a fixture's SetUp (or a test): stops the test when mount is not
// mounted, failing in CI and skipping elsewhere, with mount's reason.
#define CV_REQUIRE_FUSE_MOUNT(mount)                               \
  do {                                                             \
    if (!(mount).mounted()) {                                      \
      if (::cv::test::running_in_ci()) {                           \
        FAIL() << "No FUSE mount: " << (mount).failure();          \
      }                                                            \
      GTEST_SKIP() << "No FUSE mount: " << (mount).failure();      \
    }                                                              \
  } while (false)
