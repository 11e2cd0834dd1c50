#pragma once
// The one way events leave the backend. The transport in use (the window, the
// loopback test host, a unit test) installs the sink; emitting never fails.
// Thread-safe: a replaceable facility, called under its shared hold.
#include <functional>
#include <string_view>

#include "main/json_records.hpp"

namespace cv {

using EventSink = std::function<void(std::string_view event, const ordered_json& payload)>;

// Installs the sink and returns the previous one (empty when none).
EventSink set_event_sink(EventSink sink);

// Sends one event; without a sink, or when the sink throws, nothing happens.
void emit(std::string_view event, const ordered_json& payload);

}  // namespace cv
