// Quieting the JEI recipe-sync warning: which mods folders count, and what
// becomes of the settings file in each state it can be in, a FIFO included.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>

#include "play/jei_warning.hpp"
#include "support/files.hpp"
#include "support/hang_guard.hpp"
#include "support/temp_env.hpp"

namespace cv {
namespace {

namespace fs = std::filesystem;

// Each row gives the mods folder's files, the settings file before the call and the settings file
// expected after it. The comparison is on the whole text, so even a changed space or line ending
// fails a row.
TEST(JeiWarning, TheSettingsFileInEachState) {
  struct Case {
    std::string name;
    std::vector<std::string> mods;
    std::optional<std::string> before;  // none: no file
    std::optional<std::string> after;   // none: still no file
  } cases[] = {
      {"created for a JEI archive", {"JEI-1.21.1-fabric.jar"}, std::nullopt,
       "[advanced]\n\trecipeSyncWarningEnabled = false\n"},
      {"every switch turned off",
       {"jei-19.0.jar"},
       "a\nrecipeSyncWarningEnabled = true\nb\nrecipeSyncWarningEnabled = true\n",
       "a\nrecipeSyncWarningEnabled = false\nb\nrecipeSyncWarningEnabled = false\n"},
      {"written without spaces stays", {"jei-19.0.jar"}, "recipeSyncWarningEnabled=true\n",
       "recipeSyncWarningEnabled=true\n"},
      {"already off stays", {"jei-19.0.jar"}, "recipeSyncWarningEnabled = false\n",
       "recipeSyncWarningEnabled = false\n"},
      {"not UTF-8 is rewritten", {"jei-19.0.jar"}, std::string("\xff\xfe x", 4),
       std::string(play::kJeiQuietText)},
      {"a switched-off archive does not count", {"jei-19.0.jar.disabled"}, std::nullopt,
       std::nullopt},
      {"other mods do not count", {"justenoughitems.jar", "jei-notes.txt"}, std::nullopt,
       std::nullopt},
      {"no mods folder", {}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempEnv env;
    const fs::path game = env.root() / "minecraft";
    const fs::path ini = game / "config" / "jei" / "client" / "default" / "jei-client.ini";
    // A row without mods writes nothing here, so its mods folder does not exist at all, which is
    // the state the last row needs.
    for (const auto& mod : c.mods) test::write_file(game / "mods" / mod, "jar");
    // When nothing is written, the config folders are absent too, so the first row also shows that
    // the call creates the whole path down to the file.
    if (c.before) test::write_file(ini, *c.before);

    play::quiet_jei_warning(game);

    if (c.after)
      EXPECT_EQ(test::read_file(ini), *c.after);
    else
      EXPECT_FALSE(fs::exists(ini));
  }
}

TEST(JeiWarning, AFifoOrFolderInTheFilesPlaceIsLeftAlone) {
  for (bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "FIFO" : "folder");
    test::TempEnv env;
    const fs::path game = env.root() / "minecraft";
    const fs::path ini = game / "config" / "jei" / "client" / "default" / "jei-client.ini";
    test::write_file(game / "mods" / "jei-19.0.jar", "jar");
    // For the FIFO only the parent folders are made, because mkfifo fails with EEXIST if the name
    // is taken. In the other round the settings path itself becomes a folder.
    fs::create_directories(fifo ? ini.parent_path() : ini);
    if (fifo) {
      ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
    }

    // Opening a FIFO to read blocks until somebody opens it to write, and nobody does here, so the
    // call runs under a time limit. The path is captured by value, so the work does not depend on
    // this scope's variable.
    ASSERT_TRUE(test::finishes_within([game] {
      play::quiet_jei_warning(game);
      return true;
    })) << "the settings file was waited on";
    // The type is asked for without opening the entry. A regular file written in its place would
    // fail one of these two checks in either round.
    EXPECT_EQ(fs::is_fifo(fs::symlink_status(ini)), fifo);
    EXPECT_EQ(fs::is_directory(fs::symlink_status(ini)), !fifo);
  }
}

}  // namespace
}  // namespace cv
