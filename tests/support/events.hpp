#pragma once
// Records every event sent while it lives, and puts the previous event sink
// back afterwards. Thread-safe: events come from workers.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/events.hpp"

namespace cv::test {

class EventRecorder {
 public:
  struct Event {
    std::string name;
    ordered_json payload;
  };

  EventRecorder();
  ~EventRecorder();
  EventRecorder(const EventRecorder&) = delete;
  EventRecorder& operator=(const EventRecorder&) = delete;

  std::vector<Event> all() const;
  // The payloads of the events called name, in the order sent.
  std::vector<ordered_json> payloads(std::string_view name) const;
  // The same, forgetting them.
  std::vector<ordered_json> take(std::string_view name);
  void clear();

 private:
  mutable std::mutex lock_;
  std::vector<Event> events_;
  EventSink previous_;
};

}  // namespace cv::test
