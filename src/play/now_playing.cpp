/*
 * Polls the desktop's current media player and mirrors it into files for the mod, one cycle at a
 * time. A cycle first checks that the mod still wants data, then carries out a pending command,
 * reads the player, refreshes the cover if the track changed, and writes the state last, so the
 * state never names a cover that is yet to be written. Between cycles the bridge remembers the
 * last command id, the current track and its cover name. Clock, sleep, folder and media source all
 * come in through World, which now_playing_bridge fills with the real ones.
 */
#include "play/now_playing.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "base/digest.hpp"
#include "base/paths.hpp"
#include "base/runtime.hpp"
#include "base/state_files.hpp"

namespace cv::play {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr const char* kWantFile = "now-playing-want";
constexpr const char* kStateFile = "now-playing.json";
constexpr const char* kCommandFile = "media-command.json";
// Shared by cover_file_name, which builds names with it, and remove_stale_covers, which finds them
// by it.
constexpr std::string_view kCoverPrefix = "now-playing-";
constexpr milliseconds kIdlePause{2000};
constexpr milliseconds kActivePause{1000};
constexpr milliseconds kAfterCommand{250};
// A last update longer ago than this (6 hours) is not trusted to move the position.
constexpr std::int64_t kLongestCatchUpMs = 21'599'999;

// The id must be lower case, because app_display_name compares it with a lowered text.
struct KnownApp {
  std::string_view id;
  std::string_view name;
};
constexpr KnownApp kKnownApps[] = {
    {"spotify", "Spotify"},
    {"chrome", "Chrome"},
    {"msedge", "Edge"},
    {"microsoftedge", "Edge"},
    {"app", "Edge"},
    {"firefox", "Firefox"},
    {"308046b0af4a39cb", "Firefox"},
    {"opera", "Opera"},
    {"brave", "Brave"},
    {"vlc", "VLC"},
    {"microsoft.zunemusic_8wekyb3d8bbwe", "Media Player"},
    {"zunemusic", "Media Player"},
};
constexpr std::size_t kLongestAppName = 24;

// Counts characters, not bytes, by skipping UTF-8 continuation bytes (10xxxxxx): "é" is two bytes
// but counts as 1.
std::size_t scalar_count(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Deletes the covers of earlier tracks, so at most the one named keep remains. A file that cannot
// be removed is skipped.
void remove_stale_covers(const fs::path& folder, const std::string& keep) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // The extension test matters: "now-playing-want" has the same prefix and must survive.
    if (name.starts_with(kCoverPrefix) && (name.ends_with(".png") || name.ends_with(".jpg")) &&
        name != keep) {
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
}

std::int64_t system_now_ms() {
  return std::chrono::duration_cast<milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The position as the player would show it now.
void fill_timeline(json& state, const platform::MediaState& media, std::int64_t at) {
  std::int64_t position = 0, duration = 0;
  if (media.timeline) {
    position = std::max<std::int64_t>(0, media.timeline->position_ms);
    duration = std::max<std::int64_t>(0, media.timeline->duration_ms);
    // Players report a position together with the time it was taken, so while playing the elapsed
    // time is added: 60000 ms reported 5000 ms ago becomes 65000. A paused player keeps the
    // reported position.
    if (media.playing && media.timeline->updated_ms) {
      std::int64_t updated = *media.timeline->updated_ms;
      // An update time of zero or below, or one later than at, leaves the reported position as it
      // is.
      if (updated >= 1 && updated <= at && at - updated <= kLongestCatchUpMs)
        position += at - updated;
    }
    // A duration of 0 sets no limit; otherwise the catch-up stops at the end of the track, so
    // 65000 of 62000 becomes 62000.
    if (duration != 0 && position > duration) position = duration;
  }
  state["position"] = position;
  state["duration"] = duration;
}

// Write errors are dropped; the next active cycle writes a complete state again.
void write_state(const fs::path& folder, const json& state) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  // Text from a player is not trusted to be UTF-8.
  (void)write_file_atomically(folder / kStateFile,
                              state.dump(-1, ' ', false, json::error_handler_t::replace));
}

}  // namespace

std::optional<MediaCommand> read_media_command(const fs::path& path) {
  auto value = read_json_file(path);
  if (!value || !value->is_object()) return std::nullopt;
  auto id = value->find("id");
  auto cmd = value->find("cmd");
  if (id == value->end() || cmd == value->end() || !cmd->is_string()) return std::nullopt;
  auto number = read_value<std::uint64_t>(*id);
  if (!number) return std::nullopt;
  return MediaCommand{*number, cmd->get<std::string>()};
}

// Drops everything from the first "!" on, then any ".exe" endings, and looks the rest up without
// regard to ASCII case: "MSEdge.exe!App" becomes "msedge" and gives "Edge". An unknown id keeps
// its own case, but one longer than 24 characters gives an empty name.
std::string app_display_name(std::string_view source_app_id) {
  std::string_view id = source_app_id.substr(0, source_app_id.find('!'));
  while (id.ends_with(".exe")) id.remove_suffix(4);
  while (id.ends_with(".EXE")) id.remove_suffix(4);
  std::string lowered = lower_ascii(id);
  for (const auto& known : kKnownApps)
    if (lowered == known.id) return std::string(known.name);
  std::size_t length = scalar_count(id);
  if (length == 0 || length > kLongestAppName) return {};
  return std::string(id);
}

// Tells the format from the leading bytes alone. As the name comes from the content, the same
// picture always gets the same name, and a different one shows up as a new file name in the state.
std::optional<std::string> cover_file_name(std::string_view bytes) {
  std::string format;
  if (bytes.starts_with("\x89PNG"))
    format = "png";
  else if (bytes.starts_with("\xFF\xD8"))
    format = "jpg";
  else
    return std::nullopt;
  return std::string(kCoverPrefix) + sha1_hex(as_bytes(bytes)).substr(0, 12) + "." + format;
}

NowPlayingBridge::NowPlayingBridge(World world) : world_(std::move(world)) {
  if (auto command = read_media_command(world_.folder / kCommandFile)) seen_command_ = command->id;
}

// A missing want file means not wanted. A touch 7999 ms ago still counts, one 8000 ms ago does
// not.
bool NowPlayingBridge::wanted() const {
  struct stat info {};
  if (::stat((world_.folder / kWantFile).c_str(), &info) != 0) return false;
  std::int64_t touched = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 +
                         info.st_mtim.tv_nsec / 1'000'000;
  // A time in the future counts as fresh.
  return world_.now_ms() - touched < kWantFreshMs;
}

void NowPlayingBridge::carry_out_command(const std::optional<std::string>& session) {
  auto command = read_media_command(world_.folder / kCommandFile);
  if (!command) return;
  bool fresh = !seen_command_ || *seen_command_ != command->id;
  // Marked as seen even when there is no session, so a command sent while nothing plays is dropped
  // instead of hitting a player that appears later. Ids are compared for difference only, so a
  // lower id is new too.
  seen_command_ = command->id;
  if (!fresh || !session) return;
  if (command->cmd == "toggle")
    world_.media->act(*session, platform::MediaAction::toggle);
  else if (command->cmd == "next")
    world_.media->act(*session, platform::MediaAction::next);
  else if (command->cmd == "previous")
    world_.media->act(*session, platform::MediaAction::previous);
  // Lets the state read next show the command's effect.
  world_.sleep(kAfterCommand);
}

// Clears the old name first, so each early return leaves the track without a cover rather than
// with the previous track's.
void NowPlayingBridge::refresh_cover(const std::string& session) {
  cover_.reset();
  auto bytes = world_.media->cover(session, kLargestCover);
  if (!bytes) return;
  if (bytes->size() > kLargestCover) bytes->resize(kLargestCover);
  auto name = cover_file_name(*bytes);
  if (!name) return;
  remove_stale_covers(world_.folder, *name);
  std::error_code ec;
  // The name stands for the content, so an existing file needs no rewrite.
  if (!fs::exists(world_.folder / *name, ec)) {
    fs::create_directories(world_.folder, ec);
    (void)write_file_atomically(world_.folder / *name, *bytes);
  }
  cover_ = *name;
}

void NowPlayingBridge::cycle() {
  if (!wanted()) {
    world_.sleep(kIdlePause);
    return;
  }
  auto session = world_.media->current_session();
  // Runs before the player is read so that the new state already reflects the command.
  carry_out_command(session);

  json state = json::object();
  std::optional<platform::MediaState> media;
  // Without a session or a readable player the state holds nothing but "at", which tells the mod
  // that nothing is playing.
  if (session) media = world_.media->read(*session);
  std::int64_t at = world_.now_ms();
  state["at"] = at;
  if (media) {
    state["title"] = media->title;
    state["artist"] = media->artist;
    state["album"] = media->album;
    state["playing"] = media->playing;
    fill_timeline(state, *media, at);
    // The separator keeps different splits apart: title "ab" with artist "c" must not equal "a"
    // with "bc".
    std::string key = media->title + '\x01' + media->artist + '\x01' + media->album;
    if (key != track_key_) {
      // Stored before the cover is fetched, so a track is asked for its cover once, not every
      // second.
      track_key_ = key;
      refresh_cover(*session);
    }
    state["app"] = app_display_name(media->app_id);
    state["art"] = cover_ ? json(*cover_) : json(nullptr);
  }
  write_state(world_.folder, state);
  world_.sleep(kActivePause);
}

// The bridge holds a bare pointer to the media source, so media is declared first and outlives it.
// The sleep passed in is one that the runtime's stop can cut short, after which the loop ends.
void now_playing_bridge() {
  auto media = platform::mpris_media_source();
  NowPlayingBridge bridge({shared_dir(), media.get(), system_now_ms,
                           [](milliseconds pause) { (void)pause_unless_stopping(pause); }});
  while (!stopping()) bridge.cycle();
}

}  // namespace cv::play
