#pragma once
// The one table of every command the interface can call: name, owning
// module, sync or async, the arguments in reading order with their kinds,
// and the handler. Nothing else knows the list.
//
// A row is written as
//   command("open_url", "app", Runs::Sync, args(text("url")), app::open_url)
// The handler's parameters must take the values of the listed kinds in order
// (checked at compile time); it returns Result<T> (T a record, a JSON value,
// a number, ByteBody for a byte answer, or void for null).
//
// The table is built once on first use and never changes; lookups take no
// lock and allocate nothing.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/args.hpp"
#include "app/dispatch.hpp"

namespace cv::app {

enum class Runs { Sync, Async };

struct ArgSpec {
  std::string_view key;  // empty for a byte body
  ArgKind kind;
};

struct Command {
  std::string_view name;
  std::string_view owner;  // the module whose commands file holds the handler
  Runs runs = Runs::Sync;
  std::vector<ArgSpec> args;
  // Reads the arguments from the call, runs the handler and forms the reply.
  // May throw whatever the handler throws; the dispatch catches it.
  std::function<Reply(Call&)> run;
};

class CommandTable {
 public:
  explicit CommandTable(std::vector<Command> rows);
  // Exact, byte for byte; compares only with names of the same length.
  const Command* find(std::string_view name) const;
  std::span<const Command> rows() const { return rows_; }

 private:
  std::vector<Command> rows_;
  std::vector<std::vector<std::uint16_t>> by_length_;  // name length -> rows
};

// The table of all commands.
const CommandTable& command_table();

// Looks the call up in table and runs it as dispatch_command does; the table
// must outlive the call's answer. Defined in dispatch.cpp.
bool dispatch_with(const CommandTable& table, Call call);

// --- writing rows ---

template <class K>
struct Arg {
  std::string_view key;
};

inline Arg<kind::Text> text(std::string_view key) { return {key}; }
inline Arg<kind::Flag> flag(std::string_view key) { return {key}; }
inline Arg<kind::U32> u32(std::string_view key) { return {key}; }
inline Arg<kind::U64> u64(std::string_view key) { return {key}; }
inline Arg<kind::OptionalText> optional_text(std::string_view key) { return {key}; }
inline Arg<kind::TextList> text_list(std::string_view key) { return {key}; }
inline Arg<kind::LookRecord> look(std::string_view key) { return {key}; }
inline Arg<kind::OptionalQuick> optional_quick(std::string_view key) { return {key}; }
inline Arg<kind::SettingsRecord> settings(std::string_view key) { return {key}; }
inline Arg<kind::SkinPicture> skin_picture() { return {}; }
inline Arg<kind::LibraryPicture> library_picture() { return {}; }
inline Arg<kind::SkinPackArchive> skin_pack_archive() { return {}; }
inline Arg<kind::PackArchive> pack_archive() { return {}; }

template <class... K>
struct Args {
  std::tuple<Arg<K>...> list;
};

template <class... K>
Args<K...> args(Arg<K>... list) {
  return {{list...}};
}

namespace detail {

template <class T>
struct is_result : std::false_type {};
template <class T>
struct is_result<Result<T>> : std::true_type {};

Reply failure_reply(const Failure& failure);
Reply json_reply(const ordered_json& value);
Reply bytes_reply(const ByteBody& bytes);

template <class T>
Reply value_reply(const T& value) {
  if constexpr (std::is_same_v<T, ByteBody>)
    return bytes_reply(value);
  else if constexpr (std::is_same_v<T, ordered_json>)
    return json_reply(value);
  else
    return json_reply(write_value(value));
}

template <class R>
Reply to_reply(R&& result) {
  using T = std::remove_cvref_t<R>;
  if constexpr (is_result<T>::value) {
    if (!result) return failure_reply(result.error());
    if constexpr (std::is_void_v<typename T::value_type>)
      return json_reply(nullptr);
    else
      return value_reply(*result);
  } else {
    return value_reply(result);
  }
}

// Reads the arguments in order, stops at the first refusal, then calls the handler.
template <class... K, class F, std::size_t... I>
Reply read_and_run(Call& call, std::string_view command, const std::tuple<Arg<K>...>& keys,
                   const F& handler, std::index_sequence<I...>) {
  std::tuple<std::optional<typename K::Value>...> values;
  std::optional<Failure> refused;
  auto read = [&]<std::size_t J>() {
    using Kind = std::tuple_element_t<J, std::tuple<K...>>;
    auto got = Kind::read(call, command, std::get<J>(keys).key);
    if (!got) {
      refused = std::move(got.error());
      return false;
    }
    std::get<J>(values).emplace(std::move(*got));
    return true;
  };
  (void)read;  // unused by commands without arguments
  if (!(true && ... && read.template operator()<I>())) return failure_reply(*refused);
  return to_reply(std::invoke(handler, std::move(*std::get<I>(values))...));
}

}  // namespace detail

template <class... K, class F>
Command command(std::string_view name, std::string_view owner, Runs runs, Args<K...> list, F handler) {
  static_assert(std::is_invocable_v<const F&, typename K::Value&&...>,
                "the handler's parameters do not match the row's argument kinds");
  Command row{name, owner, runs, {}, {}};
  std::apply([&](const auto&... arg) { row.args = {ArgSpec{arg.key, K::id}...}; }, list.list);
  row.run = [name, keys = list.list, handler = std::move(handler)](Call& call) {
    return detail::read_and_run<K...>(call, name, keys, handler, std::index_sequence_for<K...>{});
  };
  return row;
}

}  // namespace cv::app
