#pragma once
// Opening files that anyone could have replaced (a game folder's, a picked
// archive): the player, a mod or a modpack may put a FIFO, a device or a link
// where a file belongs. The open never waits for a writer, which a FIFO
// would make it do for good, and answers only a regular file. Blocking reads
// on the calling thread; no locks.
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "base/owned_fd.hpp"
#include "base/result.hpp"

namespace cv::inline base {

// What a link as the path's last component does: followed, or refused.
enum class FinalLink { follow, refuse };

inline constexpr std::uint64_t kNoSizeCap = std::numeric_limits<std::uint64_t>::max();

// An open regular file, closed with the value.
class RegularFile {
 public:
  int fd() const { return fd_.fd(); }
  std::uint64_t size() const { return size_; }  // when it was opened
  // Hands the descriptor to a reader that closes it itself.
  int release() { return fd_.release(); }

 private:
  friend Result<RegularFile> open_regular_file_at(int, const std::filesystem::path&, FinalLink);
  RegularFile(OwnedFd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}

  OwnedFd fd_;
  std::uint64_t size_;
};

// Failures: the system's text ("No such file or directory (os error 2)"; a
// refused link: "Too many levels of symbolic links (os error 40)"), or "Not a
// regular file" for a folder, FIFO, device or socket.
Result<RegularFile> open_regular_file(const std::filesystem::path& path,
                                      FinalLink link = FinalLink::follow);
// The same for a path relative to the folder open at folder_fd, for a walk
// that holds its folders open.
Result<RegularFile> open_regular_file_at(int folder_fd, const std::filesystem::path& path,
                                         FinalLink link = FinalLink::follow);

// The whole file; nothing when it does not open as above, a read fails, or it
// holds more than limit bytes.
std::optional<std::string> read_regular_file(const std::filesystem::path& path,
                                             std::uint64_t limit,
                                             FinalLink link = FinalLink::follow);

// The file's first limit bytes (all of it when it is shorter); nothing when it
// does not open as above or a read fails.
std::optional<std::string> read_regular_file_start(const std::filesystem::path& path,
                                                   std::uint64_t limit,
                                                   FinalLink link = FinalLink::follow);

}  // namespace cv::base
