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

}  // namespace cv::update
