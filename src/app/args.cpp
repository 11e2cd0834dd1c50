/*
 * Turns the payload and headers of a call into the values a handler receives, or into the sentence
 * that refuses them. JSON arguments are found by key and handed back as pointers into the payload,
 * while the byte-body readers move the bytes out and pair them with headers, so a body is meant to
 * be read once per call.
 */
#include "app/args.hpp"

namespace cv::app {
namespace {

constexpr std::string_view kNoPicture = "No picture came through.";
constexpr std::string_view kNoFile = "No file came through.";

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds ASCII letters only, so the result does not depend on the locale.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

bool is_text(std::string_view value) {
  // An empty value passes, so a blank header yields an empty string and not nothing.
  for (unsigned char c : value)
    if (c != '\t' && (c < 32 || c > 126)) return false;
  return true;
}

// The body taken out of the call, or the command's sentence when it came as JSON.
Result<ByteBody> take_body(Call& call, std::string_view missing) {
  auto* body = std::get_if<ByteBody>(&call.payload);
  if (body == nullptr) return fail(std::string(missing));
  return std::move(*body);
}

}  // namespace

Failure arg_error(std::string_view command, std::string_view key, std::string_view cause) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(cause);
  return Failure{std::move(text)};
}

Result<const json*> find_arg(const Call& call, std::string_view command, std::string_view key) {
  const auto* args = std::get_if<json>(&call.payload);
  if (args == nullptr)
    return std::unexpected(arg_error(command, key,
                                     "command " + std::string(command) +
                                         " expected a value for key " + std::string(key) +
                                         " but the IPC call used a bytes payload"));
  if (!args->is_object()) return nullptr;
  auto it = args->find(key);
  if (it == args->end()) return nullptr;
  // Points into the call's own payload, so it holds only while that payload is neither moved nor
  // changed.
  return &*it;
}

std::optional<std::string> header_text(const std::vector<CallHeader>& headers,
                                       std::string_view name) {
  for (const auto& header : headers) {
    if (!same_name(header.name, name)) continue;
    // The first header of that name decides; a later one is not tried when this value is refused.
    if (!is_text(header.value)) return std::nullopt;
    return header.value;
  }
  return std::nullopt;
}

Result<SkinUpload> read_skin_picture(Call& call) {
  auto body = take_body(call, kNoPicture);
  if (!body) return std::unexpected(body.error());
  // Only the exact lower-case word picks the slim model.
  bool slim = header_text(call.headers, "x-variant") == "slim";
  // A missing header, a non-text value and "Slim" all end up as "classic".
  return SkinUpload{std::move(*body), slim ? "slim" : "classic"};
}

Result<LibrarySkin> read_library_picture(Call& call) {
  auto body = take_body(call, kNoPicture);
  if (!body) return std::unexpected(body.error());
  // Missing headers become empty strings, so the handler cannot tell them from blank ones.
  return LibrarySkin{std::move(*body), header_text(call.headers, "x-pack").value_or(""),
                     header_text(call.headers, "x-name").value_or("")};
}

Result<SkinPackUpload> read_skin_pack_archive(Call& call) {
  auto body = take_body(call, kNoFile);
  if (!body) return std::unexpected(body.error());
  // The default replaces a missing or non-text name; a blank one stays blank.
  return SkinPackUpload{std::move(*body),
                        header_text(call.headers, "x-name").value_or("Skin pack")};
}

Result<PackUpload> read_pack_archive(Call& call) {
  auto body = take_body(call, kNoFile);
  if (!body) return std::unexpected(body.error());
  return PackUpload{std::move(*body)};
}

}  // namespace cv::app
