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

#include "base/result.hpp"

namespace cv::inline base {

// What a link as the path's last component does: followed, or refused.
enum class FinalLink { follow, refuse };

inline constexpr std::uint64_t kNoSizeCap = std::numeric_limits<std::uint64_t>::max();

// An open regular file, closed with the value.
class RegularFile {
 public:
  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&& other) noexcept;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  ~RegularFile();

  int fd() const { return fd_; }
  std::uint64_t size() const { return size_; }  // when it was opened
  // Hands the descriptor to a reader that closes it itself.
  int release();

 private:
  friend Result<RegularFile> open_regular_file(const std::filesystem::path&, FinalLink);
  RegularFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

  int fd_;
  std::uint64_t size_;
};

// Failures: the system's text ("No such file or directory (os error 2)"; a
// refused link: "Too many levels of symbolic links (os error 40)"), or "Not a
// regular file" for a folder, FIFO, device or socket.
Result<RegularFile> open_regular_file(const std::filesystem::path& path,
                                      FinalLink link = FinalLink::follow);

// The whole file; nothing when it does not open as above, a read fails, or it
// holds more than limit bytes.
std::optional<std::string> read_regular_file(const std::filesystem::path& path,
                                             std::uint64_t limit,
                                             FinalLink link = FinalLink::follow);

}  // namespace cv::base
