#pragma once
// One game's process and session: starting Java with its output piped, the
// session start that records, lists and announces the game and tucks the
// window away, the exit watcher that undoes all of it, and the force close.
//
// start_java blocks only on posix_spawn. start_session writes instance.json
// (its state-file lock) and takes running_games, then presence_entries, one
// after the other; it starts the exit watcher thread, which takes
// running_games, stopping_games, presence_entries one at a time and never
// across file work. stop_game takes running_games, then stopping_games.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_records.hpp"
#include "base/result.hpp"
#include "base/settings.hpp"
#include "mc/instance.hpp"
#include "play/command_line.hpp"

namespace cv::play {

// A started game: its pid (also its process group and session) and the read
// ends of its output pipes (-1 once handed to the console).
struct GameProcess {
  pid_t pid = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
};

// Starts java with the command in game_dir, stdin from /dev/null, stdout and
// stderr on two close-on-exec pipes, in its own session, with env added to
// the launcher's environment. Failure: "Java didn't start ({java}): {os text}".
Result<GameProcess> start_java(const std::string& java, const JavaCommand& command,
                               const std::filesystem::path& game_dir,
                               const std::vector<std::pair<std::string, std::string>>& env = {});

// After the output threads took the pipes: saves last_played, lists the game,
// sends "game" {id, running: true} and "Playing", tells Discord and the
// friends presence, hides the window behind the tray (or minimises it), and
// starts the exit watcher. Failure: the save's sentence; the game then keeps
// running unlisted, but is still reaped. output_done (start_output_threads'
// future) lets the watcher write its last line after the game's own lines.
// settings: the ones the launch read (Discord, friends presence, tray, minimise).
Result<> start_session(const std::string& id, mc::Instance instance, pid_t pid,
                       const Settings& settings, std::future<void> output_done = {});

// How long the exit watcher waits for the game's output to drain after the
// game ended: a child of the game can hold the pipes open for ever.
inline constexpr std::chrono::seconds kOutputDrain{3};

// The "details" of the Discord activity: the first 100 characters of the
// name, padded with two spaces when shorter than 2.
std::string activity_details(std::string_view name);
// The whole Discord activity of a game starting at unix_seconds.
json game_activity(const mc::Instance& instance, std::uint64_t unix_seconds);

// The exit's code: the exit status, or 128 + the signal for a signal death;
// none when waiting failed.
std::optional<std::int32_t> exit_code_of(int wait_status);
// The console's last line for a game's end.
std::string exit_line(std::string_view display_name, std::optional<std::int32_t> code,
                      bool forced);

// Force-closes the game's whole process group and marks it as stopping.
// Failures: "That instance isn't running.", "The game couldn't be closed."
Result<> stop_game(std::string_view id);

// Marks of games the player closed (the exit watcher reads and clears them).
void mark_stopping(std::string_view id);
// Removes every mark of id; true when there was one.
bool take_stopping(std::string_view id);

}  // namespace cv::play
