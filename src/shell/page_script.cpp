/*
 * Builds the scripts as text by pasting JSON dumps into JavaScript, where each dump stands as a
 * literal argument of a call.
 */
#include "shell/page_script.hpp"

#include <random>

#include "shell/assets.hpp"

namespace cv::shell {
namespace {

// The replace handler matters: by default dump throws on text that is not UTF-8.
std::string literal(const ordered_json& value) {
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace

std::string bridge_script(const BridgeTransport& transport) {
  auto file = find_asset("/page-bridge.js");
  if (!file) return {};
  // The file is one function expression; the call goes on a line of its own.
  return file->bytes + "\n(" + literal(record_to_json(transport)) + ");\n";
}

std::string make_frame_key() {
  std::random_device source;
  std::uniform_int_distribution<int> digit(0, 15);
  std::string key(32, '0');
  for (auto& c : key) c = "0123456789abcdef"[digit(source)];
  return key;
}

std::string event_script(std::string_view event, const ordered_json& payload) {
  // The leading test makes the script do nothing in a page that has no bridge object.
  return "window.__CORVANE__ && window.__CORVANE__." + std::string(kDeliverEvent) + "(" +
         literal(ordered_json(std::string(event))) + ", " + literal(payload) + ");";
}

}  // namespace cv::shell
