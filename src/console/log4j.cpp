/*
 * Assembles output lines into console lines with a small state machine. While nothing is pending,
 * a line either passes through, is dropped as blank, or opens an event; later lines are then
 * joined to it with line feeds until the closing tag appears or the text grows too long. A
 * finished event is read by plain text search, not by an XML parser, and becomes a header line
 * followed by the rest of its message and its throwable. The caller keeps one state for each
 * stream, since interleaved streams would mix their events.
 */
#include "console/log4j.hpp"

#include "console/game_log.hpp"

namespace cv::console {
namespace {

constexpr std::string_view kEventStart = "<log4j:Event";
constexpr std::string_view kEventEnd = "</log4j:Event>";

// The range from tab to carriage return also takes in line feed, vertical tab and form feed.
bool is_blank_char(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool is_blank(std::string_view text) {
  for (char c : text)
    if (!is_blank_char(c)) return false;
  return true;
}

bool starts_event(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && is_blank_char(line[at])) ++at;
  return line.substr(at).starts_with(kEventStart);
}

// Every line of the text, blank ones included, as the game wrote them.
std::vector<std::string> raw_lines(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (auto at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', start)) {
    out.emplace_back(text.substr(start, at - start));
    start = at + 1;
  }
  // What follows the last line feed is kept even when empty, so joining and splitting give back
  // exactly the lines that were collected.
  out.emplace_back(text.substr(start));
  return out;
}

}  // namespace

std::optional<std::string> log4j_attribute(std::string_view event, std::string_view name) {
  // The leading space keeps a search for level from matching inside a longer name such as
  // loglevel.
  std::string pattern = " " + std::string(name) + "=\"";
  auto at = event.find(pattern);
  if (at == std::string_view::npos) return std::nullopt;
  auto start = at + pattern.size();
  auto end = event.find('"', start);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(event.substr(start, end - start));
}

std::optional<std::string> log4j_element_text(std::string_view event, std::string_view name) {
  std::string tag = "<" + std::string(name) + ">";
  auto at = event.find(tag);
  if (at == std::string_view::npos) return std::nullopt;
  constexpr std::string_view open = "<![CDATA[", close = "]]>";
  auto start = event.find(open, at + tag.size());
  if (start == std::string_view::npos) return std::nullopt;
  start += open.size();
  auto end = event.find(close, start);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(event.substr(start, end - start));
}

std::vector<std::string> split_message_lines(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (auto at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', start)) {
    auto piece = text.substr(start, at - start);
    if (piece.ends_with('\r')) piece.remove_suffix(1);
    out.emplace_back(piece);
    start = at + 1;
  }
  // Text "a\n" ends with start equal to its size and adds nothing, while empty text still yields
  // one empty line, so the result has at least one element.
  if (start < text.size() || out.empty()) out.emplace_back(text.substr(start));
  return out;
}

// With time 12:00:00, level WARN, thread main and message "a\nb", this gives "[12:00:00]
// [main/WARN]: a" and then "b". A missing level or thread falls back to INFO or main.
std::vector<std::string> event_lines(std::string_view event, std::string_view time) {
  auto level = log4j_attribute(event, "level").value_or("INFO");
  auto thread = log4j_attribute(event, "thread").value_or("main");
  auto message = split_message_lines(log4j_element_text(event, "log4j:Message").value_or(""));
  std::vector<std::string> out;
  // message[0] exists even without a message, because split_message_lines never answers an empty
  // list.
  out.push_back("[" + std::string(time) + "] [" + thread + "/" + level + "]: " + message[0]);
  out.insert(out.end(), message.begin() + 1, message.end());
  if (auto thrown = log4j_element_text(event, "log4j:Throwable")) {
    for (auto& line : split_message_lines(*thrown))
      if (!is_blank(line)) out.push_back(std::move(line));
  }
  return out;
}

std::vector<std::string> take_output_line(LineAssembly& state, std::string line) {
  std::size_t search_from = 0;
  if (!state.pending) {
    if (!starts_event(line)) {
      if (is_blank(line)) return {};
      return {std::move(line)};
    }
    state.pending = std::move(line);
  } else {
    // The text before was searched already, and the closing tag holds no line feed.
    search_from = state.pending->size();
    state.pending->push_back('\n');
    state.pending->append(line);
  }
  std::string& text = *state.pending;
  // The closing tag is looked for before the size limit is applied, so an event completed by the
  // very line that passes the limit is still formatted. An event that opens and closes on one line
  // also ends here.
  if (text.find(kEventEnd, search_from) != std::string::npos) {
    auto out = event_lines(text, console_time());
    state.pending.reset();
    return out;
  }
  if (text.size() > kMaxPendingEvent) {
    auto out = raw_lines(text);
    state.pending.reset();
    return out;
  }
  return {};
}

}  // namespace cv::console
