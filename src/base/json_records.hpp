#pragma once
// Strict JSON reading and record conversion by field name.
//
// nlohmann's own parser accepts a byte-order mark and repeated keys and its
// get<> wraps negative numbers into unsigned ones; the launcher's files and
// arguments need all three refused, so everything read from outside goes
// through parse_strict and read_value/read_record here.
//
// A record lists its fields once:
//   struct Look { std::optional<std::string> cape, wings, head; };
//   CV_RECORD(Look, cape, wings, head)
// and then gets record_to_json (fields in declaration order) and
// read_record (known keys typed strictly, unknown keys ignored, absent keys
// keeping the default-constructed value).
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace cv::inline base {

using json = nlohmann::json;                  // free maps: keys in byte order
using ordered_json = nlohmann::ordered_json;  // records: keys in field order

// Deepest nesting of arrays and objects any reader accepts; a deeper text is
// refused while it is parsed, before any of it is built.
inline constexpr std::size_t kMaxJsonDepth = 512;

// Most values (scalars, arrays and objects; keys not counted) one text may
// hold. Built, a tiny value takes some 30 times the bytes it was written in
// (an empty object: 3 bytes, about 100 built), so a text of tiny values
// within any byte cap would still fill the memory; real documents (asset
// indexes, version lists) hold a few ten thousand.
inline constexpr std::size_t kMaxJsonValues = 1'000'000;

// Every reader below refuses nesting past kMaxJsonDepth ("JSON nested deeper
// than 512 levels") and more than kMaxJsonValues values ("JSON with more
// than 1000000 values") while it parses. A syntax fault reads as the
// parser's description followed by " at line {} column {}".

// Parses exactly one JSON text: whitespace may surround it; a BOM, trailing
// text or a key given twice in one object is refused. The failure's message
// describes the fault.
Result<json> parse_strict(std::string_view text);

// The library's own reading of one JSON text (a BOM skipped, the last of a
// repeated key kept), with the same depth limit and messages; for documents
// written by others that the launcher has always taken as they are.
Result<json> parse_json(std::string_view text);

// The same, but a repeated key for which allowed(depth, key) is true passes,
// the later member standing; depth is the number of objects open around the
// key (1 for the members of the top-level object).
using RepeatedKeyRule = std::function<bool(std::size_t depth, const std::string& key)>;
Result<json> parse_strict_allowing(std::string_view text, const RepeatedKeyRule& allowed);

// One JSON value of outside text whose arrays and objects nest at most
// max_depth deep; nesting is counted while parsing, so nothing deeper is ever
// built. Repeated keys: the later wins. Nothing when malformed, too deep or
// too large.
std::optional<json> parse_json_bounded(std::string_view text, int max_depth);

// As parse_strict, but the keys stay in the order written: for values
// passed on as another program wrote them.
Result<ordered_json> parse_ordered(std::string_view text);

// Pretty form of the state files: two-space indent, UTF-8 kept as is,
// no line break after the last brace.
std::string to_pretty(const ordered_json& value);
std::string to_compact(const ordered_json& value);

template <class T>
struct RecordTraits;  // specialised by CV_RECORD

template <class T>
concept Record = requires { RecordTraits<T>::name; };

namespace detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};
template <class T>
struct is_string_map : std::false_type {};
template <class T>
struct is_string_map<std::map<std::string, T>> : std::true_type {};

constexpr std::string_view last_name(std::string_view qualified) {
  auto at = qualified.rfind("::");
  return at == std::string_view::npos ? qualified : qualified.substr(at + 2);
}

std::string describe(const json& value);  // "string \"5\"", "integer `-1`", ...
std::string invalid_type(const json& value, std::string_view expected);
std::string invalid_value(const json& value, std::string_view expected);

}  // namespace detail

template <class T>
Result<T> read_value(const json& value);

// Reads a record from an object. Unknown keys are ignored; known keys must
// have the right type; absent keys keep their defaults.
template <Record T>
Result<T> read_record(const json& value) {
  using Traits = RecordTraits<T>;
  if (!value.is_object())
    return fail(detail::invalid_type(value, std::string("struct ").append(Traits::name)));
  T out{};
  std::string error;
  auto one = [&](const auto& field) {
    if (!error.empty()) return;
    auto it = value.find(field.key);
    if (it == value.end()) return;
    using F = std::remove_cvref_t<decltype(out.*(field.member))>;
    auto got = read_value<F>(*it);
    if (!got) {
      error = got.error().message;
      return;
    }
    out.*(field.member) = std::move(*got);
  };
  std::apply([&](const auto&... f) { (one(f), ...); }, Traits::fields());
  if (!error.empty()) return fail(std::move(error));
  return out;
}

