#pragma once
// Shared records that travel between subsystems and to the interface.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_records.hpp"

namespace cv::inline base {

// The bytes of a call's body or of a byte answer.
using ByteBody = std::vector<std::uint8_t>;

// What the raw-body commands receive, decoded from the body and its headers.
struct SkinUpload {
  ByteBody png;
  std::string variant;  // "slim" or "classic"
};
struct LibrarySkin {
  ByteBody png;
  std::string pack;  // empty when the header had no value
  std::string name;
};
struct SkinPackUpload {
  ByteBody zip;
  std::string name;  // "Skin pack" when the header had no value
};
struct PackUpload {
  ByteBody archive;
};

// One file of a modpack index that the client needs.
struct PackFile {
  std::string path;
  std::string url;
  std::optional<std::string> sha1;
  std::optional<std::uint64_t> size;
};

// A modpack index as the download queue reads it.
struct PackIndex {
  std::vector<PackFile> files;
  std::vector<std::string> overrides;  // "overrides", then "client-overrides"
};

// The cosmetics a player wears: an item id per slot, none when nothing is
// worn there. Read from an object (missing keys and null are none) or from
// an array of up to three items, cape, wings and head in that order.
struct Look {
  std::optional<std::string> cape;
  std::optional<std::string> wings;
  std::optional<std::string> head;
};

// A mod named by a crash explanation or a pre-launch check: its file name in
// the game directory's "mods" folder and its display name.
struct ModRef {
  std::string file;
  std::string name;
};

// The quick-play target of a launch.
struct Quick {
  std::optional<std::string> world;
  std::optional<std::string> server;
};

}  // namespace cv::base

CV_RECORD(cv::Look, cape, wings, head)

// The array form beside the object form.
template <>
cv::Result<cv::Look> cv::read_value<cv::Look>(const cv::json& value);
CV_RECORD(cv::ModRef, file, name)
CV_RECORD(cv::Quick, world, server)
