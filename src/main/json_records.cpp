/*
 * Reads JSON text under rules stricter than the library's own, writes it back out and words type
 * errors. Both readers hook into json::parse through its callback: parse_strict lets the parse run
 * to its end and then refuses a repeated key, while parse_json_bounded discards containers beyond
 * a depth. The writers substitute bad UTF-8 rather than throw. The detail functions build messages
 * that name the value found and the one expected.
 */
#include "main/json_records.hpp"

#include <set>

namespace cv {

Result<json> parse_strict(std::string_view text) { return parse_strict(text, nullptr); }

Result<json> parse_strict(std::string_view text, const RepeatedKeyRule& allowed) {
  // The library skips a leading byte-order mark silently, so it has to be refused before parsing.
  if (text.starts_with("\xEF\xBB\xBF")) return fail("a byte-order mark is not JSON");
  // The parser callback sees every key; a stack of key sets, one per open
  // object, finds a key given twice.
  std::vector<std::set<std::string>> open_objects;
  bool duplicate = false;
  std::string duplicate_key;
  auto watch = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case json::parse_event_t::key:
        // insert().second is false for a key already in the innermost open object. The rule gets
        // the nesting level counted from 1: in {"a":{"b":1,"b":2}} it is asked about level 2 and
        // "b". Only the first refused key is kept for the message.
        if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second &&
            !duplicate && !(allowed && allowed(open_objects.size(), parsed.get<std::string>()))) {
          duplicate = true;
          duplicate_key = parsed.get<std::string>();
        }
        break;
      default:
        break;
    }
    return true;
  };
  try {
    json value = json::parse(text.begin(), text.end(), watch, true, false);
    // Checked after the parse, so a syntax error anywhere in the text is reported in preference to
    // a repeated key.
    if (duplicate) return fail("duplicate field `" + duplicate_key + "`");
    return value;
  } catch (const json::exception& e) {
    return fail(e.what());
  }
}

std::optional<json> parse_json_bounded(std::string_view text, int max_depth) {
  bool too_deep = false;
  json::parser_callback_t bound = [&](int depth, json::parse_event_t event, json&) {
    // The library counts the outermost container as depth 0, so max_depth 1 accepts [1] and
    // refuses [[1]], and 0 leaves only scalars.
    if ((event == json::parse_event_t::object_start ||
         event == json::parse_event_t::array_start) &&
        depth >= max_depth) {
      too_deep = true;
      return false;
    }
    return !too_deep;
  };
  auto value = json::parse(text.begin(), text.end(), bound, false);
  // The flag is needed beside is_discarded(): the library turns an outermost value dropped by the
  // callback into null, which would pass for a real null.
  if (too_deep || value.is_discarded()) return std::nullopt;
  return value;
}

std::string to_pretty(const ordered_json& value) {
  // The replace handler writes U+FFFD for invalid UTF-8, where the default handler would throw.
  return value.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

std::string to_compact(const ordered_json& value) {
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

namespace detail {

std::string describe(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case json::value_t::string:
      // dump() supplies the quotes and escapes, so a text ab reads as string "ab".
      return "string " + value.dump(-1, ' ', false, json::error_handler_t::replace);
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string invalid_type(const json& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

std::string invalid_value(const json& value, std::string_view expected) {
  return "invalid value: " + describe(value) + ", expected " + std::string(expected);
}

}  // namespace detail
}  // namespace cv
