// Taking the data folder at start: one launcher process per folder, and what
// a killed process left behind cleaned away.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <string>

#include "app/data_folder.hpp"
#include "base/paths.hpp"
#include "platform/spawn.hpp"
#include "support/files.hpp"
#include "support/temp_env.hpp"
#include "worlds/restore.hpp"

namespace {

namespace fs = std::filesystem;

// A forked copy of this (single-threaded) test that runs fn, says its answer
// through a pipe, then stays until told to end: a launcher process of its own.
class ChildProcess {
 public:
  template <class F>
  explicit ChildProcess(F fn) {
    int said[2], told[2];
    if (::pipe(said) != 0 || ::pipe(told) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(said[0]);
      ::close(told[1]);
      std::string answer = fn();
      (void)!::write(said[1], answer.data(), answer.size());
      ::close(said[1]);
      char c;
      (void)!::read(told[0], &c, 1);
      ::_exit(0);
    }
    ::close(said[1]);
    ::close(told[0]);
    said_ = said[0];
    told_ = told[1];
  }
  ~ChildProcess() { end(); }

  std::string answer() {
    std::string out;
    char buffer[256];
    for (ssize_t n; (n = ::read(said_, buffer, sizeof buffer)) > 0;) out.append(buffer, n);
    return out;
  }
  void end() {
    if (pid_ <= 0) return;
    ::close(told_);
    ::close(said_);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int said_ = -1, told_ = -1;
};

std::string result_text(const cv::Result<>& taken) {
  return taken ? std::string("taken") : taken.error().message;
}

// The id of a process that has ended.
long ended_process() {
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

class DataFolder : public ::testing::Test {
 protected:
  DataFolder() { cv::reset_paths_for_tests(); }
  ~DataFolder() override { cv::reset_paths_for_tests(); }
  cv::test::TempEnv env;
  fs::path data = env.data() / "CorvaneLauncher";
};

TEST_F(DataFolder, ASecondProcessIsRefusedAndAProgramStartedByTheFirstHoldsNothing) {
  {
    ChildProcess first([] { return result_text(cv::app::take_data_folder()); });
    ASSERT_EQ(first.answer(), "taken");
    EXPECT_EQ(result_text(cv::app::take_data_folder()),
              "Another Corvane Launcher is already using the data folder. Close it before "
              "starting a new one.");
  }
  // A launcher that started a long-lived program (as it starts the game), then ended.
  ChildProcess starter([] {
    auto taken = cv::app::take_data_folder();
    if (!taken) return result_text(taken);
    auto program = cv::platform::spawn_detached("sleep", {"30"}, {.new_session = true});
    return program ? std::to_string(*program) : program.error().message;
  });
  std::string program = starter.answer();
  starter.end();
  ASSERT_FALSE(program.empty());
  ASSERT_TRUE(std::isdigit(static_cast<unsigned char>(program[0]))) << program;
  EXPECT_EQ(result_text(cv::app::take_data_folder()), "taken");
  ::kill(std::stoi(program), SIGKILL);
}

TEST_F(DataFolder, TemporaryFilesOfEndedWritersAreRemoved) {
  const std::string gone = std::to_string(ended_process());
  struct Case {
    fs::path file;
    bool kept;
  } cases[] = {
      {data / ("settings.json.tmp." + gone + ".0"), false},
      {data / ("accounts.dat.tmp." + gone + ".12"), false},
      {data / "accounts.tmp", false},  // an older build's fixed name
      {data / "cache" / ("version_manifest_v2.json.tmp." + gone + ".3"), false},
      {data / "instances" / "a" / ("instance.json.tmp." + gone + ".1"), false},
      {data / "versions" / "1.20.1" / ("1.20.1.json.tmp." + gone + ".2"), false},
      {data / "skins" / "Pack" / ("Steve.png.tmp." + gone + ".0"), false},
      {env.config() / "CorvaneLauncher" / ("accounts.key.tmp." + gone + ".0"), false},
      {env.config() / "CorvaneLauncher" / ("accounts.key.tmp" + gone), false},
      {env.home() / ".corvane" / ("now-playing.json.tmp." + gone + ".4"), false},
      {data / "settings.json.tmp.1.0", true},  // its writer is still running
      {data / "settings.json", true},
      {data / "instances" / "a" / "instance.json", true},
      {data / "notes.tmp", true},
      {data / "backup.tmp.old.0", true},
      {data / "instances" / "a" / "minecraft" / ("options.txt.tmp." + gone + ".0"), true},
  };
  for (const auto& c : cases) cv::test::write_file(c.file, "{}");
  ASSERT_TRUE(cv::app::take_data_folder());
  for (const auto& c : cases) EXPECT_EQ(fs::exists(c.file), c.kept) << c.file;
}

// Each row a file as a killed launcher leaves it, or one of the same folders
// that must stay.
TEST_F(DataFolder, WhatKilledInstallsRestoresBackupsAndUpdatesLeftIsRemoved) {
  const std::string gone = std::to_string(ended_process());
  const fs::path temp = env.root() / "tmp";
  ::setenv("TMPDIR", temp.c_str(), 1);
  const fs::path half = data / "instances" / "half";  // a modpack install killed mid-download
  const fs::path hub = data / "instances" / "hub";
  const fs::path game = hub / "minecraft";
  const fs::path packs = data / "cache" / "modpacks";
  const fs::path copied = data / "instances" / "copied";  // an import or a move killed mid-copy
  const fs::path downloads = env.home() / "Downloads";
  struct Case {
    fs::path file;
    bool kept;
  } cases[] = {
      {half / "instance.json", false},
      {half / ".being-made", false},
      {half / "minecraft" / "mods" / "a.jar", false},
      {half / "minecraft" / "mods" / "b.jar.part", false},
      {copied / "instance.json", false},
      {copied / ".being-made", false},
      {copied / "minecraft" / "saves" / "Farm" / "level.dat", false},
      {hub / "instance.json", true},
      {game / "saves" / "Farm" / "level.dat", true},
      // No restore's note names it: a world of the player's (an import brings such).
      {game / "saves" / "Farm.restoring" / "level.dat", true},
      {game / "saves" / "Farm.restoring" / "region" / "r.0.0.mca", true},
      {hub / "backups" / "Farm" / "100-manual.zip", true},
      {hub / "backups" / "Farm" / "200-manual.zip.part", false},
      {hub / "backups" / "Farm" / "notes.part", true},
      {hub / "backups" / "Farm" / ".100-manual.zip.level", true},
      {hub / "backups" / "Farm" / (".200-manual.zip.level.tmp." + gone + ".1"), false},
      {game / "mods" / "sodium.jar", true},
      {game / "mods" / ".sodium.jar.0123456789abcdef.download", false},
      {game / "resourcepacks" / ".pack.zip.0123456789abcdef.download.part", false},
      {game / "shaderpacks" / ".s.zip.0123456789abcdef.download", false},
      // A removal of an unpacked pack killed while it deleted the folder.
      {game / "resourcepacks" / ".Big.0123456789abcdef.download" / "a" / "pack.mcmeta", false},
      {game / "shaderpacks" / ".s.zip.0123456789ABCDEF.download", true},
      {game / "shaderpacks" / ".hidden", true},
      // hub's pack lists config/cfg.toml: its folder is swept too.
      {game / "config" / ".cfg.toml.0123456789abcdef.download.part", false},
      {game / "config" / "cfg.toml", true},
      {game / "notes" / ".n.txt.0123456789abcdef.download", true},
      {packs / "import-1700000000.mrpack", false},
      {packs / "share-1700000000-2.mrpack", false},
      {packs / "sky-pack-1.0.mrpack", true},
      {packs / "import-notes.mrpack", true},
      {downloads / (".export-" + gone + "-0.mrpack.part"), false},
      {downloads / ".export-1-0.mrpack.part", true},  // its writer runs
      {downloads / (".export-" + gone + "-notes.mrpack.part"), true},
      {downloads / "Sky.mrpack", true},
      {temp / ("corvane-update-" + gone + "-a1B2c3") / "corvane-launcher-installer", false},
      {temp / "corvane-update-a1B2c3" / "corvane-launcher-installer", false},  // an older build's
      {temp / "corvane-update-1-a1B2c3" / "corvane-launcher-installer", true},  // its writer runs
      {temp / "corvane-notes" / "corvane-launcher-installer", true},
  };
  for (const auto& c : cases) cv::test::write_file(c.file, "{}");
  cv::test::write_file(hub / "pack.json", R"({"project": "sky", "files": ["config/cfg.toml"]})");
  ASSERT_TRUE(cv::app::take_data_folder());
  for (const auto& c : cases) EXPECT_EQ(fs::exists(c.file), c.kept) << c.file;
  EXPECT_FALSE(fs::exists(half));
  EXPECT_FALSE(fs::exists(copied));
  EXPECT_FALSE(fs::exists(game / "resourcepacks" / ".Big.0123456789abcdef.download"));
  EXPECT_FALSE(fs::exists(temp / ("corvane-update-" + gone + "-a1B2c3")));
  ::unsetenv("TMPDIR");
}

// What older builds left of a killed restore noted no identity: a note in
// the saves folder, or a mark inside the folder set aside. The start cannot
// tell those from names a stranger wrote, so it moves and deletes nothing by
// them: every folder stays, listed under the name it has, and only the note
// in the saves folder goes.
TEST_F(DataFolder, WhatOlderBuildsNotedOfAKilledRestoreMovesNothing) {
  const fs::path saves = data / "instances" / "hub" / "minecraft" / "saves";
  const std::string mark(cv::worlds::kSetAsideMark);
  cv::test::write_file(data / "instances" / "hub" / "instance.json", "{}");
  cv::test::write_file(saves / "Island" / "level.dat", "the island now");
  const char* left[] = {"Farm.replaced", "Island.replaced", "Two.replaced", "Two.replaced.2",
                        "Ten.replaced.10", "Lone.replaced"};
  for (const char* name : left) {
    cv::test::write_file(saves / name / "level.dat", name);
    cv::test::write_file(saves / name / mark, "");
  }
  cv::test::write_file(saves / mark, R"({"world":"Lone","aside":"Lone.replaced","backed_up":true})");
  ASSERT_TRUE(cv::app::take_data_folder());
  for (const char* name : left) {
    EXPECT_EQ(cv::test::read_file(saves / name / "level.dat"), name) << name;
    EXPECT_TRUE(fs::exists(saves / name / mark)) << name;
  }
  EXPECT_EQ(cv::test::read_file(saves / "Island" / "level.dat"), "the island now");
  for (const char* world : {"Farm", "Two", "Ten", "Lone"}) EXPECT_FALSE(fs::exists(saves / world));
  EXPECT_FALSE(fs::exists(saves / mark));
}

}  // namespace
