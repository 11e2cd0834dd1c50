#pragma once
// Records the payload of every "progress" event while it lives, and puts the
// previous event sink back afterwards. Thread-safe: events come from workers.
#include <vector>

#include "support/events.hpp"

namespace cv::test {

class ProgressRecorder {
 public:
  std::vector<ordered_json> all() const { return events_.payloads("progress"); }
  std::vector<ordered_json> take() { return events_.take("progress"); }  // and forget them

 private:
  EventRecorder events_;
};

}  // namespace cv::test
