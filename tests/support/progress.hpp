#pragma once
// Records the payload of every "progress" event while it lives, and puts the
// previous event sink back afterwards. Thread-safe: events come from workers.
#include <mutex>
#include <vector>

#include "main/events.hpp"

namespace cv::test {

class ProgressRecorder {
 public:
  ProgressRecorder();
  ~ProgressRecorder();
  ProgressRecorder(const ProgressRecorder&) = delete;
  ProgressRecorder& operator=(const ProgressRecorder&) = delete;

  std::vector<ordered_json> all() const;
  std::vector<ordered_json> take();  // and forget them

 private:
  mutable std::mutex lock_;
  std::vector<ordered_json> payloads_;
  EventSink previous_;
};

}  // namespace cv::test
