#include "base/json_records.hpp"

#include <algorithm>
#include <optional>
#include <type_traits>
#include <vector>

#include "base/text.hpp"

namespace cv::inline base {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The library's "[json.exception.parse_error.101] parse error at line 2,
// column 10: syntax error while parsing value - ..." as the players read it:
// the description, then " at line 2 column 10".
std::string parse_failure_text(const std::string& library_text) {
  constexpr std::string_view kHead = "parse error";
  constexpr std::string_view kLine = " at line ";
  constexpr std::string_view kColumn = ", column ";
  auto head = library_text.find(kHead);
  if (head == std::string::npos) return library_text;
  auto colon = library_text.find(": ", head);
  if (colon == std::string::npos) return library_text;
  std::string description = library_text.substr(colon + 2);
  std::string_view where(library_text.data() + head + kHead.size(), colon - head - kHead.size());
  if (!where.starts_with(kLine)) return description;
  where.remove_prefix(kLine.size());
  auto comma = where.find(kColumn);
  if (comma == std::string_view::npos) return description;
  return description + " at line " + std::string(where.substr(0, comma)) + " column " +
         std::string(where.substr(comma + kColumn.size()));
}

// The key an order-keeping object gives twice, or nothing. Keys were appended
// unchecked while the object was read: looking each one up in a vector would
// cost the square of the object's size.
std::optional<std::string> repeated_key(const ordered_json::object_t& object) {
  const auto& members = static_cast<const ordered_json::object_t::Container&>(object);
  const std::size_t n = members.size();
  if (n < 2) return std::nullopt;
  if (n <= 8) {  // most objects: compared without sorting anything
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = i + 1; j < n; ++j)
        if (members[i].first == members[j].first) return members[i].first;
    return std::nullopt;
  }
  std::vector<const std::string*> keys;
  keys.reserve(n);
  for (const auto& member : members) keys.push_back(&member.first);
  std::ranges::sort(keys, [](const std::string* a, const std::string* b) { return *a < *b; });
  for (std::size_t i = 1; i < n; ++i)
    if (*keys[i] == *keys[i - 1]) return *keys[i];
  return std::nullopt;
}

struct Limits {
  bool note_duplicates = false;              // the first repeated key is kept
  const RepeatedKeyRule* allowed = nullptr;  // json only: repeated keys that may stand
  std::size_t max_depth = kMaxJsonDepth;
  std::size_t max_values = kMaxJsonValues;
};

// Builds the document from the parser's events. Nesting deeper than
// max_depth stops the parse before the level is built: copying, printing or
// comparing a deeper tree recurses once per level and overflows the stack.
// More than max_values values stop it too: each takes far more memory than
// the bytes it was written in. For json, keys live in the object being built
// (a std::map), so a repeated key is found there in log time, not by
// rescanning the parent; ordered_json objects are checked when they close.
template <class Json>
class Builder {
  static constexpr bool kOrdered = std::is_same_v<Json, ordered_json>;

 public:
  explicit Builder(const Limits& limits) : limits_(limits) {}

  Json root;
  std::string error;                      // the parser's text or a limit's refusal
  std::optional<std::string> duplicate;  // the first key given twice, as quoted

