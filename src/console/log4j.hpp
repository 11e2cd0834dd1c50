#pragma once
// Turning a game's output lines into console lines: plain lines pass, the
// log4j XML events the game's logging configuration asks for (spread over
// several lines, text in CDATA) become one readable line plus their message
// and throwable lines. Pure apart from the console clock; any thread.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cv::console {

// An event still open after this many bytes is given up and released as plain lines.
inline constexpr std::size_t kMaxPendingEvent = 200'000;

// The value of the first ` name="..."` in the event text; XML entities stay as written.
std::optional<std::string> log4j_attribute(std::string_view event, std::string_view name);

// The first CDATA section after the tag "<name>", wherever it lies.
std::optional<std::string> log4j_element_text(std::string_view event, std::string_view name);

// Lines of a message or throwable: split at line feeds, a carriage return
// before one dropped, no extra line for a line feed at the very end.
std::vector<std::string> split_message_lines(std::string_view text);

// The console lines of one complete event, stamped with time.
std::vector<std::string> event_lines(std::string_view event, std::string_view time);

// The state of one output stream between lines: the event being collected.
struct LineAssembly {
  std::optional<std::string> pending;
};

// Takes one output line (already without its line ending) and answers the
// console lines it completes, in order; events are stamped with the console clock.
std::vector<std::string> take_output_line(LineAssembly& state, std::string line);

}  // namespace cv::console
