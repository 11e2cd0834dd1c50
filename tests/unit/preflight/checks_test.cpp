/*
 * Checks the problems that preflight reports before a game starts: mods that don't fit, clash or
 * are doubled, memory amounts and the Java path. The fixture builds a real instance "tour" in a
 * temporary folder, and each test writes settings, an instance record and small jars before it
 * calls run or titles. Most tests are tables whose rows share that one folder, so the loops clear
 * what an earlier row left behind. Expected problems are built with stop and warn and compared as
 * JSON text, which covers wording, affected files and suggested values together.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "fakes/mod_jars.hpp"
#include "preflight/checks.hpp"
#include "preflight/commands.hpp"
#include "support/files.hpp"
#include "support/hang_guard.hpp"
#include "support/working_place.hpp"
#include "unit/preflight/preflight_fixture.hpp"

namespace cv::preflight {
namespace {

namespace fs = std::filesystem;
using test::fabric_jar;
using test::forge_jar;
using test::ModJar;

// The shared ending of the too-much-memory warnings, kept once so that the rows differ only in
// their numbers.
const std::string kSwaps =
    "Linux then swaps to the disk and the game stutters, or closes the game when memory runs out.";

// Whose mods a loader runs is the loaders table's case table; here what the
// jar reading adds to it.
TEST(ModFitsLoader, TheTableAndWhatTheJarsAdd) {
  // new_enough is set by hand here and is not worked out from game_version; WhoFitsWhere goes
  // through real version strings to reach the same boundary.
  const FitContext none{.game_version = "1.20.1"},
      connector{.has_connector = true, .game_version = "1.21.1"},
      old{.new_enough = false, .game_version = "1.20.1"},
      toml{.new_enough = false, .game_version = "1.20.4"},
      recent{.new_enough = true, .game_version = "1.21.1"};
  // With a connector, Forge and NeoForge accept Fabric or Quilt mods, but Fabric does not gain
  // Forge mods and an unknown loader gains nothing. A jar with no loader metadata fits, since
  // there is nothing to hold against it.
  struct Case {
    const char* instance;
    FitContext context;
    std::vector<std::string> loaders;
    bool fits;
  } cases[] = {
      {"vanilla", none, {"forge"}, true},
      {"fabric", none, {}, true},  // no metadata at all
      {"quilt", none, {"fabric"}, true},
      {"fabric", none, {"forge", "neoforge"}, false},
      {"forge", none, {"forge", "neoforge"}, true},
      {"forge", none, {"fabric"}, false},
      {"forge", connector, {"fabric"}, true},
      {"neoforge", connector, {"quilt"}, true},
      {"fabric", connector, {"forge"}, false},
      {"unknown", connector, {"fabric"}, false},
      // Until 1.20.5 NeoForge's own jars have a mods.toml, read as "forge".
      {"neoforge", old, {"forge"}, true},
      {"neoforge", toml, {"forge"}, true},
      {"neoforge", recent, {"forge"}, false},
      {"forge", old, {"neoforge"}, false},
      {"neoforge", recent, {"neoforge"}, true},
  };
  for (const auto& c : cases) {
    // The brackets build a std::string first; without them the expression would begin by adding
    // two char pointers, which does not compile.
    std::string label = c.instance + (" " + c.context.game_version);
    for (const auto& l : c.loaders) label += " " + l;
    SCOPED_TRACE(label + (c.context.has_connector ? " +connector" : "") +
                 (c.context.new_enough ? " new" : ""));
    EXPECT_EQ(mod_fits_loader(c.instance, c.context, c.loaders), c.fits);
  }
}

// The amount is divided by 1024 and rounded to one decimal, and a decimal of zero is dropped. 1100
// / 1024 is 1.07 and gives "1.1 GB", while 1075 / 1024 is 1.0498, rounds to 1.0 and gives "1 GB".
TEST(PreflightTexts, Gigabytes) {
  struct Gb {
    std::uint64_t mib;
    const char* text;
  } gbs[] = {{4096, "4 GB"},   {3584, "3.5 GB"}, {1100, "1.1 GB"},   {15000, "14.6 GB"},
             {0, "0 GB"},      {10240, "10 GB"}, {102400, "100 GB"}, {1075, "1 GB"}};
  for (const auto& g : gbs) EXPECT_EQ(memory_gb_text(g.mib), g.text) << g.mib;
}

class Preflight : public PreflightFixture {
 protected:
  void SetUp() override {
    PreflightFixture::SetUp();
    // Gives each test a 4 GB default and no Java path, so neither adds a problem unless the test
    // changes the settings or the machine's memory.
    use_settings(4096);
  }
  std::vector<PreflightProblem> run() {
    auto got = run_preflight("tour");
    // The message is evaluated only when the expectation fails, so error() is not called on a good
    // result. A failure is recorded and yields an empty list, which lets a table go on to its next
    // row.
    EXPECT_TRUE(got) << got.error().message;
    return got ? *got : std::vector<PreflightProblem>{};
  }
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    for (const auto& p : run()) out.push_back(p.title);
    return out;
  }
  void jars(const std::vector<ModJar>& list) { test::write_mod_jars(mods(), list); }
};

// Comparing indented JSON makes a failed row print both lists field by field.
std::string shown(const std::vector<PreflightProblem>& problems) {
  return write_value(problems).dump(2);
}

// The values are positional and follow the field order of PreflightProblem, so a field added in
// the middle of that struct has to be added here and in warn as well. A pick is given where
// another version of the mod would solve the problem.
PreflightProblem stop(std::string title, std::string detail, std::vector<ModRef> off,
                      std::optional<ModRef> pick = std::nullopt) {
  return {"stop", std::move(title), std::move(detail), std::move(off), std::move(pick), 0, false};
}

// memory_mb is the amount suggested in place of the present one; 0 means the warning suggests
// none.
PreflightProblem warn(std::string title, std::string detail, std::vector<ModRef> off,
                      std::uint64_t memory_mb = 0) {
  return {"warn", std::move(title), std::move(detail), std::move(off), std::nullopt, memory_mb,
          false};
}

// One small mod set per mod check, with its exact problem.
TEST_F(Preflight, EachModCheck) {
  // Builds a Fabric jar whose metadata has a "breaks" object of mod id to version range. The
  // version stays 0.5.13, as these rows vary the range and the other mod.
  auto with_breaks = [](std::string file, std::string id, std::string name, nlohmann::json breaks) {
    return fabric_jar(std::move(file), std::move(id), std::move(name), "0.5.13",
                      {{"breaks", std::move(breaks)}});
  };
  // For copies, the problem lists the files to switch off, which is all but the newest: versions
  // 1.0, 2.0-beta and 3.0 list a.jar and b.jar and leave c.jar. A renderer pair or a declared
  // clash lists both mods, because either could go. The range "<1.7.6" matches Iris 1.6.4 but not
  // 1.7.6. A range that can't be read, or a mod that breaks itself, gives no problem.
  struct Case {
    const char* what;
    const char* loader;
    std::vector<ModJar> jars;
    // Empty means the row must pass without any problem. A list under "depends" holds
    // alternatives, so "1.19.2" and "~1.19.4" are joined with "or" in the text, and "1.20.x"
    // accepts 1.20.1. Copies are counted among the mods this loader can load, so a Forge jar
    // beside a Fabric jar of the same id gives the loader warning alone.
    std::vector<PreflightProblem> expected;
  } cases[] = {
      {"a mod for another loader",
       "fabric",
       {forge_jar("jei.jar", "jei", "Just Enough Items")},
       {warn("Just Enough Items is a Forge mod",
             "This is a Fabric instance, which can't load Forge mods, so it does nothing here. "
             "Look for its Fabric version on the Mods page.",
             {{"jei.jar", "Just Enough Items"}})}},
      {"forge and neoforge metadata in a quilt instance: named by the first",
       "quilt",
       {{"both.jar",
         {{"META-INF/mods.toml", "modId=\"b\"\ndisplayName=\"Both\""},
          {"META-INF/neoforge.mods.toml", "modId=\"b\"\ndisplayName=\"Both\""}}}},
       {warn("Both is a Forge mod",
             "This is a Quilt instance, which can't load Forge mods, so it does nothing here. "
             "Look for its Quilt version on the Mods page.",
             {{"both.jar", "Both"}})}},
      {"two copies",
       "fabric",
       {fabric_jar("sodium-0.5.1.jar", "sodium", "Sodium New", "0.5.1"),
        fabric_jar("sodium-0.5.0.jar", "sodium", "Sodium Old", "0.5.0")},
       {stop("Two copies of Sodium Old",
             "sodium-0.5.0.jar and sodium-0.5.1.jar are both in the mods folder. Minecraft won't "
             "start with more than one copy of a mod.",
             {{"sodium-0.5.0.jar", "Sodium Old"}})}},
      {"three copies",
       "quilt",
       {fabric_jar("c.jar", "lith", "Lithium", "3.0"), fabric_jar("a.jar", "lith", "Lithium", "1.0"),
        fabric_jar("b.jar", "lith", "Lithium", "2.0-beta")},
       {stop("3 copies of Lithium",
             "a.jar, b.jar and c.jar are all in the mods folder. Minecraft won't start with more "
             "than one copy of a mod.",
             {{"a.jar", "Lithium"}, {"b.jar", "Lithium"}})}},
      {"renderer pair",
       "fabric",
       {fabric_jar("sodium.jar", "sodium", "Sodium", "0.5.13"),
        fabric_jar("optifabric.jar", "optifabric", "OptiFabric", "1.14.3")},
       {stop("OptiFabric and Sodium can't run together",
             "OptiFine and Sodium both replace Minecraft's renderer, so the game won't start "
             "with both. Switch one off.",
             {{"optifabric.jar", "OptiFabric"}, {"sodium.jar", "Sodium"}})}},
      {"OptiFine known only by its file name",
       "forge",
       {{"OptiFine_1.20.1_HD_U_I6.jar", {{"optifine/Config.class", "x"}}},
        forge_jar("embeddium.jar", "embeddium", "Embeddium")},
       {stop("OptiFine and Embeddium can't run together",
             "OptiFine and Embeddium both replace Minecraft's renderer, so the game won't start "
             "with both. Switch one off.",
             {{"OptiFine_1.20.1_HD_U_I6.jar", "OptiFine"}, {"embeddium.jar", "Embeddium"}})}},
      {"declared clash",
       "fabric",
       {with_breaks("sodium.jar", "sodium", "Sodium", {{"iris", "<1.7.6"}}),
        fabric_jar("iris.jar", "iris", "Iris", "1.6.4")},
       {stop("Sodium doesn't work with Iris",
             "Sodium says it breaks Iris 1.6.4. Minecraft stops at \"Incompatible mods found\" "
             "while both are on.",
             {{"iris.jar", "Iris"}, {"sodium.jar", "Sodium"}})}},
      {"declared clash outside the broken versions",
       "fabric",
       {with_breaks("sodium.jar", "sodium", "Sodium", {{"iris", "<1.7.6"}}),
        fabric_jar("iris.jar", "iris", "Iris", "1.7.6")},
       {}},
      {"a clash that cannot be read, and one with itself",
       "fabric",
       {with_breaks("sodium.jar", "sodium", "Sodium", {{"iris", "[1.0,2.0)"}, {"sodium", "*"}}),
        fabric_jar("iris.jar", "iris", "Iris", "1.6.4")},
       {}},
      {"another Minecraft version",
       "fabric",
       {fabric_jar("old.jar", "old", "Old Mod", "1.0",
                   {{"depends", {{"minecraft", {"1.19.2", "~1.19.4"}}}}}),
        fabric_jar("fine.jar", "fine", "Fine", "1.0", {{"depends", {{"minecraft", "1.20.x"}}}})},
       {stop("Old Mod is for another Minecraft version",
             "This copy needs Minecraft 1.19.2 or ~1.19.4, and this instance is 1.20.1. Pick a "
             "version made for 1.20.1, or switch it off.",
             {{"old.jar", "Old Mod"}}, ModRef{"old.jar", "Old Mod"})}},
      {"a Fabric copy and a Forge copy are no duplicates",
       "fabric",
       {fabric_jar("jei-fabric.jar", "jei", "JEI", "11.0"), forge_jar("jei-forge.jar", "jei", "JEI")},
       {warn("JEI is a Forge mod",
             "This is a Fabric instance, which can't load Forge mods, so it does nothing here. "
             "Look for its Fabric version on the Mods page.",
             {{"jei-forge.jar", "JEI"}})}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Jars of the previous row would otherwise be read as part of this one, and could add copies
    // or clashes.
    fs::remove_all(mods());
    instance(c.loader, "1.20.1");
    jars(c.jars);
    EXPECT_EQ(shown(run()), shown(c.expected));
  }
}

TEST_F(Preflight, WhoFitsWhere) {
  struct Case {
    const char* loader;
    const char* version;
    std::vector<ModJar> jars;
    // Titles are enough here, since EachModCheck compares the full texts.
    std::vector<std::string> titles;
  } cases[] = {
      {"quilt", "1.20.1", {fabric_jar("f.jar", "f", "F", "1")}, {}},
      {"forge", "1.20.1", {fabric_jar("f.jar", "f", "F", "1")}, {"F is a Fabric mod"}},
      {"neoforge",
       "1.21",
       {fabric_jar("f.jar", "f", "F", "1"), forge_jar("c.jar", "connector", "Connector", true)},
       {}},
      {"neoforge", "1.20.1", {forge_jar("o.jar", "o", "Old")}, {}},
      {"neoforge", "1.20.5-pre1", {forge_jar("o.jar", "o", "Old")}, {}},
      {"neoforge", "1.20.5", {forge_jar("o.jar", "o", "Old")}, {"Old is a Forge mod"}},
      {"neoforge", "1.21", {forge_jar("o.jar", "o", "Old")}, {"Old is a Forge mod"}},
      {"neoforge", "24w14a", {forge_jar("o.jar", "o", "Old")}, {"Old is a Forge mod"}},
      // Vanilla loads everything: copies still count, clashes and versions are not read.
      {"vanilla",
       "1.20.1",
       {forge_jar("a.jar", "a", "A"), forge_jar("b.jar", "a", "A"),
        fabric_jar("m.jar", "m", "M", "1", {{"depends", {{"minecraft", "1.19"}}}})},
       {"Two copies of A"}},
      // A snapshot cannot be read, so no mod is for another version.
      {"fabric", "24w14a", {fabric_jar("m.jar", "m", "M", "1", {{"depends", {{"minecraft", "1.19"}}}})},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.loader) + " " + c.version);
    fs::remove_all(mods());
    instance(c.loader, c.version);
    jars(c.jars);
    EXPECT_EQ(titles(), c.titles);
  }
}

TEST_F(Preflight, Memory) {
  // The entries are text files on purpose: the memory check counts them as mods, but there is no
  // jar for the mod checks to report. A count of 0 leaves the instance without a mods folder.
  auto some_mods = [&](int count) {
    fs::remove_all(mods());
    for (int i = 0; i < count; ++i) test::write_file(mods() / ("m" + std::to_string(i) + ".txt"), "x");
  };
  // Too much is judged by what remains for the system. Of 16384 MiB, 14336 leaves 2048 and passes,
  // while 15000 leaves 1384 and warns; on the small machine 2560 - 1024 leaves 1536 and warns too.
  // Too little needs at least 40 mods and less than two thirds of the advice: for 4096 that limit
  // is about 2731, so 2048 warns and 3072 passes.
  struct Case {
    const char* what;
    // In MiB; 0 means the amount is unknown, and then no setting counts as too much, not even
    // 65536.
    std::uint64_t machine;
    int mods;
    bool shader;
    // own is the instance's amount, and 0 there hands over to settings: with 0 and 7168 the text
    // speaks of 7 GB.
    std::uint32_t own, settings;
    std::vector<PreflightProblem> expected;
  } cases[] = {
      {"too much for the machine", 16384, 10, false, 15000, 4096,
       {warn("More memory than this PC can spare",
             "Tour may use 14.6 GB of this PC's 16 GB. " + kSwaps, {}, 2560)}},
      {"just enough left for the machine", 16384, 10, false, 14336, 4096, {}},
      {"the settings' amount when the instance has none", 8192, 0, false, 0, 7168,
       {warn("More memory than this PC can spare",
             "Tour may use 7 GB of this PC's 8 GB. " + kSwaps, {}, 2048)}},
      {"small machine: suggest at least 1 GB", 2560, 0, false, 1024, 4096,
       {warn("More memory than this PC can spare",
             "Tour may use 1 GB of this PC's 2.5 GB. " + kSwaps, {}, 1024)}},
      {"too little for 40 mods", 16384, 40, false, 2048, 4096,
       {warn("Probably too little memory for 40 mods",
             "It has 2 GB; 4 GB is suggested. Too little makes the game freeze, or close with an "
             "out-of-memory error.",
             {}, 4096)}},
      {"too little with shader packs", 16384, 40, true, 2048, 4096,
       {warn("Probably too little memory for 40 mods and shader packs",
             "It has 2 GB; 5 GB is suggested. Too little makes the game freeze, or close with an "
             "out-of-memory error.",
             {}, 5120)}},
      {"two thirds of the advice is enough", 16384, 40, false, 3072, 4096, {}},
      {"39 mods never get it", 16384, 39, false, 1024, 4096, {}},
      {"a machine that cannot tell is never too small", 0, 0, false, 65536, 4096, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    machine_mb = c.machine;
    use_settings(c.settings);
    instance("fabric", "1.20.1", c.own);
    some_mods(c.mods);
    // A pack left by the row before would add its share to the advice, as in 4 GB against 5 GB for
    // the same 40 mods.
    fs::remove_all(game() / "shaderpacks");
    if (c.shader) test::write_file(game() / "shaderpacks" / "pack.zip", "x");
    EXPECT_EQ(shown(run()), shown(c.expected));
  }
}

TEST_F(Preflight, JavaOfTheSettings) {
  // A vanilla instance without mods, on a machine with memory to spare, leaves the Java path as
  // the one possible source of problems.
  instance("vanilla", "1.20.1");
  // Relative paths and bare names are found as the launch finds them: in the
  // launcher's working folder and on PATH, never in the game folder.
  test::WorkingPlace place(env.root(), env.root() / "tools");
  test::write_file(env.root() / "jdk" / "bin" / "java", "#!/bin/sh\n");
  test::write_file(env.root() / "tools" / "myjava", "#!/bin/sh\n");
  // A search on PATH looks for an executable file, so this one gets the permission that the Java
  // named by its path does without.
  fs::permissions(env.root() / "tools" / "myjava", fs::perms::owner_all);
  test::write_file(game() / "gamejava", "#!/bin/sh\n");
  auto missing = [](const std::string& path) {
    // The text quotes the path as it was set, and settings marks the problem as one to solve in
    // Settings, not in the mods folder.
    PreflightProblem p = stop("The Java in Settings isn't there",
                              path + " doesn't exist. Clear the Java path to use Mojang's Java.", {});
    p.settings = true;
    return std::vector<PreflightProblem>{p};
  };
  // Spaces around a path are trimmed, so " myjava " is found and "   " counts as no path at all. A
  // folder is reported as missing even though it exists, because the path has to name a file.
  struct Case {
    std::string path;
    std::vector<PreflightProblem> expected;
  } cases[] = {
      {"", {}},
      {(env.root() / "jdk" / "bin" / "java").string(), {}},
      {(env.root() / "jdk").string(), missing((env.root() / "jdk").string())},
      {(env.root() / "nowhere" / "java").string(), missing((env.root() / "nowhere" / "java").string())},
      {"jdk/bin/java", {}},
      {" myjava ", {}},
      {"gamejava", missing("gamejava")},
      {"   ", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    use_settings(4096, c.path);
    EXPECT_EQ(shown(run()), shown(c.expected));
  }
}

// Triggers five problems at once to pin their order. The check for foreign loaders raises a
// warning, so JEI comes after all three stops; within a level the order is that of the checks. The
// memory warning comes from a 4096 MiB machine with 4096 MiB given to the game.
TEST_F(Preflight, StopsFirstThenWarningsInCheckOrder) {
  machine_mb = 4096;
  use_settings(4096, (env.root() / "no-java").string());
  instance("fabric", "1.20.1");
  jars({forge_jar("jei.jar", "jei", "JEI"), fabric_jar("a.jar", "a", "A", "1"),
        fabric_jar("b.jar", "a", "A", "2"),
        fabric_jar("m.jar", "m", "M", "1", {{"depends", {{"minecraft", "1.19"}}}})});
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& p : run()) got.emplace_back(p.level, p.title);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"stop", "Two copies of A"},
                     {"stop", "M is for another Minecraft version"},
                     {"stop", "The Java in Settings isn't there"},
                     {"warn", "JEI is a Forge mod"},
                     {"warn", "More memory than this PC can spare"},
                 }));
}

TEST_F(Preflight, CopiesOfSeveralModsByName) {
  instance("fabric", "1.20.1");
  // The escape \x89 ends before "l", which is no hex digit; a name going on with a to f would need
  // the string split there. The first byte 0xC3 is above "z" (0x7A), which puts this name last.
  jars({fabric_jar("z1.jar", "z", "zeta", "1"), fabric_jar("z2.jar", "z", "zeta", "2"),
        fabric_jar("a1.jar", "a", "\xC3\x89lan", "1"), fabric_jar("a2.jar", "a", "\xC3\x89lan", "2"),
        fabric_jar("m1.jar", "m", "Mu", "1"), fabric_jar("m2.jar", "m", "Mu", "2")});
  // Lower-cased names compared byte by byte: "mu", "zeta", then "élan".
  EXPECT_EQ(titles(), (std::vector<std::string>{"Two copies of Mu", "Two copies of zeta",
                                                "Two copies of \xC3\x89lan"}));
}

TEST_F(Preflight, InstancesWithoutModChecks) {
  machine_mb = 4096;
  use_settings(4096, (env.root() / "no-java").string());
  instance("fabric", "1.20.1");
  // No "mods" folder: only the memory and the Java problems.
  EXPECT_EQ(titles(), (std::vector<std::string>{"The Java in Settings isn't there",
                                                "More memory than this PC can spare"}));

  // A development instance has none, whatever its settings and folders hold.
  record.dev = (env.root() / "project").string();
  // The record in memory has no effect until it is saved, because run_preflight loads the instance
  // by its id.
  save();
  // Two copies of one mod in the project's own run folder: a check that looked there would report
  // them.
  test::write_mod_jars(env.root() / "project" / "run" / "mods",
                       {forge_jar("a.jar", "a", "A"), forge_jar("b.jar", "a", "A")});
  EXPECT_TRUE(run().empty());

  // The first id is well formed but has no instance; the second is refused for its leading dot.
  // Both come back as errors and not as an empty list, which would read as ready to play.
  struct Failing {
    const char* id;
    const char* message;
  } failing[] = {{"gone", "That instance no longer exists."},
                 {".hidden", "\".hidden\" can't be used as a name."}};
  for (const auto& f : failing) {
    auto got = run_preflight(f.id);
    ASSERT_FALSE(got) << f.id;
    EXPECT_EQ(got.error().message, f.message);
  }
}

// Run before every Play: a FIFO where a jar belongs must not hold it.
TEST_F(Preflight, APipeAmongTheModsIsPassedOver) {
  instance("fabric", "1.20.1");
  jars({forge_jar("jei.jar", "jei", "Just Enough Items")});
  // Opening a FIFO for reading blocks until a writer appears, and there is none here. Mode 0600
  // keeps the open from being refused for lack of permission, which would hide the wait.
  ASSERT_EQ(::mkfifo((mods() / "x.jar").c_str(), 0600), 0);
  auto got = test::finishes_within([] { return preflight("tour"); });
  // The outer result says whether the call came back in time, the inner one whether preflight
  // succeeded, so each is checked before the next is opened.
  ASSERT_TRUE(got) << "the checks waited for a writer of the pipe";
  ASSERT_TRUE(*got) << got->error().message;
  ASSERT_EQ(got->value().problems.size(), 1u);
  EXPECT_EQ(got->value().problems[0].title, "Just Enough Items is a Forge mod");
}

// Compares the whole temporary tree before and after a run over awkward input: two copies, a jar
// with cut-off metadata and a disabled mod. The single problem is the pair of copies; the broken
// jar is passed over without one.
TEST_F(Preflight, WritesNothing) {
  instance("fabric", "1.20.1");
  jars({fabric_jar("a.jar", "a", "A", "1"), fabric_jar("b.jar", "a", "A", "2"),
        {"broken.jar", {{"fabric.mod.json", "{"}}}});
  test::write_file(mods() / "off.jar.disabled", "x");
  auto before = test::tree(env.root());
  EXPECT_EQ(run().size(), 1u);
  EXPECT_EQ(test::tree(env.root()), before);
}

}  // namespace
}  // namespace cv::preflight
