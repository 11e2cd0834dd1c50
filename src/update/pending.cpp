/*
 * Holds at most one downloaded update in a process-wide slot. Storing and taking swap the content
 * under the mutex, and whoever receives the old content, store_pending or the caller of
 * take_pending, then owns its installer file and has to discard or use it.
 */
#include "update/pending.hpp"

#include <mutex>

#include "update/updater.hpp"

namespace cv::update {
namespace {

struct Slot {
  std::mutex lock;
  std::optional<PendingUpdate> content;
  // An ending that runs static destructors takes the installer away too.
  ~Slot() {
    if (content) discard_installer(content->installer);
  }
};

// Built on first use, which C++ makes thread-safe, and destroyed with the other statics on a
// normal exit.
Slot& slot() {
  static Slot instance;
  return instance;
}

}  // namespace

std::optional<PendingSummary> pending_summary() {
  std::lock_guard guard(slot().lock);
  const auto& content = slot().content;
  if (!content) return std::nullopt;
  return PendingSummary{content->update.version, content->update.notes.value_or("")};
}

void store_pending(PendingUpdate pending) {
  std::optional<PendingUpdate> previous;
  {
    std::lock_guard guard(slot().lock);
    previous = std::exchange(slot().content, std::move(pending));
  }
  if (previous) discard_installer(previous->installer);
}

std::optional<PendingUpdate> take_pending() {
  std::lock_guard guard(slot().lock);
  return std::exchange(slot().content, std::nullopt);
}

void discard_pending_update() {
  if (auto pending = take_pending()) discard_installer(pending->installer);
}

}  // namespace cv::update
