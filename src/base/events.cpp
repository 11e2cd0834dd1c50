#include "base/events.hpp"

#include "base/replaceable.hpp"

namespace cv::inline base {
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

void emit_progress(std::string_view id, std::string_view stage, std::uint64_t done,
                   std::uint64_t total) {
  // The payload is a map on the wire: members in the byte order of their names.
  ordered_json payload = ordered_json::object();
  payload["done"] = done;
  payload["id"] = std::string(id);
  payload["stage"] = std::string(stage);
  payload["total"] = total;
  emit("progress", payload);
}

}  // namespace cv::base
