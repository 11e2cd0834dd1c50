#pragma once
// Installing an instance's version: choosing the version file it launches
// (the game's own, a Fabric or Quilt profile, or what the Forge or NeoForge
// installer writes), putting it in place and then checking every game file.
// install_version blocks its task for the whole installation; it holds
// install_lock only while a Forge or NeoForge installer runs and while the
// files it makes are read to decide whether it must, so a stalled download
// never holds another instance's installation. run_loader_installer blocks on
// the blocking pool while the installer runs.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "base/result.hpp"
#include "mc/game_files.hpp"
#include "mc/instance.hpp"

namespace cv::mc {

// One loader installer at a time in the whole launcher: it writes shared
// files in place. Waiters are served in the order they arrived.
class InstallLock {
 public:
  void lock();
  void unlock();
  // How many callers wait behind the holder.
  std::uint64_t waiting();

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
};

InstallLock& install_lock();

// Makes the instance's version ready and answers its game files, the Java
// (for the game and the installer) as check_game_files finds it; sets and
// saves the instance's profile when it changed. Sends "progress" for the
// instance: "Downloading the installer", "Running the {} installer" and those
// of check_game_files. Failures: check_name's refusals, the fetch, download,
// archive and game-file messages, "The installer has no version id.",
// "Java couldn't start the installer: {}", "The {} installer stopped: {}".
Result<GameFiles> install_version(Instance& instance, const Settings& settings);

struct InstallerRun {
  int exit_code = 0;
  std::string out;
  std::string err;
};

// Runs "java -Djava.awt.headless=true -jar <installer> --installClient <data>"
// in the data folder, stdin empty, both output streams captured.
// Failure: the operating system's text when it could not start.
Result<InstallerRun> run_loader_installer(const std::filesystem::path& java,
                                          const std::filesystem::path& installer,
                                          const std::filesystem::path& data_dir);

}  // namespace cv::mc
