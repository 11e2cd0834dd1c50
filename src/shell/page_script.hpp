#pragma once
// The page's bridge script (ui/page-bridge.js, carried in the asset table) as
// one transport injects it, and the script that hands the page one event.
// Pure text, display-free: the window and the loopback test host both use it.
#include <optional>
#include <string>
#include <string_view>

#include "base/json_records.hpp"

namespace cv::shell {

// What differs between the transports; the script's comment says what each
// field means.
struct BridgeTransport {
  std::string calls;
  std::string frame_key;
  std::optional<std::string> events;
  bool shell = false;
  std::string version;
};

// The bridge file called with the transport: ready to run before the page's
// own scripts. Empty when the file is missing from the asset table.
std::string bridge_script(const BridgeTransport& transport);

// A fresh random key for one transport's main frame: 32 hex digits.
std::string make_frame_key();

// Name of the function of the global object that receives events.
inline constexpr std::string_view kDeliverEvent = "__deliver";

// The script that hands one event to the page's listeners: the name and the
// payload as JSON literals (text that is not UTF-8 is replaced, never thrown).
std::string event_script(std::string_view event, const ordered_json& payload);

}  // namespace cv::shell

CV_RECORD(cv::shell::BridgeTransport, calls, frame_key, events, shell, version)
