/*
 * Reads the test host's arguments in one pass and gives up at the first one it can't use. Parsing
 * only fills a HostOptions; nothing process-wide changes until apply_routes hands the result to
 * the HTTP client, sign-in and the catalogue.
 */
#include "host_options.hpp"

#include <charconv>

#include "auth/sign_in.hpp"
#include "catalogue/client.hpp"
#include "net/http.hpp"

namespace cv::test {

namespace {

Result<std::uint16_t> read_port(std::string_view text, bool zero_allowed) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // "80x" stops the parse short of the end, "-1" and "" give an error code, and 65536 must be
  // refused here because the cast below would wrap it to 0.
  if (ec != std::errc() || end != text.data() + text.size() || value > 65535 ||
      (value == 0 && !zero_allowed))
    return fail("\"" + std::string(text) + "\" isn't a port.");
  return static_cast<std::uint16_t>(value);
}

// "HOST=127.0.0.1:PORT": the fakes only ever listen on the loopback address.
Result<HostRoute> read_route(std::string_view text) {
  constexpr std::string_view kLoopback = "=127.0.0.1:";
  auto at = text.find(kLoopback);
  if (at == 0 || at == std::string_view::npos)
    return fail("A route is HOST=127.0.0.1:PORT, not \"" + std::string(text) + "\".");
  auto port = read_port(text.substr(at + kLoopback.size()), false);
  if (!port) return std::unexpected(port.error());
  return HostRoute{std::string(text.substr(0, at)), *port};
}

}  // namespace

Result<HostOptions> parse_host_options(const std::vector<std::string>& args) {
  HostOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    if (flag != "--port" && flag != "--route" && flag != "--ca-file" && flag != "--client-id" &&
        flag != "--curseforge-key")
      return fail("Unknown option " + flag + ".");
    if (i + 1 == args.size()) return fail(flag + " needs a value.");
    // Whatever follows is the value, even another flag: "--port --route" fails as a bad port. A
    // repeated flag overwrites the earlier value, except --route, which adds.
    const std::string& value = args[++i];
    if (flag == "--port") {
      auto port = read_port(value, true);
      if (!port) return std::unexpected(port.error());
      options.port = *port;
    } else if (flag == "--route") {
      auto route = read_route(value);
      if (!route) return std::unexpected(route.error());
      options.routes.push_back(*route);
    } else if (flag == "--ca-file") {
      options.ca_file = value;
    } else if (flag == "--client-id") {
      options.client_id = value;
    } else {
      // Only --curseforge-key is left here, thanks to the check above; a new flag needs its own
      // branch too.
      options.curseforge_key = value;
    }
  }
  return options;
}

void apply_routes(const HostOptions& options) {
  for (const auto& route : options.routes) net::set_route(route.host, route.port);
  if (!options.ca_file.empty()) net::set_test_ca_file(options.ca_file);
  if (!options.client_id.empty()) auth::set_oauth_client_id(options.client_id);
  // The source keeps its own copy of the key, so it doesn't depend on how long options lives.
  if (!options.curseforge_key.empty())
    catalogue::set_curseforge_key_source(
        [key = options.curseforge_key] { return Result<std::string>(key); });
}

}  // namespace cv::test
