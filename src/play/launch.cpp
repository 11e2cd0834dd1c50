#include "play/launch.hpp"

#include <array>
#include <system_error>
#include <utility>

#include "base/events.hpp"
#include "console/game_log.hpp"
#include "console/output.hpp"
#include "gpu/preference.hpp"
#include "base/os_error.hpp"
#include "base/settings.hpp"
#include "mc/instance_store.hpp"
#include "mc/loaders.hpp"
#include "mc/preparation.hpp"
#include "play/command_line.hpp"
#include "play/jei_warning.hpp"
#include "mc/running_games.hpp"
#include "play/session.hpp"

namespace fs = std::filesystem;

namespace cv::play {
namespace {

// What one launch holds while its steps run; owned by the launch's task.
struct Launch {
  std::string id;
  std::optional<Quick> quick;
  const LaunchServices& services;
  mc::Instance instance;
  auth::Account account;
  Settings settings;
  mc::GameFiles files;
  fs::path game_dir;
  JavaCommand command;
  console::LogFile log;
  std::vector<gpu::EnvVar> env;
};

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

Result<> read_instance(Launch& run) {
  auto instance = mc::load_instance(run.id);
  if (!instance) return fail(instance.error().message);
  if (!instance->dev.empty())
    return fail("This is a development instance. It only runs in the launcher's development copy.");
  run.instance = std::move(*instance);
  return {};
}

Result<> sign_in(Launch& run) {
  auto account = run.services.account();
  if (!account) return fail(account.error().message);
  run.account = std::move(*account);
  return {};
}

Result<> read_settings(Launch& run) {
  run.settings = load_settings();
  run.services.write_service_file(run.account);
  return {};
}

Result<> reset_console(Launch& run) {
  console::reset_game_log(run.id);
  console::add_launcher_line(run.id, "Getting " + run.instance.name + " ready");
  return {};
}

Result<> install_game_files(Launch& run) {
  auto files = run.services.install(run.instance, run.settings);
  if (!files) return fail(files.error().message);
  run.files = std::move(*files);
  emit_progress(run.id, kStageStartingMinecraft, 0, 0);
  console::add_launcher_line(run.id, "Starting Minecraft " + run.files.version + " with Java " +
                                std::to_string(run.files.java_major));
  return {};
}

Result<> prepare_game_dir(Launch& run) {
  auto dir = mc::game_dir(run.id);
  if (!dir) return fail(dir.error().message);
  run.game_dir = std::move(*dir);
  std::error_code ec;
  fs::create_directories(run.game_dir / "logs", ec);
  if (ec) return fail(os_error_text(ec));
  return {};
}

// Never stops the launch: a mod that cannot be placed is simply not there.
Result<> add_client_mod(Launch& run) {
  const mc::Instance& instance = run.instance;
  if (!mc::loader_takes_client_mod(instance.loader) || !client_mod_fits(instance.version) ||
      !instance.dev.empty())
    return {};
  if (instance.preset.empty() && !run.settings.client_everywhere) return {};
  place_client_mod(instance, run.game_dir, run.services.add_fabric_api);
  return {};
}

// "A", "A and B", "A, B and C".
std::string listed(const std::vector<std::string>& names) {
  if (names.size() < 2) return joined(names);
  return joined({names.begin(), names.end() - 1}) + " and " + names.back();
}

// "X Mod is switched off; Y Mod needs it."
std::string switched_off_line(const deps::SwitchedOff& off) {
  return off.title + " is switched off; " + listed(off.needed_by) +
         (off.needed_by.size() == 1 ? " needs it." : " need it.");
}

// Never stops the launch: the game names what is still missing.
Result<> add_dependencies(Launch& run) {
  if (!mc::loader_runs_fabric_mods(run.instance.loader)) return {};
  emit_progress(run.id, kStageCheckingDependencies, 0, 0);
  auto found = run.services.add_dependencies(run.id);
  if (!found) return {};
  if (!found->added.empty())
    console::add_launcher_line(run.id, "Added what the mods need: " + joined(found->added));
  for (const auto& off : found->switched_off)
    console::add_launcher_line(run.id, switched_off_line(off));
  if (!found->unknown.empty())
    console::add_launcher_line(run.id, "Not found on Modrinth, so not added: " + joined(found->unknown) +
                                  " (Minecraft may say these are missing)");
  return {};
}

Result<> quiet_jei(Launch& run) {
  if (run.settings.quiet_jei) quiet_jei_warning(run.game_dir);
  return {};
}

Result<> build_command(Launch& run) {
  auto command = build_java_command(run.files, run.instance, run.settings, run.account, run.quick,
                                    run.game_dir);
  if (!command) return fail(command.error().message);
  run.command = std::move(*command);
  create_natives_folders(run.command.jvm, run.files.natives_dir);
  if (run.files.java_major >= 9)
    return write_classpath_file(run.id, run.files.java_major, run.command.jvm);
  return {};
}

Result<> open_log(Launch& run) {
  auto log = console::open_output_log(run.game_dir);
  if (!log) return fail(log.error().message);
  run.log = std::move(*log);
  return {};
}

Result<> choose_gpu(Launch& run) {
  run.env = gpu::apply_gpu_preference(run.settings.fast_gpu, run.files.java.string());
  return {};
}

// A failed start closes the log file (it leaves with the launch).
Result<> start_game(Launch& run) {
  auto process = start_java(run.files.java.string(), run.command, run.game_dir, run.env);
  if (!process) return fail(process.error().message);
  auto output = console::start_output_threads(run.id, process->stdout_fd, process->stderr_fd,
                                     std::move(run.log));
  return start_session(run.id, std::move(run.instance), process->pid,
                       run.settings, std::move(output));
}

using Step = Result<> (*)(Launch&);

// In this order: the account before the console, so a launch without one
// leaves the last session's lines; the log file last before Java.
constexpr std::array<Step, 13> kSteps{
    read_instance,
    sign_in,
    read_settings,
    reset_console,
    install_game_files,
    prepare_game_dir,
    add_client_mod,
    add_dependencies,
    quiet_jei,
    build_command,
    open_log,
    choose_gpu,
    start_game,
};

}  // namespace

Result<> launch_game(std::string_view id, const std::optional<Quick>& quick,
                     const LaunchServices& services) {
  Launch run{.id = std::string(id), .quick = quick, .services = services};
  for (Step step : kSteps)
    if (auto done = step(run); !done) return done;
  return {};
}

Result<> launch_instance_with(std::string_view id, const std::optional<Quick>& quick,
                              const LaunchServices& services) {
  // Marked first: another launch lets go of its mark only once its game is
  // listed as running, so one of the two checks always sees it.
  // A running game is named as such even where a content job's mark refuses
  // the launch.
  constexpr std::string_view kRunning = "This instance is already running.";
  if (mc::is_running(id)) return fail(std::string(kRunning));
  auto busy = mc::mark_busy(id, kJobLaunch);
  if (!busy) return fail(busy.error().message);
  if (mc::is_running(id)) return fail(std::string(kRunning));
  auto launched = launch_game(id, quick, services);
  if (!launched) emit_progress(id, kStageStopped, 0, 0);
  return launched;
}

}  // namespace cv::play
