/*
 * Cleans a typed share code, fetches the JSON stored under it and, separately, names a manifest's
 * mod loader; a malformed code fails before any request is sent.
 */
#include "share/share.hpp"

#include "base/endpoints.hpp"
#include "catalogue/answer_fields.hpp"
#include "net/http.hpp"

namespace cv::share {

Result<std::string> share_code(std::string_view typed) {
  // Whatever is not an ASCII letter or digit is dropped before the length is checked, so "ab-12
  // cd" gives "AB12CD".
  std::string code;
  for (char c : typed) {
    if (c >= 'a' && c <= 'z') code += static_cast<char>(c - 'a' + 'A');
    else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) code += c;
  }
  if (code.size() != 6) return fail("A share code has 6 letters and numbers.");
  return code;
}

Result<json> fetch_share(std::string_view typed) {
  auto code = share_code(typed);
  if (!code) return std::unexpected(code.error());
  // The code is only A-Z and 0-9 by now, so it goes into the path without escaping.
  auto answer = net::http_client().send(
      {.url = std::string(endpoints().service_base) + "/v1/share/" + *code});
  if (!answer) return fail("Couldn't reach the Corvane service (" + answer.error().text + ")");
  int status = answer->head.status;
  if (status == 404) return fail("No instance has that code. Codes work for 7 days.");
  if (status != 200)
    return fail("The Corvane service said no (HTTP " + std::to_string(status) + ").");
  auto value = parse_json(answer->body);
  if (!value) return fail("error decoding response body");
  return std::move(*value);
}

std::string manifest_loader(const json& manifest) {
  const json* dependencies = catalogue::field(manifest, "dependencies");
  // Order decides when several keys are present: "fabric-loader" beside "forge" gives "fabric".
  constexpr std::pair<std::string_view, std::string_view> kKeys[] = {
      {"fabric-loader", "fabric"}, {"quilt-loader", "quilt"}, {"neoforge", "neoforge"},
      {"forge", "forge"}};
  if (dependencies && dependencies->is_object())
    for (const auto& [key, loader] : kKeys)
      if (catalogue::field(*dependencies, key)) return std::string(loader);
  return "vanilla";
}

}  // namespace cv::share
