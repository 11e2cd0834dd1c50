#pragma once
// The one downloaded update waiting to be installed, process-wide: its record
// in memory, its installer in a private file. Each function takes the slot's
// own lock for the copy, store or take only; a replaced installer is removed
// outside it.
#include <filesystem>
#include <optional>
#include <string>

#include "update/manifest.hpp"

namespace cv::update {

struct PendingUpdate {
  UpdateRecord update;
  std::filesystem::path installer;  // the whole, verified file, alone in its folder
};

struct PendingSummary {
  std::string version;
  std::string notes;  // empty when the manifest had none
};

// The waiting update's version and notes, without touching its bytes.
std::optional<PendingSummary> pending_summary();

// Replaces whatever waits with pending; the replaced installer is discarded.
void store_pending(PendingUpdate pending);

// Takes the waiting update out; the slot is empty afterwards.
std::optional<PendingUpdate> take_pending();

// Empties the slot and removes the waiting installer: nothing of an update
// that was never installed outlives the process. Called on the way out; an
// ending that skips it (a kill) leaves what remove_stale_installers finds at
// the next start.
void discard_pending_update();

}  // namespace cv::update
