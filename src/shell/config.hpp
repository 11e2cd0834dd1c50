#pragma once
// The launcher's fixed description of itself: identity, the one window, the
// page's content-security policy and the updater's settings. Made once at
// start, read-only afterwards from any thread; no GTK, no locks, no I/O.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace cv::shell {

struct Colour {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
};

struct WindowSettings {
  std::string label;
  std::string title;
  std::string start_page;  // a path on the application's own origin
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  bool centred = true;
  bool decorations = false;
  bool dark = true;
  Colour background;
  bool resizable = true;
  bool maximised = false;
  bool fullscreen = false;
  bool visible = true;
  bool focus = true;
  bool zoom_keys = false;
};

struct UpdaterSettings {
  std::vector<std::string> manifest_addresses;
  std::string public_key;  // base64 of the minisign public-key file
  bool quiet_install = true;
};

struct SemVer {
  unsigned major = 0, minor = 0, patch = 0;
};

struct LauncherConfig {
  std::string product_name;
  SemVer version;
  std::string version_text;
  std::string identifier;
  std::string description;
  std::string authors;
  WindowSettings window;
  std::string content_security_policy;
  UpdaterSettings updater;
};

inline constexpr std::string_view kMainWindow = "main";

// The policy text with this build's scheme names: the page's own origin is
// "cv://localhost", commands go to "ipc:" and screenshots come from "cvshot:".
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' https: data: cvshot:; style-src 'self' 'unsafe-inline'; "
    "font-src 'self'; media-src 'self' blob:; script-src 'self'; connect-src 'self' ipc: cvshot:";

// "1.2.3" only: three dot-separated decimal numbers, no pre-release or build parts.
Result<SemVer> parse_version(std::string_view text);

// Builds the record; fails only when the build's version text is not a version.
Result<LauncherConfig> make_launcher_config();

// The served policy: the given script hashes (with their quotes) appended to
// script-src, in order. A policy without script-src comes back unchanged.
std::string policy_with_script_hashes(std::string_view policy,
                                      const std::vector<std::string>& hashes);

// script_hashes() (shell/assets.hpp) as the build worked them out from the
// same asset table (tools/script_hashes): the start does not unpack and hash
// the scripts.
const std::vector<std::string>& built_script_hashes();

}  // namespace cv::shell
