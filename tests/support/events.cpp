/*
 * Takes the place of the event sink and keeps a copy of each event's name and payload, under one
 * lock shared with the readers. Callers get copies, so they can go through them while workers send
 * more.
 */
#include "support/events.hpp"

#include <utility>

namespace cv::test {

EventRecorder::EventRecorder() {
  previous_ = set_event_sink([this](std::string_view name, const ordered_json& payload) {
    std::lock_guard guard(lock_);
    events_.push_back({std::string(name), payload});
  });
}

EventRecorder::~EventRecorder() { set_event_sink(std::move(previous_)); }

std::vector<EventRecorder::Event> EventRecorder::all() const {
  std::lock_guard guard(lock_);
  return events_;
}

std::vector<ordered_json> EventRecorder::payloads(std::string_view name) const {
  std::lock_guard guard(lock_);
  std::vector<ordered_json> out;
  for (const auto& event : events_)
    if (event.name == name) out.push_back(event.payload);
  return out;
}

std::vector<ordered_json> EventRecorder::take(std::string_view name) {
  std::lock_guard guard(lock_);
  std::vector<ordered_json> out;
  // Collecting and erasing share one hold of the lock, so an event arriving meanwhile waits for
  // the next take.
  std::erase_if(events_, [&](Event& event) {
    if (event.name != name) return false;
    out.push_back(std::move(event.payload));
    return true;
  });
  return out;
}

void EventRecorder::clear() {
  std::lock_guard guard(lock_);
  events_.clear();
}

}  // namespace cv::test
