#include "base/json_records.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/text.hpp"

namespace cv::inline base {

namespace {

// Builds the document from the parser's events. Nesting deeper than
// kMaxJsonDepth stops the parse before the level is built: copying, printing
// or comparing a deeper tree recurses once per level and overflows the stack.
// Keys live in the object being built (a std::map), so a repeated key is
// found there in log time, not by rescanning the parent.
class Builder {
 public:
  Builder(bool note_duplicates, const RepeatedKeyRule* allowed = nullptr,
          std::size_t max_depth = kMaxJsonDepth)
      : note_duplicates_(note_duplicates), allowed_(allowed), max_depth_(max_depth) {}

  json root;
  std::string error;                      // the parser's text or the depth refusal
  std::optional<std::string> duplicate;  // the first key given twice, as quoted

  bool null() { return add(nullptr); }
  bool boolean(bool v) { return add(v); }
  bool number_integer(json::number_integer_t v) { return add(v); }
  bool number_unsigned(json::number_unsigned_t v) { return add(v); }
  bool number_float(json::number_float_t v, const json::string_t&) { return add(v); }
  bool string(json::string_t& v) { return add(std::move(v)); }
  bool binary(json::binary_t& v) { return add(json::binary(std::move(v))); }
  bool start_object(std::size_t) {
    ++objects_open_;
    return open(json::object());
  }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_object() {
    --objects_open_;
    return close();
  }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string& last_read, const json::exception& e) {
    error = e.what();
    // The text quotes the token it stopped at, which may be a whole long string.
    if (auto at = error.rfind(last_read); at != std::string::npos && !last_read.empty())
      error.replace(at, last_read.size(), excerpt(last_read));
    return false;
  }

  bool key(json::string_t& name) {
    auto& members = open_.back()->get_ref<json::object_t&>();
    // try_emplace leaves the name alone when the key is already there.
    auto [at, fresh] = members.try_emplace(std::move(name));
    // Like the library's own reader, a later value replaces an earlier one.
    bool may_repeat = allowed_ && *allowed_ && (*allowed_)(objects_open_, name);
    if (!fresh && note_duplicates_ && !duplicate && !may_repeat) duplicate = excerpt(name);
    slot_ = &at->second;
    return true;
  }

 private:
  bool allowed(const std::string& name) const {
    if (!allowed_ || !*allowed_) return false;
    std::size_t objects = 0;
    for (const json* open : open_) objects += open->is_object() ? 1 : 0;
    return (*allowed_)(objects, name);
  }
  json* place(json value) {
    if (open_.empty()) {
      root = std::move(value);
      return &root;
    }
    if (auto* items = open_.back()->get_ptr<json::array_t*>()) {
      items->push_back(std::move(value));
      return &items->back();
    }
    *slot_ = std::move(value);
    return slot_;
  }
  bool add(json value) {
    place(std::move(value));
    return true;
  }
  bool open(json container) {
    if (open_.size() == max_depth_) {
      error = "JSON nested deeper than " + std::to_string(max_depth_) + " levels";
      return false;
    }
    open_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  bool note_duplicates_;
  const RepeatedKeyRule* allowed_;  // repeated keys that may stand, the later member winning
  std::size_t max_depth_;
  std::size_t objects_open_ = 0;  // objects around the next key, for allowed_
  std::vector<json*> open_;  // the arrays and objects not yet closed, outermost first
  json* slot_ = nullptr;     // where the value after the last key goes
};

Result<json> parse_bounded(std::string_view text, bool refuse_duplicates,
                           const RepeatedKeyRule* allowed = nullptr,
                           std::size_t max_depth = kMaxJsonDepth) {
  Builder builder(refuse_duplicates, allowed, max_depth);
  if (!json::sax_parse(text.begin(), text.end(), &builder)) return fail(std::move(builder.error));
  // A syntax fault further on outranks a repeated key, as the whole text is read first.
  if (builder.duplicate) return fail("duplicate field `" + *builder.duplicate + "`");
  return std::move(builder.root);
}

}  // namespace

Result<json> parse_strict(std::string_view text) { return parse_strict_allowing(text, nullptr); }

Result<json> parse_strict_allowing(std::string_view text, const RepeatedKeyRule& allowed) {
  if (text.starts_with("\xEF\xBB\xBF")) return fail("a byte-order mark is not JSON");
  return parse_bounded(text, true, &allowed);
}

std::optional<json> parse_json_bounded(std::string_view text, int max_depth) {
  auto value = parse_bounded(text, false, nullptr, static_cast<std::size_t>(std::max(max_depth, 0)));
  if (!value) return std::nullopt;
  return std::move(*value);
}

Result<json> parse_json(std::string_view text) { return parse_bounded(text, false); }

std::string to_pretty(const ordered_json& value) {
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
      return "string " + json(excerpt(value.get_ref<const std::string&>()))
                             .dump(-1, ' ', false, json::error_handler_t::replace);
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
}  // namespace cv::base
