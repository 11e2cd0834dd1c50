/*
 * Starts Java with piped output, then records, lists and announces the game and hands it to a
 * watcher thread. start_java returns the pid and the pipes' read ends; start_session takes that
 * pid and starts the thread running watch_game_exit, which blocks until the process ends and then
 * undoes the listing, the presence and the hidden window. stop_game only marks and kills: the
 * clean-up still comes from the watcher, which collects the mark to tell a forced close from a
 * crash.
 */
#include "play/session.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <system_error>

#include "console/game_log.hpp"
#include "discord/presence.hpp"
#include "base/clock.hpp"
#include "base/endpoints.hpp"
#include "base/events.hpp"
#include "base/os_error.hpp"
#include "base/runtime.hpp"
#include "base/settings.hpp"
#include "base/text.hpp"
#include "mc/instance_store.hpp"
#include "online/presence.hpp"
#include "platform/spawn.hpp"
#include "platform/window_control.hpp"
#include "mc/running_games.hpp"
#include "play/session_clock.hpp"
#include "play/tray.hpp"

namespace cv::play {
namespace {

// Guards stopping_games, which stop_game's caller adds to and the watcher threads erase from.
std::mutex stopping_mutex;
std::vector<std::string> stopping_games;

// Both ends close-on-exec, so a later game never holds this one's pipe open.
Result<std::pair<int, int>> output_pipe() {
  int fds[2];
  // pipe2 puts the read end first, so in the returned pair first is read and second is written.
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  return std::pair{fds[0], fds[1]};
}

// Blocks the calling thread until the child ends. None covers both a failed wait and a status that
// is neither an exit nor a signal death.
std::optional<std::int32_t> wait_for_exit(pid_t pid) {
  auto status = platform::wait_for_child(pid);
  if (!status) return std::nullopt;
  return exit_code_of(*status);
}

std::string display_name(const mc::Instance& instance) {
  return instance.dev.empty() ? "Minecraft" : "The dev client";
}

// The sum is made inside the update, on the record handed to the callback, so other fields keep
// their values. A failed save loses this session's time, but the rest of the clean-up goes on.
void add_play_time(const std::string& id, std::uint64_t seconds) {
  (void)mc::update_instance(id, [seconds](mc::Instance& instance) { instance.play_seconds += seconds; });
}

// Runs on the game's own thread. Play time counts from here, not from the spawn. output_done may
// hold an empty future, which must not be waited on, hence the valid() test.
void watch_game_exit(pid_t pid, std::string id, std::string name,
                     std::shared_ptr<std::future<void>> output_done) {
  auto started = session_clock()();
  auto code = wait_for_exit(pid);
  // The launcher is ending: the game runs on, and its end is not recorded.
  if (!code && stopping()) return;
  // The id leaves the list first, so the any_running test below and the rebuilt tray menu see only
  // the other games.
  mc::remove_running_game(id);
  // Taken however the game ended: a mark left behind would make the next session of this id read
  // as force closed.
  bool forced = take_stopping(id);
  auto elapsed = session_clock()() - started;
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  // The clock is replaceable and may run backwards; a negative count cast to unsigned would add an
  // enormous play time.
  add_play_time(id, seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds));
  // "The lines above say why": the game's last lines go out first.
  if (output_done->valid()) output_done->wait_for(kOutputDrain);
  console::add_launcher_line(id, exit_line(name, code, forced));
  discord::end_game_presence(id);
  if (!mc::any_running()) online::presence_request_task();
  // code is null when no exit code could be had, so a listener can tell that from a clean 0.
  emit("game", ordered_json{{"id", id},
                            {"running", false},
                            {"code", code ? ordered_json(*code) : ordered_json(nullptr)},
                            {"forced", forced}});
  // This is the watcher's thread, so the window and tray work is handed to the main one.
  if (hidden_by_launcher) platform::run_on_main(after_game_window);
  if (platform::main_window_exists()) {
    platform::request_main_window(platform::MainWindowOp::Unminimise);
  }
}

void tell_presence(const std::string& id, const mc::Instance& instance, const Settings& settings) {
  if (settings.discord_status) {
    discord::show_game_presence({id, game_activity(instance, unix_seconds())});
  }
  if (settings.friends_presence) {
    auto text = discord::presence_state_text(instance);
    // exchange returns the old value: the first caller sees false and starts the loop, later ones
    // see true and only send their text. The loop gets any_running as its test, so the game must
    // already be listed here.
    if (online::presence_loop_running.exchange(true)) {
      online::send_presence(std::move(text));
    } else {
      online::presence_loop(std::move(text), mc::any_running);
    }
  }
}

void tuck_window_away(const Settings& settings) {
  // The tray wins over minimising. If its icon can't be built the window is not hidden, and the
  // minimise setting below still gets its turn.
  if (settings.tray && platform::main_window_exists() && build_playing_tray()) {
    hidden_by_launcher = true;
    platform::request_main_window(platform::MainWindowOp::Hide);
    platform::set_webview_playing(true);
    return;
  }
  if (settings.minimize_on_launch && platform::main_window_exists()) {
    platform::request_main_window(platform::MainWindowOp::Minimise);
  }
}

}  // namespace

