/*
 * Swaps the platform's trash and opener hooks for recording ones while an object lives; the
 * destructors put back whatever the setters returned. The hooks capture this and write to the same
 * lists the accessors copy, so both sides take the mutex.
 */
#include "support/desktop_fakes.hpp"

#include <algorithm>

namespace cv::test {

namespace fs = std::filesystem;

FakeTrash::FakeTrash(fs::path bin) : bin_(std::move(bin)) {
  fs::create_directories(bin_);
  previous_ = platform::set_trash([this](const fs::path& path) {
    std::lock_guard lock(mutex_);
    if (std::ranges::find(refused_, path) != refused_.end()) return kRefusedCode;
    std::error_code ec;
    // The name in the bin is the count of items trashed so far, so equal file names never collide:
    // the first item becomes 0, the second 1. A failed rename records nothing, which keeps
    // in_bin(n) in step with trashed()[n].
    fs::rename(path, bin_ / std::to_string(trashed_.size()), ec);
    if (ec) return ec.value();
    trashed_.push_back(path);
    return 0;
  });
}

FakeTrash::~FakeTrash() { platform::set_trash(std::move(previous_)); }

void FakeTrash::refuse(fs::path path) {
  std::lock_guard lock(mutex_);
  refused_.push_back(std::move(path));
}

std::vector<fs::path> FakeTrash::trashed() const {
  std::lock_guard lock(mutex_);
  return trashed_;
}

fs::path FakeTrash::in_bin(std::size_t n) const { return bin_ / std::to_string(n); }

FakeOpener::FakeOpener() {
  previous_ = platform::set_opener(platform::Opener{
      [this](const std::string& target) -> Result<> {
        std::lock_guard lock(mutex_);
        opened_.push_back(target);
        return {};
      },
      [this](const fs::path& file) {
        std::lock_guard lock(mutex_);
        revealed_.push_back(file);
      }});
}

FakeOpener::~FakeOpener() { platform::set_opener(std::move(previous_)); }

std::vector<std::string> FakeOpener::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

std::vector<fs::path> FakeOpener::revealed() const {
  std::lock_guard lock(mutex_);
  return revealed_;
}

}  // namespace cv::test