template <class T>
Result<T> read_value(const json& value) {
  if constexpr (std::is_same_v<T, json>) {
    return value;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!value.is_boolean()) return fail(detail::invalid_type(value, "a boolean"));
    return value.get<bool>();
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!value.is_string()) return fail(detail::invalid_type(value, "a string"));
    return value.get<std::string>();
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    constexpr const char* name = sizeof(T) == 8 ? "u64" : sizeof(T) == 4 ? "u32"
                                 : sizeof(T) == 2 ? "u16" : "u8";
    // A value built in code from a signed int is stored signed even when it is not negative.
    if (value.is_number_unsigned() ||
        (value.is_number_integer() && value.get<std::int64_t>() >= 0)) {
      auto v = value.get<std::uint64_t>();
      if (v > std::numeric_limits<T>::max()) return fail(detail::invalid_value(value, name));
      return static_cast<T>(v);
    }
    if (value.is_number_integer()) return fail(detail::invalid_value(value, name));
    return fail(detail::invalid_type(value, name));
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    constexpr const char* name = sizeof(T) == 8 ? "i64" : "i32";
    if (value.is_number_unsigned()) {
      auto v = value.get<std::uint64_t>();
      if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return fail(detail::invalid_value(value, name));
      return static_cast<T>(v);
    }
    if (value.is_number_integer()) {
      auto v = value.get<std::int64_t>();
      if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
        return fail(detail::invalid_value(value, name));
      return static_cast<T>(v);
    }
    return fail(detail::invalid_type(value, name));
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!value.is_number()) return fail(detail::invalid_type(value, "f64"));
    return value.get<T>();
  } else if constexpr (detail::is_optional<T>::value) {
    if (value.is_null()) return T{};
    auto inner = read_value<typename T::value_type>(value);
    if (!inner) return std::unexpected(inner.error());
    return T{std::move(*inner)};
  } else if constexpr (detail::is_vector<T>::value) {
    if (!value.is_array()) return fail(detail::invalid_type(value, "a sequence"));
    T out;
    out.reserve(value.size());
    for (const auto& item : value) {
      auto got = read_value<typename T::value_type>(item);
      if (!got) return std::unexpected(got.error());
      out.push_back(std::move(*got));
    }
    return out;
  } else if constexpr (detail::is_string_map<T>::value) {
    if (!value.is_object()) return fail(detail::invalid_type(value, "a map"));
    T out;
    for (auto it = value.begin(); it != value.end(); ++it) {
      auto got = read_value<typename T::mapped_type>(it.value());
      if (!got) return std::unexpected(got.error());
      out.emplace(it.key(), std::move(*got));
    }
    return out;
  } else {
    static_assert(Record<T>, "read_value: no reader for this type");
    return read_record<T>(value);
  }
}

template <class T>
ordered_json write_value(const T& value);

template <Record T>
ordered_json record_to_json(const T& record) {
  ordered_json out = ordered_json::object();
  std::apply([&](const auto&... f) { ((out[f.key] = write_value(record.*(f.member))), ...); },
             RecordTraits<T>::fields());
  return out;
}

template <class T>
ordered_json write_value(const T& value) {
  if constexpr (detail::is_optional<T>::value) {
    return value ? write_value(*value) : ordered_json(nullptr);
  } else if constexpr (detail::is_vector<T>::value) {
    ordered_json out = ordered_json::array();
    for (const auto& item : value) out.push_back(write_value(item));
    return out;
  } else if constexpr (detail::is_string_map<T>::value) {
    ordered_json out = ordered_json::object();
    for (const auto& [k, v] : value) out[k] = write_value(v);
    return out;
  } else if constexpr (std::is_same_v<T, json>) {
    return ordered_json(value);
  } else if constexpr (Record<T>) {
    return record_to_json(value);
  } else {
    return ordered_json(value);
  }
}

template <class T, class M>
struct FieldRef {
  const char* key;
  M T::*member;
};

}  // namespace cv::base

