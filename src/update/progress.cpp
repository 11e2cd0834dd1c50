/*
 * Builds the "update" event and a callback that turns the pieces of a download into such events.
 */
#include "update/progress.hpp"

#include <memory>

#include "base/events.hpp"

namespace cv::update {

void emit_update(const std::string& version, std::uint64_t done, std::uint64_t total) {
  ordered_json event = ordered_json::object();
  event["done"] = done;
  event["total"] = total;
  event["version"] = version;
  emit("update", event);
}

PieceCounter update_progress(std::string version) {
  struct Counters {
    std::uint64_t received = 0;
    std::uint64_t last_percent = 0;
  };
  // Copies of the returned callback share these counters, so a copy goes on from the same totals.
  auto counters = std::make_shared<Counters>();
  return [counters, version = std::move(version)](std::size_t piece,
                                                  std::optional<std::uint64_t> total) {
    counters->received += piece;
    if (!total) return;
    // An announced size of 0 would otherwise divide by zero.
    auto divisor = *total == 0 ? 1 : *total;
    // 128 bits: received * 100 must not wrap for any 64-bit size.
    auto percent = static_cast<std::uint64_t>(
        static_cast<unsigned __int128>(counters->received) * 100 / divisor);
    // Of 1000 bytes, the first 9 are still 0 percent, the starting value, and send nothing; the
    // tenth sends the first event.
    if (percent == counters->last_percent) return;
    counters->last_percent = percent;
    emit_update(version, counters->received, *total);
  };
}

}  // namespace cv::update
