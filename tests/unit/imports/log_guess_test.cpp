// The version guess from a game folder's newest log, the official launcher's
// version ids, and the loader versions put into the installers' form.
#include <gtest/gtest.h>

#include "imports/log_guess.hpp"
#include "imports/scan.hpp"
#include "packs/pack_contents.hpp"
#include "support/files.hpp"
#include "support/temp_env.hpp"

namespace cv::imports {
namespace {

// Checks the parsing that tells a game version and loader from text: log lines, single launch
// flags, loader versions and the official launcher's version ids. Log guesses are compared as JSON
// text, with "nothing" for no guess, so a failed check prints both sides readably. The log cases
// start with plain text and then go through a real file to test the read limit. The remaining
// tables call one function per row and need no files.
std::string shown(const std::optional<VersionGuess>& guess) {
  return guess ? write_value(*guess).dump() : "nothing";
}

// Goes through the same shown as the actual result, so both sides are written alike.
std::string guess(std::string version, std::string loader, std::string loader_version) {
  return shown(VersionGuess{std::move(version), std::move(loader), std::move(loader_version)});
}

// Lines are tried from the top and the first one with a known marker settles the result, even when
// it yields no version. So "Loading Minecraft " with no word after it gives "nothing", although
// the next line has complete Forge flags.
TEST(LogGuess, TheFirstLineThatTellsDecides) {
  struct Case {
    const char* what;
    std::string log;
    // On a loading line the loader version is the text after the last blank. That is why a
    // trailing blank gives an empty one, and why "0.15.0 --fml.mcVersion 1.12" gives 1.12 and not
    // 0.15.0. Without "Quilt" in the line the loader is fabric.
    std::string expected;
  } cases[] = {
      {"fabric", "[12:00:00] [main/INFO]: Loading Minecraft 1.20.1 with Fabric Loader 0.14.21\n",
       guess("1.20.1", "fabric", "0.14.21")},
      {"quilt", "[main/INFO]: Loading Minecraft 1.20.1 with Quilt Loader 0.19.2",
       guess("1.20.1", "quilt", "0.19.2")},
      {"crlf lines", "first\r\n[main/INFO]: Loading Minecraft 1.21 with Fabric Loader 0.16.5\r\n",
       guess("1.21", "fabric", "0.16.5")},
      {"a trailing blank leaves the loader version empty",
       "Loading Minecraft 1.20.1 with Fabric Loader \n", guess("1.20.1", "fabric", "")},
      {"the rest ends at the marker's next occurrence",
       "Loading Minecraft 1.19 x Loading Minecraft 1.20", guess("1.19", "fabric", "")},
      {"no word after the marker ends the search",
       "Loading Minecraft \n--fml.mcVersion, 1.20.1, --fml.forgeVersion, 47.2.0\n", "nothing"},
      {"forge", "[main/INFO]: Launching with [--fml.forgeVersion, 47.2.0, --fml.mcVersion, 1.20.1]",
       guess("1.20.1", "forge", "1.20.1-47.2.0")},
      {"neoforge",
       "args [--fml.neoForgeVersion, 20.4.80-beta, --fml.mcVersion, 1.20.4, --fml.neoFormVersion]",
       guess("1.20.4", "neoforge", "20.4.80-beta")},
      {"neoforge on 1.20.1", "--fml.neoForgeVersion 47.1.79 --fml.mcVersion 1.20.1",
       guess("1.20.1", "neoforge", "1.20.1-47.1.79")},
      {"neither loader flag", "--fml.mcVersion, 1.18.2]", guess("1.18.2", "forge", "")},
      {"a flag with nothing after it", "--fml.mcVersion", guess("", "forge", "")},
      {"the loading line is tried before the flags on one line",
       "Loading Minecraft 1.20.1 with Fabric Loader 0.15.0 --fml.mcVersion 1.12",
       guess("1.20.1", "fabric", "1.12")},
      {"an earlier forge line wins over a later fabric one",
       "--fml.mcVersion 1.16.5 --fml.forgeVersion 36.2.39\nLoading Minecraft 1.20.1 x",
       guess("1.16.5", "forge", "1.16.5-36.2.39")},
      {"nothing tells", "[main/INFO]: Setting user: Steve\n", "nothing"},
      {"empty log", "", "nothing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shown(guess_version_from_text(c.log)), c.expected);
  }
}

TEST(LogGuess, ReadsOnlyTheHeadOfLatestLog) {
  test::TempEnv env;
  auto folder = env.root() / "game";
  // The folder does not exist yet; a missing log means no guess and is not an error.
  EXPECT_EQ(shown(guess_version_from_log(folder)), "nothing");

  std::string line = "Loading Minecraft 1.20.1 with Fabric Loader 0.14.21\n";
  // Padding and line together are exactly kLogReadLimit bytes, so the line's last byte is the last
  // one read. The dots run straight into "Loading", so the marker need not start a line.
  std::string padding(kLogReadLimit - line.size(), '.');
  test::write_file(folder / "logs" / "latest.log", padding + line);
  EXPECT_EQ(shown(guess_version_from_log(folder)), guess("1.20.1", "fabric", "0.14.21"));

  // The same line starting right after the cut.
  test::write_file(folder / "logs" / "latest.log",
                   std::string(kLogReadLimit - 1, '.') + "\n" + line);
  EXPECT_EQ(shown(guess_version_from_log(folder)), "nothing");

  std::filesystem::remove(folder / "logs" / "latest.log");
  // A folder in the log's place exists but can't be read as text, and must end in no guess as
  // well.
  std::filesystem::create_directories(folder / "logs" / "latest.log");
  EXPECT_EQ(shown(guess_version_from_log(folder)), "nothing");
}

// Commas and blanks after the flag are skipped, and the value runs up to the next comma, blank or
// closing bracket. In the doubled flag the search stops at the second occurrence, so the 2 is not
// taken.
TEST(LogGuess, FlagValues) {
  struct Case {
    const char* line;
    const char* flag;
    // nullopt means that the flag is not in the line; an empty string means that it is there
    // without a value.
    std::optional<std::string> expected;
  } cases[] = {
      {"[--fml.forgeVersion, 47.2.0, --x]", "--fml.forgeVersion", "47.2.0"},
      {"--fml.forgeVersion 47.2.0 --x", "--fml.forgeVersion", "47.2.0"},
      {"--fml.forgeVersion, 47.2.0]", "--fml.forgeVersion", "47.2.0"},
      {"--fml.forgeVersion", "--fml.forgeVersion", ""},
      {"--fml.forgeVersion,,  ", "--fml.forgeVersion", ""},
      {"--fml.forgeVersion--fml.forgeVersion 2", "--fml.forgeVersion", ""},
      {"--fml.mcVersion 1", "--fml.forgeVersion", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(log_flag_value(c.line, c.flag), c.expected);
  }
}

TEST(LoaderVersions, PutIntoTheInstallersForm) {
  struct Case {
    const char* loader;
    const char* minecraft;
    const char* version;
    const char* expected;
  } cases[] = {
      {"forge", "1.20.1", "47.2.0", "1.20.1-47.2.0"},
      {"forge", "1.20.1", "1.20.1-47.2.0", "1.20.1-47.2.0"},
      {"forge", "1.20.1", "1.20-47.2.0", "1.20.1-1.20-47.2.0"},
      {"neoforge", "1.20.1", "47.1.79", "1.20.1-47.1.79"},
      {"neoforge", "1.20.1", "1.20.1-47.1.79", "1.20.1-47.1.79"},
      {"neoforge", "1.21.1", "21.1.77", "21.1.77"},
      {"fabric", "1.20.1", "0.14.21", "0.14.21"},
      {"forge", "1.20.1", "", ""},
      {"neoforge", "1.20.1", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.loader) + " " + c.version);
    EXPECT_EQ(packs::normalize_loader_version(c.loader, c.minecraft, c.version), c.expected);
  }
}

// Fabric and Quilt ids put the loader version before the Minecraft one, Forge ids put it after. An
// id that fits no pattern, such as "fabric-loader-0.16.5" without a game version, is kept whole as
// a vanilla version.
TEST(OfficialLauncher, VersionIdsSplitIntoVersionAndLoader) {
  struct Case {
    // A NeoForge id names no Minecraft version, so it is worked out from the first two numbers:
    // 21.1.77 gives 1.21.1, and 21.0.3 gives 1.21 with the zero dropped. For 25 and 26 no "1."
    // goes in front and the zero stays, so 25.0.1 gives 25.0. With a single number, as in
    // "neoforge-21", the version is empty.
    const char* id;
    const char* version;
    const char* loader;
    const char* loader_version;
  } cases[] = {
      {"fabric-loader-0.16.5-1.21.1", "1.21.1", "fabric", "0.16.5"},
      {"fabric-loader-0.16.5", "fabric-loader-0.16.5", "vanilla", ""},
      {"quilt-loader-0.26.0-1.20.4", "1.20.4", "quilt", "0.26.0"},
      {"1.20.1-forge-47.2.0", "1.20.1", "forge", "1.20.1-47.2.0"},
      {"neoforge-21.1.77", "1.21.1", "neoforge", "21.1.77"},
      {"neoforge-21.0.3", "1.21", "neoforge", "21.0.3"},
      {"neoforge-20.2.3-beta", "1.20.2", "neoforge", "20.2.3-beta"},
      {"neoforge-+20.4.1", "1.20.4", "neoforge", "+20.4.1"},
      {"neoforge-26.1.0.5", "26.1", "neoforge", "26.1.0.5"},
      {"neoforge-25.0.1", "25.0", "neoforge", "25.0.1"},
      {"neoforge-beta.2", "beta.2", "neoforge", "beta.2"},
      {"neoforge-21", "", "neoforge", "21"},
      {"1.21.4", "1.21.4", "vanilla", ""},
      {"latest-release", "latest-release", "vanilla", ""},
      {"", "", "vanilla", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto parts = split_version_id(c.id);
    EXPECT_EQ(parts.version, c.version);
    EXPECT_EQ(parts.loader, c.loader);
    EXPECT_EQ(parts.loader_version, c.loader_version);
  }
}

}  // namespace
}  // namespace cv::imports
