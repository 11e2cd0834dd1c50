#pragma once
// What the computer is playing, for the now-playing bridge: the media
// players of the session bus (MPRIS over GDBus). One caller at a time (the
// bridge's own thread); every call is a blocking D-Bus round trip bounded by
// a time-out, and no lock is taken.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace cv::platform {

enum class MediaAction { toggle, next, previous };

struct MediaTimeline {
  std::int64_t position_ms = 0;
  std::int64_t duration_ms = 0;  // 0 when the player gives none
  // Unix milliseconds at which the position was last updated; none when the
  // position was read live.
  std::optional<std::int64_t> updated_ms;
};

struct MediaState {
  std::string app_id;  // the playing program's short name ("spotify"), or empty
  std::string title;
  std::string artist;
  std::string album;
  bool playing = false;
  std::optional<MediaTimeline> timeline;  // none when it cannot be read
};

class MediaSource {
 public:
  virtual ~MediaSource() = default;
  // The player to show, by a name the other calls take; none when no player
  // is there or the bus cannot be reached (tried again on the next call).
  virtual std::optional<std::string> current_session() = 0;
  // Failures are ignored.
  virtual void act(const std::string& session, MediaAction action) = 0;
  // None when the player's properties cannot be read.
  virtual std::optional<MediaState> read(const std::string& session) = 0;
  // At most the first `limit` bytes of the current cover image; none when
  // there is no cover the source can read.
  virtual std::optional<std::string> cover(const std::string& session, std::size_t limit) = 0;
};

// The session bus's players (names "org.mpris.MediaPlayer2.*"): the first
// playing one, else the first paused one, else the first, in name order.
// Covers are read from local files ("file://" art addresses) only.
std::unique_ptr<MediaSource> mpris_media_source();

}  // namespace cv::platform