  bool null() { return add(nullptr); }
  bool boolean(bool v) { return add(v); }
  bool number_integer(typename Json::number_integer_t v) { return add(v); }
  bool number_unsigned(typename Json::number_unsigned_t v) { return add(v); }
  bool number_float(typename Json::number_float_t v, const typename Json::string_t&) {
    return add(v);
  }
  bool string(typename Json::string_t& v) { return add(std::move(v)); }
  bool binary(typename Json::binary_t& v) { return add(Json::binary(std::move(v))); }
  bool start_object(std::size_t) {
    ++objects_open_;
    return open(Json::object());
  }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() {
    --objects_open_;
    if constexpr (kOrdered)
      if (limits_.note_duplicates && !duplicate)
        if (auto key = repeated_key(open_.back()->template get_ref<typename Json::object_t&>()))
          duplicate = excerpt(*key);
    return close();
  }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string& last_read, const nlohmann::json::exception& e) {
    error = parse_failure_text(e.what());
    // The text quotes the token it stopped at, which may be a whole long string.
    if (auto at = error.rfind(last_read); at != std::string::npos && !last_read.empty())
      error.replace(at, last_read.size(), excerpt(last_read));
    return false;
  }

  bool key(typename Json::string_t& name) {
    auto& object = open_.back()->template get_ref<typename Json::object_t&>();
    if constexpr (kOrdered) {
      auto& members = static_cast<typename Json::object_t::Container&>(object);
      members.emplace_back(std::move(name), nullptr);
      slot_ = &members.back().second;
    } else {
      // try_emplace leaves the name alone when the key is already there.
      auto [at, fresh] = object.try_emplace(std::move(name));
      // Like the library's own reader, a later value replaces an earlier one.
      if (!fresh && limits_.note_duplicates && !duplicate && !may_repeat(name))
        duplicate = excerpt(name);
      slot_ = &at->second;
    }
    return true;
  }

 private:
  bool may_repeat(const std::string& name) const {
    return limits_.allowed && *limits_.allowed && (*limits_.allowed)(objects_open_, name);
  }
  bool counted() {
    if (++values_ <= limits_.max_values) return true;
    error = "JSON with more than " + std::to_string(limits_.max_values) + " values";
    return false;
  }
  Json* place(Json value) {
    if (open_.empty()) {
      root = std::move(value);
      return &root;
    }
    if (auto* items = open_.back()->template get_ptr<typename Json::array_t*>()) {
      items->push_back(std::move(value));
      return &items->back();
    }
    *slot_ = std::move(value);
    return slot_;
  }
  bool add(Json value) {
    if (!counted()) return false;
    place(std::move(value));
    return true;
  }
  bool open(Json container) {
    if (open_.size() == limits_.max_depth) {
      error = "JSON nested deeper than " + std::to_string(limits_.max_depth) + " levels";
      return false;
    }
    if (!counted()) return false;
    open_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  Limits limits_;
  std::size_t values_ = 0;
  std::size_t objects_open_ = 0;  // objects around the next key, for allowed
  std::vector<Json*> open_;  // the arrays and objects not yet closed, outermost first
  Json* slot_ = nullptr;     // where the value after the last key goes
};

template <class Json>
Result<Json> parse_bounded(std::string_view text, const Limits& limits) {
  Builder<Json> builder(limits);
  if (!Json::sax_parse(text.begin(), text.end(), &builder)) return fail(std::move(builder.error));
  // A syntax fault further on outranks a repeated key, as the whole text is read first.
  if (builder.duplicate) return fail("duplicate field `" + *builder.duplicate + "`");
  return std::move(builder.root);
}

}  // namespace

Result<json> parse_strict(std::string_view text) { return parse_strict_allowing(text, nullptr); }

Result<json> parse_strict_allowing(std::string_view text, const RepeatedKeyRule& allowed) {
  if (text.starts_with(kBom)) return fail("a byte-order mark is not JSON");
  return parse_bounded<json>(text, {.note_duplicates = true, .allowed = &allowed});
}

std::optional<json> parse_json_bounded(std::string_view text, int max_depth) {
  auto value = parse_bounded<json>(
      text, {.max_depth = static_cast<std::size_t>(std::max(max_depth, 0))});
  if (!value) return std::nullopt;
  return std::move(*value);
}

Result<json> parse_json(std::string_view text) { return parse_bounded<json>(text, {}); }

Result<ordered_json> parse_ordered(std::string_view text) {
  if (text.starts_with(kBom)) return fail("a byte-order mark is not JSON");
  return parse_bounded<ordered_json>(text, {.note_duplicates = true});
}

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
