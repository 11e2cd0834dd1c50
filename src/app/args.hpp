#pragma once
// Reading a command's arguments out of a call, one kind at a time, before any
// handler runs. A refusal is the whole answer of the call. Pure; any thread.
//
// Each kind is a tag type naming the C++ value a handler receives, so a table
// row's kinds and its handler's parameters are checked against each other at
// compile time.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatch.hpp"
#include "base/records.hpp"
#include "base/settings.hpp"

namespace cv::app {

enum class ArgKind {
  Text,
  Flag,
  U32,
  U64,
  OptionalText,
  TextList,
  Look,
  OptionalQuick,
  Settings,
  Body,  // the call's byte body with its headers
};

// "invalid args `{key}` for command `{command}`: {cause}"
Failure arg_error(std::string_view command, std::string_view key, std::string_view cause);

// The member `key` of the call's arguments object; nullptr when it is missing
// or when the payload is JSON but not an object. A byte body is refused with
// its own cause.
Result<const json*> find_arg(const Call& call, std::string_view command, std::string_view key);

template <class V, bool Optional>
Result<V> read_json_arg(const Call& call, std::string_view command, std::string_view key) {
  auto found = find_arg(call, command, key);
  if (!found) return std::unexpected(found.error());
  // Null reads as absent only for optionals; for the rest the reader refuses it.
  if (*found == nullptr || (Optional && (*found)->is_null())) {
    if constexpr (Optional) {
      return V{};
    } else {
      return std::unexpected(arg_error(
          command, key,
          "command " + std::string(command) + " missing required key " + std::string(key)));
    }
  }
  auto value = read_value<V>(**found);
  if (!value) return std::unexpected(arg_error(command, key, value.error().message));
  return value;
}

// A header's value, looked up by name in any case. Only text counts: every
// byte a visible ASCII character or a tab; otherwise nothing.
std::optional<std::string> header_text(const std::vector<CallHeader>& headers,
                                       std::string_view name);

// The raw-body readers: the body must be bytes, else the command's sentence.
// They move the body out of the call.
Result<SkinUpload> read_skin_picture(Call& call);
Result<LibrarySkin> read_library_picture(Call& call);
Result<SkinPackUpload> read_skin_pack_archive(Call& call);
Result<PackUpload> read_pack_archive(Call& call);

namespace kind {

template <class V, ArgKind K, bool Optional = false>
struct Json {
  using Value = V;
  static constexpr ArgKind id = K;
  static Result<V> read(Call& call, std::string_view command, std::string_view key) {
    return read_json_arg<V, Optional>(call, command, key);
  }
};

using Text = Json<std::string, ArgKind::Text>;
using Flag = Json<bool, ArgKind::Flag>;
using U32 = Json<std::uint32_t, ArgKind::U32>;
using U64 = Json<std::uint64_t, ArgKind::U64>;
using OptionalText = Json<std::optional<std::string>, ArgKind::OptionalText, true>;
using TextList = Json<std::vector<std::string>, ArgKind::TextList>;
using LookRecord = Json<Look, ArgKind::Look>;
using OptionalQuick = Json<std::optional<Quick>, ArgKind::OptionalQuick, true>;
using SettingsRecord = Json<Settings, ArgKind::Settings>;

template <class V, Result<V> (*Reader)(Call&)>
struct Body {
  using Value = V;
  static constexpr ArgKind id = ArgKind::Body;
  static Result<V> read(Call& call, std::string_view, std::string_view) { return Reader(call); }
};

using SkinPicture = Body<SkinUpload, read_skin_picture>;
using LibraryPicture = Body<LibrarySkin, read_library_picture>;
using SkinPackArchive = Body<SkinPackUpload, read_skin_pack_archive>;
using PackArchive = Body<PackUpload, read_pack_archive>;

}  // namespace kind

}  // namespace cv::app
