#pragma once
// Pressing Play: the command launch_instance and the launch itself, a list of
// named steps from reading the instance to handing the started game to its
// session. Blocks its task throughout (sign-in, installation, file work);
// takes the running-games and getting-ready locks for one lookup each and
// holds neither across a step.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "auth/account.hpp"
#include "deps/missing.hpp"
#include "base/records.hpp"
#include "base/result.hpp"
#include "mc/game_files.hpp"
#include "mc/install_version.hpp"
#include "mc/instance.hpp"
#include "mods/install.hpp"
#include "online/service_file.hpp"
#include "play/client_mod.hpp"

namespace cv::play {

// The launch's job name, the stage the page shows while it gets ready.
inline constexpr std::string_view kJobLaunch = "Getting ready";

// The launch's calls into other subsystems; tests replace them.
struct LaunchServices {
  std::function<Result<auth::Account>()> account = auth::fresh_account;
  std::function<Result<mc::GameFiles>(mc::Instance&, const Settings&)> install =
      mc::install_version;
  std::function<Result<deps::MissingDependencies>(std::string_view)> add_dependencies =
      deps::add_missing_dependencies;
  FabricApiInstaller add_fabric_api = install_fabric_api;
  // Started for every launch; returns at once.
  std::function<void(auth::Account)> write_service_file = online::write_service_file;
};

// From the instance record to the started session; the first failing step's
// sentence is the answer, and what earlier steps did stays done.
Result<> launch_game(std::string_view id, const std::optional<Quick>& quick,
                     const LaunchServices& services = {});

// Takes the instance's mark, then refuses a running game, runs launch_game
// under the mark, and sends "progress" "Stopped" when it failed.
// Failures: "This instance is already running.", "This instance is already
// getting ready.", and those of launch_game.
Result<> launch_instance_with(std::string_view id, const std::optional<Quick>& quick,
                              const LaunchServices& services);

}  // namespace cv::play
