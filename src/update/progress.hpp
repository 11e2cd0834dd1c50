#pragma once
// The "update" events of one installer download: {done, total, version},
// members in the byte order of their names. Sent through cv::emit from the
// downloading thread; no locks of its own.
#include <cstdint>
#include <string>

#include "update/updater.hpp"

namespace cv::update {

void emit_update(const std::string& version, std::uint64_t done, std::uint64_t total);

// Counts received bytes and sends one event each time the whole percentage
// of an announced size changes; nothing when no size was announced.
PieceCounter update_progress(std::string version);

}  // namespace cv::update
