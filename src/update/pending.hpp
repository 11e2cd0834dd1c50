#pragma once
// The one downloaded update waiting to be installed, process-wide, in memory.
// Each function takes the slot's own lock for the copy, store or take only.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "update/manifest.hpp"

namespace cv::update {

struct PendingUpdate {
  UpdateRecord update;
  std::vector<std::uint8_t> installer;  // the whole, verified file
};

struct PendingSummary {
  std::string version;
  std::string notes;  // empty when the manifest had none
};

// The waiting update's version and notes, without touching its bytes.
std::optional<PendingSummary> pending_summary();

// Replaces whatever waits with pending.
void store_pending(PendingUpdate pending);

// Takes the waiting update out; the slot is empty afterwards.
std::optional<PendingUpdate> take_pending();

}  // namespace cv::update
