#pragma once
// The page's files, brotli-compressed into the program at build time and
// looked up by the path the page asks for. No GTK: the window and the loopback
// test host both serve from here. Pure lookups; any thread, no locks held
// (the script hashes are computed once, on first use).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cv {

struct Asset {
  std::string path;          // as served, with a leading "/": "/index.html"
  std::string content_type;  // "text/html", "text/javascript", "image/png", ...
  std::string bytes;         // decompressed contents
};

// The file served at a path ("" and "/" mean "/index.html"). Matching is exact
// and case-sensitive; a query ("?...") is ignored. Empty when there is none.
std::optional<Asset> find_asset(std::string_view path);

// Every served path, in table order (sorted by path).
std::vector<std::string> asset_paths();

// The script-source hashes of "/app.js" then "/preview3d.js", each written
// "'sha256-" + base64(SHA-256 of the text with CR LF turned into LF) + "'",
// ready for the script-src of the page's content-security policy.
const std::vector<std::string>& script_hashes();

// The hash entry of one script text, in the form above.
std::string script_source_hash(std::string_view text);

}  // namespace cv
