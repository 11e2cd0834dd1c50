#include "main/events.hpp"

#include "base/replaceable.hpp"

namespace cv {
namespace {
Replaceable<EventSink>& sink_slot() {
  static Replaceable<EventSink> slot;
  return slot;
}
}  // namespace

EventSink set_event_sink(EventSink sink) { return sink_slot().replace(std::move(sink)); }

void emit(std::string_view event, const ordered_json& payload) {
  sink_slot().with([&](const EventSink& sink) {
    if (!sink) return;
    try {
      sink(event, payload);
    } catch (...) {
      // A transport that cannot deliver never stops the job that reported.
    }
  });
}

}  // namespace cv
