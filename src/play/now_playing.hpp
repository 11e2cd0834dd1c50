#pragma once
// The "now playing" bridge for the in-game client mod: while the mod keeps
// touching "now-playing-want" in the shared folder, what the computer plays
// is written to "now-playing.json" with its cover beside it, and the mod's
// play/pause, next and previous commands ("media-command.json") are carried
// out. Talks to the mod through files only, always replaced by renaming;
// runs on its own thread until the runtime stops and takes no lock.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/media_source.hpp"

namespace cv::play {

inline constexpr std::int64_t kWantFreshMs = 8000;
inline constexpr std::size_t kLargestCover = 4 * 1024 * 1024;

struct MediaCommand {
  std::uint64_t id = 0;
  std::string cmd;
};

// None when the file is missing or unreadable, is not a JSON object, or its
// "id" is not a non-negative integer or its "cmd" not a text.
std::optional<MediaCommand> read_media_command(const std::filesystem::path& path);

// The player's name as the mod shows it: a known program's own spelling, an
// unknown short name as it is, or empty.
std::string app_display_name(std::string_view source_app_id);

// "now-playing-" + 12 hex digits of the bytes' SHA-1 + ".png" or ".jpg";
// none when the bytes are no PNG or JPEG.
std::optional<std::string> cover_file_name(std::string_view bytes);

class NowPlayingBridge {
 public:
  struct World {
    std::filesystem::path folder;  // the folder shared with the mod
    platform::MediaSource* media = nullptr;
    std::function<std::int64_t()> now_ms;  // Unix milliseconds
    std::function<void(std::chrono::milliseconds)> sleep;
  };

  // Remembers the id of a command already there, so it is never carried out.
  explicit NowPlayingBridge(World world);

  // One cycle, its pauses included: idle (2 s, nothing read or written) unless
  // the want file was touched less than 8 s ago; else the command, the state
  // and the cover, then 1 s.
  void cycle();

 private:
  bool wanted() const;
  void carry_out_command(const std::optional<std::string>& session);
  void refresh_cover(const std::string& session);

  World world_;
  std::optional<std::uint64_t> seen_command_;
  std::optional<std::string> track_key_;
  std::optional<std::string> cover_;
};

// The thread body: the shared folder, the session bus's players, the real
// clock; returns once the runtime stops.
void now_playing_bridge();

}  // namespace cv::play
