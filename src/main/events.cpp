#include "main/events.hpp"

#include <mutex>
#include <shared_mutex>

namespace cv {
namespace {
std::shared_mutex sink_lock;
EventSink& current_sink() {
  static EventSink sink;
  return sink;
}
}  // namespace

EventSink set_event_sink(EventSink sink) {
  std::unique_lock lock(sink_lock);
  std::swap(current_sink(), sink);
  return sink;
}

void emit(std::string_view event, const ordered_json& payload) {
  std::shared_lock lock(sink_lock);
  auto& sink = current_sink();
  if (!sink) return;
  try {
    sink(event, payload);
  } catch (...) {
    // A transport that cannot deliver never stops the job that reported.
  }
}

}  // namespace cv
