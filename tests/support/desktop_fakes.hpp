#pragma once
// Stand-ins for the desktop while a test runs: a Trash that moves what it is
// given into a folder of its own and records it (and can refuse one path),
// and an opener that records what would have been opened or shown.
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/opener.hpp"
#include "platform/trash.hpp"

namespace cv::test {

class FakeTrash {
 public:
  // Items go to bin, which is made first.
  explicit FakeTrash(std::filesystem::path bin);
  ~FakeTrash();
  FakeTrash(const FakeTrash&) = delete;
  FakeTrash& operator=(const FakeTrash&) = delete;

  // That path stays where it is and the Trash answers kRefusedCode.
  void refuse(std::filesystem::path path);
  static constexpr int kRefusedCode = 5;

  std::vector<std::filesystem::path> trashed() const;  // in the order they went
  // Where the n-th trashed item now lies.
  std::filesystem::path in_bin(std::size_t n) const;

 private:
  std::filesystem::path bin_;
  std::vector<std::filesystem::path> refused_;
  std::vector<std::filesystem::path> trashed_;
  mutable std::mutex mutex_;
  platform::TrashFn previous_;
};

class FakeOpener {
 public:
  FakeOpener();
  ~FakeOpener();
  FakeOpener(const FakeOpener&) = delete;
  FakeOpener& operator=(const FakeOpener&) = delete;

  std::vector<std::string> opened() const;
  std::vector<std::filesystem::path> revealed() const;

 private:
  std::vector<std::string> opened_;
  std::vector<std::filesystem::path> revealed_;
  mutable std::mutex mutex_;
  platform::Opener previous_;
};

}  // namespace cv::test
