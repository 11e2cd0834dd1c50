#pragma once
// The background clips the page plays: fetched from the update site the
// first time each is asked for, kept in the download cache, and served only
// once their bytes match the size and SHA-256 the clips table lists. The
// table is the page's clips.json, carried in the program.
//
// clip blocks its task on the network; the cache is read on the blocking
// pool. No lock: two calls for one clip each download it, each writing a
// temporary file of its own.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/records.hpp"
#include "base/json_records.hpp"
#include "base/result.hpp"

namespace cv::clips {

struct Clip {
  std::string id;      // the name the page asks for
  std::string file;    // on the update site and in the cache
  std::uint64_t size = 0;
  std::string sha256;  // 64 lower-case hex digits
};

// The text of ui/clips.json as built into the program.
std::string_view built_in_clips_table();

// The rows of the table in use (read anew each time); rows without all four
// fields, or with one of the wrong type, are left out.
std::vector<Clip> clips_table();

// Tests put in a table of their own; nothing puts the built-in one back.
// Answers the previous replacement.
std::optional<std::string> set_clips_table(std::optional<std::string> text);

// True when bytes has exactly size bytes and its SHA-256, in lower-case
// hex, is digest byte for byte.
bool sha256_matches(std::uint64_t size, std::string_view digest, std::string_view bytes);

}  // namespace cv::clips

CV_RECORD(cv::clips::Clip, id, file, size, sha256)
