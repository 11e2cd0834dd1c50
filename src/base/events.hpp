#pragma once
// The one way events leave the backend. The transport in use (the window, the
// loopback test host, a unit test) installs the sink; emitting never fails.
// Thread-safe: a replaceable facility, called under its shared hold.
#include <cstdint>
#include <functional>
#include <string_view>

#include "base/json_records.hpp"

namespace cv::inline base {

using EventSink = std::function<void(std::string_view event, const ordered_json& payload)>;

// Installs the sink and returns the previous one (empty when none).
EventSink set_event_sink(EventSink sink);

// Sends one event; without a sink, or when the sink throws, nothing happens.
void emit(std::string_view event, const ordered_json& payload);

// Sends "progress" {done, id, stage, total}; never fails.
void emit_progress(std::string_view id, std::string_view stage, std::uint64_t done,
                   std::uint64_t total);

}  // namespace cv::base
