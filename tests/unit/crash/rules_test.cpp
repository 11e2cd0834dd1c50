/*
 * Checks which explanation explain_crash gives for a set of clues, and three helpers that pick
 * names, ids and error text out of single lines. The clues are a log text, a fatal error report
 * and the mods found in the folder. Rules have a fixed rank and the first that answers decides,
 * whatever the order of the lines in the log. A title can name a mod that isn't in the folder, but
 * a culprit is a jar from the mods list, so an answer may come with no culprits. Most tests are
 * tables whose cases go through clues() into explain_crash.
 */
#include <gtest/gtest.h>

#include "crash/rules.hpp"

namespace {

using cv::crash::CrashClues;
using cv::crash::explain_crash;
using cv::ordered_json;

// The parameters put the mods before the fatal report because more cases need them; the braces
// below follow the order of the members instead, so the two lists must not be matched by position.
CrashClues clues(std::string text, std::vector<cv::crash::ModEntry> mods = {},
                 std::string fatal = "") {
  return {std::move(text), std::move(fatal), std::move(mods), "1.20.1", 4096};
}

// Turns the answer into JSON, so that a case can state its title and culprits as one literal.
ordered_json answer(const CrashClues& clues) { return cv::write_value(explain_crash(clues)); }

TEST(CrashRules, FirstRuleThatAnswersWins) {
  const std::string requirement =
      "Mod 'Iris' (iris) 1.6 is incompatible with any version of mod 'Sodium' (sodium)!\n";
  const std::string mixin = "Mixin apply for mod fancymenu failed\n";
  const std::string memory = "java.lang.OutOfMemoryError: Java heap space\n";
  const std::string driver_frame = "# Problematic frame:\n# C  [iris_dri.so+0x4a2f0]\n";
  struct Case {
    const char* what;
    CrashClues clues;
    const char* title;
  };
  // Several cases put the losing clue first in the log to show that rank decides, not position. In
  // the loader case the first mixin line names fabricloader, and the mixin rule then gives up
  // altogether: the fancymenu line below it isn't tried and memory answers. Suspected mods work
  // the other way, going on to the next line until one is in the folder. A null title stands for
  // no answer.
  const Case cases[] = {
      {"a requirement line beats a mixin line above it", clues(mixin + requirement),
       "Iris and Sodium can't run together"},
      {"a duplicate beats a mixin", clues(mixin + "Found duplicated mods\n"),
       "A mod is installed twice"},
      {"a mixin beats a report's mod file",
       clues("\tMod File: /mods/x.jar\n" + mixin, {{"x", "x.jar", "X"}}), "fancymenu crashed the game"},
      {"a mixin of the loader itself gives way to the next rules",
       clues("Mixin apply for mod fabricloader failed\nMixin apply for mod fancymenu failed\n" +
             memory),
       "Minecraft ran out of memory"},
      {"memory beats the graphics driver", clues(memory, {}, driver_frame),
       "Minecraft ran out of memory"},
      {"a newer Java beats the graphics driver",
       clues("UnsupportedClassVersionError: class file version 61.0\n", {}, driver_frame),
       "Something here needs Java 17"},
      {"the graphics driver beats the last error",
       clues("Caused by: java.lang.Error: x\n", {}, driver_frame),
       "The graphics driver stopped the game"},
      {"the frame is the line after the marker, not the marker's",
       clues("", {}, "# Problematic frame: iris_dri.so\n# C  [libc.so.6+0x1234]\n"), nullptr},
      {"a suspected mod not in the folder is passed over",
       clues("Suspected Mod: Gone (gone)\nSuspected Mod: Here (here)\n", {{"here", "h.jar", ""}}),
       "here crashed the game"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = explain_crash(c.clues);
    // Has to come before the ASSERT_TRUE below, which would end the whole test at a case that
    // expects no answer.
    if (!c.title) {
      EXPECT_FALSE(got);
      continue;
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(got->title, c.title);
  }
}

TEST(CrashRules, RequirementLines) {
  // Two ids share pack.jar, as when one jar brings several mods, and "c" has no title of its own.
  const std::vector<cv::crash::ModEntry> mods = {{"a", "pack.jar", "A"}, {"b", "pack.jar", "B"},
                                                 {"c", "c.jar", ""}};
  struct Case {
    const char* what;
    std::string line;
    ordered_json expected;  // title, culprit files
  };
  // In the "breaks" case mod a is in the list, yet only c.jar is a culprit: without quotes and an
  // id in brackets the second mod gets into the title but isn't looked up. In the last case the
  // title still names both sides while the list of files stays empty.
  const Case cases[] = {
      {"two ids of one jar name it once",
       "Mod 'A' (a) 1.0 is incompatible with any version of mod 'B' (b), but present!",
       {"A and B can't run together", {"pack.jar"}}},
      {"breaks: the second id comes only from a quoted name and its id",
       "Mod 'C' (c) 1.0 breaks any version of mod a, but a matching version is present!",
       {"C and a can't run together", {"c.jar"}}},
      {"a missing requirement named in quotes",
       "Mod 'C' (c) 1.0 requires version 2.x of mod 'Sodium Extra', which is missing!",
       {"C needs Sodium Extra", {"c.jar"}}},
      {"of Minecraft in any case", "Mod 'C' (c) 1.0 requires version 1.21 of 'MINECRAFT'!",
       {"C is made for another Minecraft version", {"c.jar"}}},
      {"an unknown mod still answers, with no culprit",
       "Mod 'Lost' (lost) 1.0 requires any version of sodium, which is missing!",
       {"Lost needs sodium", ordered_json::array()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = explain_crash(clues(c.line, mods));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->title, c.expected[0]);
    // Starts as an array because a default value is null, which wouldn't equal the empty array
    // expected for the unknown mod.
    ordered_json files = ordered_json::array();
    for (const auto& culprit : got->culprits) files.push_back(culprit.file);
    EXPECT_EQ(files, c.expected[1]);
  }
  // The culprit is named by its title, else by the line's name.
  auto named = explain_crash(clues("Mod 'Cee' (c) 1.0 requires any version of x, which is missing!", mods));
  ASSERT_TRUE(named);
  EXPECT_EQ(cv::write_value(named->culprits), ordered_json::parse(R"([{"file":"c.jar","name":"Cee"}])"));

  // Each text is this one line, so no answer also means that no later rule picks it up. The last
  // one has a quoted name but no id in brackets after it.
  for (const char* passed_over :
       {"Mod 'Fabric API' (fabric-api) requires any version of Minecraft, which is missing!",
        "Mod 'X' (x) requires version 1.20 of game (minecraft), which is missing!",
        "Mod 'Forge' (forge) 47.1 requires version 17 of java, which is missing!",
        "Mod 'Nameless' requires any version of sodium, which is missing!"})
    EXPECT_FALSE(explain_crash(clues(passed_over, mods))) << passed_over;
}

TEST(CrashRules, DuplicateModNamesTheLaterJar) {
  // The id jei appears first and third, and the culprit is the third, jei-new.jar. Its empty title
  // stays empty in the culprit, unlike in a requirement line, where the line's name fills in.
  const std::vector<cv::crash::ModEntry> mods = {
      {"jei", "jei-old.jar", "JEI"}, {"other", "o.jar", "O"}, {"jei", "jei-new.jar", ""}};
  struct Case {
    const char* what;
    std::string text;
    ordered_json expected;
  };
  // The window ends five lines after the marker: with four lines between, the mod line is the
  // fifth and is found, with five between it is the sixth and the title falls back to "A mod". An
  // id that only one jar has gives a title but no culprit.
  const Case cases[] = {
      {"a mod line in the window",
       "Duplicate mods found\n1\n2\n3\n4\n - Mod 'Just Enough Items' (jei) 11.6\n",
       R"({"title":"Just Enough Items is installed twice","culprits":[{"file":"jei-new.jar","name":""}]})"_json},
      {"a Mod ID line", "jei is provided by multiple jars\n\tMod ID jei from a.jar, b.jar\n",
       R"({"title":"jei is installed twice","culprits":[{"file":"jei-new.jar","name":""}]})"_json},
      {"a mod line past the window", "Duplicate mods found\n1\n2\n3\n4\n5\n - Mod 'J' (jei) 11.6\n",
       R"({"title":"A mod is installed twice","culprits":[]})"_json},
      {"one jar of the id", "Duplicated mod\nMod ID other\n",
       R"({"title":"other is installed twice","culprits":[]})"_json},
      {"an empty name", "Duplicate mod: Mod '' (jei)\n",
       R"({"title":"A mod is installed twice","culprits":[{"file":"jei-new.jar","name":""}]})"_json},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = answer(clues(c.text, mods));
    EXPECT_EQ(got["title"], c.expected["title"]);
    // Compares the text, so the order of the members counts too: file before name.
    EXPECT_EQ(got["culprits"].dump(), c.expected["culprits"].dump());
  }
}

TEST(CrashRules, ModLineParts) {
  using Pair = std::pair<std::string, std::string>;
  // The parts may stand anywhere in the line and may be empty, but the capital M, the quotes and
  // both brackets are required.
  struct Case {
    const char* line;
    std::optional<Pair> expected;
  } cases[] = {
      {" - Mod 'Sodium Extra' (sodium-extra) 0.5 requires", Pair{"Sodium Extra", "sodium-extra"}},
      {"Mod '' () x", Pair{"", ""}},
      {"Mod 'A' (a", std::nullopt},
      {"Mod 'A' a)", std::nullopt},
      {"mod 'A' (a)", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(cv::crash::parse_mod_line(c.line), c.expected) << c.line;

  // An id runs over letters, digits, '_' and '-' and stops at the first other character, so "x.y"
  // gives "x". The character right after the prefix must belong to the id: a quote or the end of
  // the line gives nothing. Of two matches the first counts.
  struct IdCase {
    const char* line;
    const char* prefix;
    std::optional<std::string> expected;
  } ids[] = {
      {"Mixin apply for mod fancy_menu-2 failed", "Mixin apply for mod ", "fancy_menu-2"},
      {"from mod x.y", "from mod ", "x"},
      {"from mod 'x'", "from mod ", std::nullopt},
      {"from mod ", "from mod ", std::nullopt},
      {"Mod ID: jei", "Mod ID ", std::nullopt},
      {"first from mod a, from mod b", "from mod ", "a"},
  };
  for (const auto& c : ids) EXPECT_EQ(cv::crash::mod_id_after(c.line, c.prefix), c.expected) << c.line;
}

TEST(CrashRules, LastErrorText) {
  const std::string long_text(300, 'x');
  const std::string wide(230, 'a');
  std::string accented;
  // 230 characters of two bytes make 460 bytes. Cutting to 220 characters leaves 440 bytes, while
  // cutting to 220 bytes would leave only 110 characters.
  for (int i = 0; i < 230; ++i) accented += "\xC3\xA9";
  struct Case {
    std::string line;
    // Blanks at both ends go first, then every leading "Caused by:", then every leading
    // "Description:". The order matters: after a "Description:" has gone, a "Caused by:" behind it
    // is no longer removed.
    std::string expected;
  } cases[] = {
      {"  Caused by: Caused by: java.lang.Error: boom \t", "java.lang.Error: boom"},
      {"Description: Description: Ticking entity", "Ticking entity"},
      {"Caused by: Description: both", "both"},
      {"Description: Caused by: kept", "Caused by: kept"},
      {long_text, std::string(220, 'x')},
      {accented, accented.substr(0, 440)},  // 220 characters, not bytes
  };
  for (const auto& c : cases) EXPECT_EQ(cv::crash::last_error_text(c.line), c.expected) << c.line;
}

TEST(CrashRules, JavaFromTheClassFileVersion) {
  // The Java version is the class file version less 44: 65 gives 21 and 61 gives 17. Below 44 the
  // result stops at 0, so 40 doesn't give -4. Text that isn't a number, or a number too large to
  // read, gives the title without a version.
  struct Case {
    const char* line;
    const char* title;
  } cases[] = {
      {"UnsupportedClassVersionError: (class file version 65.0)", "Something here needs Java 21"},
      {"UnsupportedClassVersionError: class file version +61", "Something here needs Java 17"},
      {"UnsupportedClassVersionError: class file version 40.0", "Something here needs Java 0"},
      {"UnsupportedClassVersionError: class file version x65.0", "Something here needs a newer Java"},
      {"UnsupportedClassVersionError: class file version 99999999999.0",
       "Something here needs a newer Java"},
  };
  for (const auto& c : cases) {
    auto got = explain_crash(clues(c.line));
    ASSERT_TRUE(got) << c.line;
    EXPECT_EQ(got->title, c.title) << c.line;
  }
}

TEST(CrashRules, GraphicsDriverLibraries) {
  // Names match in any case and with version numbers inside or behind them.
  for (const char* frame : {"# C  [libnvidia-glcore.so.550.54+0x1]", "# C  [radeonsi_dri.so+0x2]",
                            "# C  [iris_dri.so+0x3]", "# C  [libgallium-24.2.8.so+0x4]",
                            "# C  [ATIO6AXX.DLL+0x5]", "# C  [nvoglv64.dll+0x6]",
                            "# C  [ig9icd64.dll+0x7]"}) {
    // The Windows line ends check that a carriage return doesn't hide the marker or the frame.
    auto got = explain_crash(clues("", {}, std::string("# Problematic frame:\r\n") + frame + "\r\n"));
    ASSERT_TRUE(got) << frame;
    EXPECT_EQ(got->fix, "driver");
  }
  for (const char* text : {"GLFW error 65543: GLX: Failed to create context",
                           "Pixel format not accelerated",
                           "The driver does not appear to support OpenGL."})
    EXPECT_TRUE(explain_crash(clues(text))) << text;
  EXPECT_FALSE(explain_crash(clues("", {}, "# Problematic frame:\n# C  [libjvm.so+0x8]\n")));
  // The marker is the last line here, so there is no frame to read and no answer.
  EXPECT_FALSE(explain_crash(clues("", {}, "# Problematic frame:\n")));
}

}  // namespace
