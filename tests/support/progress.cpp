/*
 * Keeps the payloads of progress events in order of arrival, sharing one lock between the sink and
 * the readers.
 */
#include "support/progress.hpp"

#include <utility>

namespace cv::test {

ProgressRecorder::ProgressRecorder() {
  previous_ = set_event_sink([this](std::string_view event, const ordered_json& payload) {
    if (event != "progress") return;
    std::lock_guard guard(lock_);
    payloads_.push_back(payload);
  });
}

ProgressRecorder::~ProgressRecorder() { set_event_sink(std::move(previous_)); }

std::vector<ordered_json> ProgressRecorder::all() const {
  std::lock_guard guard(lock_);
  return payloads_;
}

std::vector<ordered_json> ProgressRecorder::take() {
  std::lock_guard guard(lock_);
  // Hands over the list and empties it under one lock, so no payload is lost or returned twice.
  return std::exchange(payloads_, {});
}

}  // namespace cv::test
