// Where the other launchers are looked for: the roots from the environment
// and the user-dirs file, and the table built on them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "imports/sources.hpp"
#include "support/files.hpp"
#include "support/temp_env.hpp"

namespace cv::imports {
namespace {

namespace fs = std::filesystem;

// The rows share one process environment and one config folder, so each row puts XDG_DATA_HOME,
// XDG_DOCUMENTS_DIR and user-dirs.dirs into a known state before source_roots() reads them.
// Otherwise a row could inherit what an earlier one set.
TEST(Sources, RootsFollowTheEnvironment) {
  test::TempEnv env;
  fs::path home = env.home();
  // With the variable unset, user-dirs.dirs decides: "$HOME/Papers" gives home / "Papers", and
  // "/mnt/papers" stands as it is, even with \r\n after it. A bare "papers" is neither, so the
  // answer is home / "Documents", the same as with no file.
  struct Case {
    const char* what;
    bool data_home_set;
    const char* documents_env;  // nullptr: unset
    const char* user_dirs;      // nullptr: no file
    fs::path data_home, documents;
  } cases[] = {
      {"all set", true, "/srv/docs", nullptr, env.data(), "/srv/docs"},
      {"defaults", false, nullptr, nullptr, home / ".local/share", home / "Documents"},
      {"user-dirs relative to home", true, nullptr,
       "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n",
       env.data(), home / "Papers"},
      {"user-dirs absolute", true, nullptr, "XDG_DOCUMENTS_DIR=\"/mnt/papers\"\r\n", env.data(),
       "/mnt/papers"},
      {"user-dirs naming something else", true, nullptr, "XDG_DOCUMENTS_DIR=\"papers\"\n",
       env.data(), home / "Documents"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.data_home_set)
      ::setenv("XDG_DATA_HOME", env.data().c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
    if (c.documents_env)
      ::setenv("XDG_DOCUMENTS_DIR", c.documents_env, 1);
    else
      ::unsetenv("XDG_DOCUMENTS_DIR");
    // A row with nullptr has to find no file, whatever ran before it. Removing a file that isn't
    // there is no error.
    fs::remove(env.config() / "user-dirs.dirs");
    if (c.user_dirs) test::write_file(env.config() / "user-dirs.dirs", c.user_dirs);
    auto roots = source_roots();
    EXPECT_EQ(roots.home, home);
    EXPECT_EQ(roots.data_home, c.data_home);
    EXPECT_EQ(roots.documents, c.documents);
  }
}

TEST(Sources, NativePlacesComeBeforeFlatpakOnesAndNoneTwice) {
  // Two of the three roots are the same folder, so a place reached from both would be listed
  // twice. The expected CurseForge row has /h/curseforge/minecraft/Instances once.
  auto sources = launcher_sources({"/d", "/h", "/h"});
  std::vector<std::string> seen;
  for (const auto& source : sources) {
    std::string row = std::string(source.from) + ":";
    for (const auto& folder : source.folders) row += " " + folder.string();
    seen.push_back(row);
  }
  // Vectors compare in order, so this fixes the order of the launchers as well as that of the
  // folders within each row.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "Modrinth App: /d/ModrinthApp/profiles /d/com.modrinth.theseus/profiles "
                      "/h/.config/com.modrinth.theseus/profiles "
                      "/h/.var/app/com.modrinth.ModrinthApp/data/ModrinthApp/profiles",
                      "Prism Launcher: /d/PrismLauncher "
                      "/h/.var/app/org.prismlauncher.PrismLauncher/data/PrismLauncher",
                      "PolyMC: /d/PolyMC /h/.var/app/org.polymc.PolyMC/data/PolyMC",
                      "CurseForge: /h/curseforge/minecraft/Instances",
                      "Minecraft Launcher: /h/.minecraft /h/.var/app/com.mojang.Minecraft/.minecraft",
                  }));
}

}  // namespace
}  // namespace cv::imports
