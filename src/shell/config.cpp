/*
 * Builds the launcher's settings record and puts script hashes into a policy text.
 * make_launcher_config parses the build's version first and stops if that fails; fields it does
 * not set keep their structs' defaults. The policy is stored without hashes, and
 * register_app_scheme adds them through policy_with_script_hashes.
 */
#include "shell/config.hpp"

#include <charconv>

#include "base/endpoints.hpp"

namespace cv::shell {

Result<SemVer> parse_version(std::string_view text) {
  unsigned parts[3] = {};
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (at == end || *at != '.') return fail("not a version: " + std::string(text));
      ++at;
    }
    // A leading zero is not a version number ("01"), except "0" itself.
    if (at == end || (*at == '0' && at + 1 != end && *(at + 1) >= '0' && *(at + 1) <= '9'))
      return fail("not a version: " + std::string(text));
    // from_chars takes no sign for an unsigned value and reports overflow, so "1.-2.3" and a part
    // too large for unsigned both fail.
    auto [next, ec] = std::from_chars(at, end, parts[i]);
    if (ec != std::errc() || next == at) return fail("not a version: " + std::string(text));
    at = next;
  }
  // Leftover text fails: "1.2.3-beta" stops at the "-".
  if (at != end) return fail("not a version: " + std::string(text));
  return SemVer{parts[0], parts[1], parts[2]};
}

Result<LauncherConfig> make_launcher_config() {
  auto version = parse_version(kVersion);
  if (!version) return std::unexpected(version.error());
  LauncherConfig config;
  config.product_name = std::string(kProductName);
  config.version = *version;
  config.version_text = std::string(kVersion);
  config.identifier = std::string(kIdentifier);
  config.description = "Corvane Launcher: a fast Minecraft launcher with Modrinth and CurseForge mods";
  // The label is the constant route_call checks callers against. start_page has no leading slash,
  // as asset_path_from_uri puts one before it.
  config.window = WindowSettings{
      .label = std::string(kMainWindow),
      .title = std::string(kProductName),
      .start_page = "index.html",
      .width = 1200,
      .height = 760,
      .min_width = 980,
      .min_height = 620,
      .background = Colour{7, 14, 21, 255},
  };
  config.content_security_policy = std::string(kContentSecurityPolicy);
  config.updater.manifest_addresses = {std::string(endpoints().update_manifest)};
  config.updater.public_key = std::string(endpoints().update_public_key);
  return config;
}

std::string policy_with_script_hashes(std::string_view policy,
                                      const std::vector<std::string>& hashes) {
  std::string extra;
  for (const auto& hash : hashes) extra += " " + hash;
  std::string out(policy);
  // Directive names are matched as whole words at the start of a directive.
  std::size_t at = 0;
  while (at < out.size()) {
    std::size_t stop = out.find(';', at);
    if (stop == std::string::npos) stop = out.size();
    // A space or the directive's end must follow the ten characters of the name, so
    // "script-src-elem" is passed over.
    std::size_t name = out.find_first_not_of(' ', at);
    if (name != std::string::npos && name < stop &&
        out.compare(name, 10, "script-src") == 0 &&
        (name + 10 == stop || out[name + 10] == ' ')) {
      // The hashes go after the directive's last non-space character, ahead of its ";". The insert
      // leaves stop out of date, so the loop must not go on.
      std::size_t last = out.find_last_not_of(' ', stop - 1);
      out.insert(last + 1, extra);
      return out;
    }
    at = stop + 1;
  }
  return out;
}

}  // namespace cv::shell