#define CV_FIELD_REF_(Type, name) ::cv::FieldRef<Type, decltype(Type::name)>{#name, &Type::name}
#define CV_EXPAND_(x) x
#define CV_FE_1(T, a) CV_FIELD_REF_(T, a)
#define CV_FE_2(T, a, ...) CV_FIELD_REF_(T, a), CV_EXPAND_(CV_FE_1(T, __VA_ARGS__))
#define CV_FE_3(T, a, ...) CV_FIELD_REF_(T, a), CV_EXPAND_(CV_FE_2(T, __VA_ARGS__))
#define CV_FE_4(T, a, ...) CV_FIELD_REF_(T, a), CV_EXPAND_(CV_FE_3(T, __VA_ARGS__))
#define CV_FE_5(T, a, ...) CV_FIELD_REF_(T, a), CV_EXPAND_(CV_FE_4(T, __VA_ARGS__))
#define CV_FE_6(T, a, ...) CV_FIELD_REF_(T, a), CV_EXPAND_(CV_FE_5(T, __VA_ARGS__))
#define CV_FE_7(T, a, ...) CV_FIELD_REF_(T, a), CV_EXPAND_(CV_FE_6(T, __VA_ARGS__))
#define CV_FE_8(T, a, ...) CV_FIELD_REF_(T, a), CV_EXPAND_(CV_FE_7(T, __VA_ARGS__))
#define CV_FE_9(T, a, ...) CV_FIELD_REF_(T, a), CV_EXPAND_(CV_FE_8(T, __VA_ARGS__))
#define CV_FE_10(T, a, ...) CV_FIELD_REF_(T, a), CV_EXPAND_(CV_FE_9(T, __VA_ARGS__))
#define CV_FE_11(T, a, ...) CV_FIELD_REF_(T, a), CV_EXPAND_(CV_FE_10(T, __VA_ARGS__))
#define CV_FE_12(T, a, ...) CV_FIELD_REF_(T, a), CV_EXPAND_(CV_FE_11(T, __VA_ARGS__))
#define CV_FE_13(T, a, ...) CV_FIELD_REF_(T, a), CV_EXPAND_(CV_FE_12(T, __VA_ARGS__))
#define CV_FE_14(T, a, ...) CV_FIELD_REF_(T, a), CV_EXPAND_(CV_FE_13(T, __VA_ARGS__))
#define CV_FE_15(T, a, ...) CV_FIELD_REF_(T, a), CV_EXPAND_(CV_FE_14(T, __VA_ARGS__))
#define CV_FE_16(T, a, ...) CV_FIELD_REF_(T, a), CV_EXPAND_(CV_FE_15(T, __VA_ARGS__))
#define CV_FE_17(T, a, ...) CV_FIELD_REF_(T, a), CV_EXPAND_(CV_FE_16(T, __VA_ARGS__))
#define CV_FE_18(T, a, ...) CV_FIELD_REF_(T, a), CV_EXPAND_(CV_FE_17(T, __VA_ARGS__))
#define CV_FE_19(T, a, ...) CV_FIELD_REF_(T, a), CV_EXPAND_(CV_FE_18(T, __VA_ARGS__))
#define CV_FE_20(T, a, ...) CV_FIELD_REF_(T, a), CV_EXPAND_(CV_FE_19(T, __VA_ARGS__))
#define CV_FE_PICK_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, \
                    _17, _18, _19, _20, N, ...) N
#define CV_FE_(T, ...)                                                                    \
  CV_EXPAND_(CV_FE_PICK_(__VA_ARGS__, CV_FE_20, CV_FE_19, CV_FE_18, CV_FE_17, CV_FE_16, \
                         CV_FE_15, CV_FE_14, CV_FE_13, CV_FE_12, CV_FE_11, CV_FE_10,    \
                         CV_FE_9, CV_FE_8, CV_FE_7, CV_FE_6, CV_FE_5, CV_FE_4, CV_FE_3, \
                         CV_FE_2, CV_FE_1)(T, __VA_ARGS__))

// Declares the fields of a record, in the order they are written.
// Use at namespace scope cv (or with the record fully qualified).
#define CV_RECORD(Type, ...)                                              \
  template <>                                                             \
  struct cv::RecordTraits<Type> {                                         \
    static constexpr std::string_view name = ::cv::detail::last_name(#Type); \
    static constexpr auto fields() { return std::make_tuple(CV_FE_(Type, __VA_ARGS__)); } \
  };