Result<GameProcess> start_java(const std::string& java, const JavaCommand& command,
                               const std::filesystem::path& game_dir,
                               const std::vector<std::pair<std::string, std::string>>& env) {
  auto not_started = [&](const std::string& why) {
    return fail("Java didn't start (" + excerpt(java) + "): " + why);
  };
  auto out = output_pipe();
  if (!out) return not_started(out.error().message);
  // From here every failure has to close the descriptors opened so far; the caller gets none of
  // them.
  auto err = output_pipe();
  if (!err) {
    ::close(out->first);
    ::close(out->second);
    return not_started(err.error().message);
  }

  // Java reads what follows the main class as the program's own arguments, so the JVM options must
  // come before it.
  std::vector<std::string> args = command.jvm;
  args.push_back(command.main_class);
  args.insert(args.end(), command.game.begin(), command.game.end());

  // The child runs these actions in the order added. The dup2 calls must precede closefrom, which
  // closes the original pipe ends; the copies on 1 and 2 are not close-on-exec and so survive into
  // Java.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out->second, 1);
  posix_spawn_file_actions_adddup2(&actions, err->second, 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawn_file_actions_addchdir_np(&actions, game_dir.c_str());
  platform::SpawnOptions options{.new_session = true, .extra_env = env};
  auto pid = platform::spawn_process(java, args, actions, options);
  // The parent's write ends go whether or not the spawn worked. While one stayed open here, a
  // reader would never see the end of the output.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out->second);
  ::close(err->second);
  if (!pid) {
    ::close(out->first);
    ::close(err->first);
    return not_started(pid.error().message);
  }
  return GameProcess{*pid, out->first, err->first};
}

Result<> start_session(const std::string& id, mc::Instance instance, pid_t pid,
                       const Settings& settings, std::future<void> output_done) {
  // Set on the local copy too, which is the one tell_presence is given.
  instance.last_played = unix_seconds();
  // Under the record's lock, over what is on disk now: a change made while
  // the game got ready (its memory, its name) is not written back over.
  auto saved = mc::update_instance(
      id, [&](mc::Instance& on_disk) { on_disk.last_played = instance.last_played; });
  if (!saved) {
    // Unlisted and unwatched, but never left a zombie.
    try {
      // The thread only collects the exit status; no play time or exit line comes of it.
      start_thread([pid] { (void)wait_for_exit(pid); });
    } catch (const std::system_error&) {
    }
    return std::unexpected(saved.error());
  }
  // Listed before the presence and the tray, as both read the list: the menu built below needs
  // this game's "Close" item.
  mc::add_running_game({id, static_cast<std::uint32_t>(pid)});
  emit("game", ordered_json{{"id", id}, {"running", true}});
  emit_progress(id, kStagePlaying, 0, 0);
  tell_presence(id, instance, settings);
  tuck_window_away(settings);
  try {
    // A std::future can only be moved; behind a shared_ptr the closure stays copyable.
    start_thread([pid, id, name = display_name(instance),
                  output_done = std::make_shared<std::future<void>>(std::move(output_done))] {
      watch_game_exit(pid, id, name, output_done);
    });
  } catch (const std::system_error& error) {
    // Nothing would ever take an unwatched game off the list and free its id.
    mc::remove_running_game(id);
    discord::end_game_presence(id);
    return fail(os_error_text(error.code()));
  }
  return {};
}

// Counts UTF-8 characters, not bytes, so the cut never splits one. "é" is two bytes: the outer
// loop takes the first, the inner one the second, characters is 1, and two spaces are added. An
// empty name gives just the two spaces.
std::string activity_details(std::string_view name) {
  std::size_t end = 0;
  int characters = 0;
  while (end < name.size() && characters < 100) {
    ++end;
    // Continuation bytes belong to the character before them.
    while (end < name.size() && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) ++end;
    ++characters;
  }
  std::string details(name.substr(0, end));
  if (characters < 2) details += "  ";
  return details;
}

json game_activity(const mc::Instance& instance, std::uint64_t unix_seconds) {
  std::string site(endpoints().maker_site);
  return json{
      {"details", activity_details(instance.name)},
      {"state", discord::presence_state_text(instance)},
      {"timestamps", {{"start", unix_seconds}}},
      {"assets",
       {{"large_image", site + "/apple-touch-icon.png"},
        {"large_text", std::string(kProductName)}}},
      {"buttons", json::array({{{"label", "Get Corvane"}, {"url", site + "/download/"}}})},
  };
}

// A game killed by SIGKILL (9) gives 137, one ended by SIGTERM (15) gives 143.
std::optional<std::int32_t> exit_code_of(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return std::nullopt;
}

std::string exit_line(std::string_view display_name, std::optional<std::int32_t> code,
                      bool forced) {
  // Tested first because a force close ends in SIGKILL, whose 137 would otherwise read as a crash.
  if (forced) return "Force closed";
  if (code && *code != 0) {
    return std::string(display_name) + " stopped with code " + std::to_string(*code) +
           ": the lines above say why";
  }
  return std::string(display_name) + " closed";
}

void mark_stopping(std::string_view id) {
  std::lock_guard lock(stopping_mutex);
  stopping_games.emplace_back(id);
}

bool take_stopping(std::string_view id) {
  std::lock_guard lock(stopping_mutex);
  // Erases every mark at once, so closing the same game twice leaves nothing for its next session.
  auto removed = std::erase(stopping_games, id);
  return removed > 0;
}

Result<> stop_game(std::string_view id) {
  auto pid = mc::running_pid(id);
  if (!pid) return fail("That instance isn't running.");
  // Marked before the kill: the watcher may wake as soon as the signal lands, and would find no
  // mark.
  mark_stopping(id);
  // The game leads its own session, so its group holds the game and every child it started.
  if (::kill(-static_cast<pid_t>(*pid), SIGKILL) != 0) return fail("The game couldn't be closed.");
  return {};
}

}  // namespace cv::play
