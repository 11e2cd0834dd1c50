/*
 * Checks how mod metadata is read out of jar files, how one value is picked from TOML text and how
 * two mods are put in order. The fixture writes jars into a mods folder under a temporary
 * environment and reads one back by path, and expect_mod compares the result with a literal.
 * Tables of cases pin the rules for loaders, for falling back from one metadata file to another,
 * and for damaged or oversized entries. The last two tests need no folder and call their functions
 * on plain values.
 */
#include <gtest/gtest.h>

#include "fakes/mod_jars.hpp"
#include "preflight/mod_metadata.hpp"
#include "support/files.hpp"
#include "support/temp_env.hpp"

namespace cv::preflight {
namespace {

namespace fs = std::filesystem;
using test::ModJar;

// Cases fill this by position, so reordering fields of the same type shifts values without a
// compile error. The jar's file name is not among the fields.
struct Expected {
  std::string id;
  std::string name;
  std::string version;
  std::vector<std::string> loaders;
  std::vector<std::pair<std::string, std::vector<std::string>>> breaks;
  std::vector<std::string> minecraft;
};

// Uses EXPECT throughout, so one wrong field does not hide the others. The file field is not
// compared here, so a test that cares about it has to check it on its own.
void expect_mod(const ModMetadata& got, const Expected& want) {
  EXPECT_EQ(got.id, want.id);
  EXPECT_EQ(got.name, want.name);
  EXPECT_EQ(got.version, want.version);
  EXPECT_EQ(got.loaders, want.loaders);
  // Flattened to plain pairs so that a single comparison covers ids, ranges and their order.
  std::vector<std::pair<std::string, std::vector<std::string>>> breaks;
  for (const auto& b : got.breaks) breaks.emplace_back(b.id, b.ranges);
  EXPECT_EQ(breaks, want.breaks);
  EXPECT_EQ(got.minecraft, want.minecraft);
}

// gtest builds a new fixture object for each test, so each test gets its own TempEnv and file
// names can repeat between tests.
class ModMetadataTest : public ::testing::Test {
 protected:
  fs::path mods() const { return env.root() / "mods"; }
  // Goes through a real file on disk, because the name may have to come from the file name. An
  // empty result means the path did not count as a mod jar at all, which differs from a jar whose
  // metadata is missing or broken.
  std::optional<ModMetadata> read(const ModJar& jar) {
    test::write_mod_jars(mods(), {jar});
    return read_mod_metadata(mods() / jar.file);
  }
  test::TempEnv env;
};

TEST_F(ModMetadataTest, RealMetadataFiles) {
  // The jar is named with 0.5.13 only, so the expected 0.5.13+mc1.20.1 can come from nothing but
  // the metadata.
  auto sodium = read({"sodium-fabric-0.5.13.jar",
                      {{"fabric.mod.json", cv::test::fixture_text("mods/sodium-0.5.13+mc1.20.1.fabric.mod.json")}}});
  ASSERT_TRUE(sodium);
  EXPECT_EQ(sodium->file, "sodium-fabric-0.5.13.jar");
  EXPECT_EQ(sodium->id, "sodium");
  EXPECT_EQ(sodium->name, "Sodium");
  EXPECT_EQ(sodium->version, "0.5.13+mc1.20.1");
  EXPECT_EQ(sodium->loaders, std::vector<std::string>{"fabric"});
  EXPECT_EQ(sodium->minecraft, std::vector<std::string>{"1.20.1"});
  // An ASSERT, since front() and back() below are undefined on an empty list.
  ASSERT_EQ(sodium->breaks.size(), 23u);
  // In byte order of the keys, the escaped operators decoded.
  EXPECT_EQ(sodium->breaks.front().id, "betterfpsdist");
  EXPECT_EQ(sodium->breaks.front().ranges, std::vector<std::string>{"<1.20.1-3.8"});
  EXPECT_EQ(sodium->breaks.back().id, "supplementaries");

  // The jar's name carries 11.6.0.1015, yet the expected version is empty: a version is not
  // guessed from the file name. In the TOML cases of this test and the next, version, breaks and
  // minecraft all stay empty.
  auto jei = read({"jei-1.19.2-forge-11.6.0.1015.jar",
                   {{"META-INF/mods.toml", cv::test::fixture_text("mods/jei-11.6.0.1015-forge-1.19.2.mods.toml")}}});
  ASSERT_TRUE(jei);
  // The comment after the quoted value is not part of the name.
  expect_mod(*jei, {"jei", "Just Enough Items", "", {"forge"}, {}, {}});

  auto framed = read(
      {"FramedBlocks-10.3.1.jar",
       {{"META-INF/neoforge.mods.toml",
         cv::test::fixture_text("mods/framedblocks-10.3.1-neoforge-1.21.1.neoforge.mods.toml")}}});
  ASSERT_TRUE(framed);
  expect_mod(*framed, {"framedblocks", "FramedBlocks", "", {"neoforge"}, {}, {}});
}

// A loader is listed because its metadata file is present, even if that file cannot be parsed. The
// name falls back from the metadata's own name to the id, and then to the file name without .jar.
TEST_F(ModMetadataTest, LoadersAndFallbacks) {
  // Each list mixes forms. In breaks, a bare "a" and an object without versions both get the range
  // "*", an object as versions gives "d" no ranges, and the 5 and the item without an id are
  // dropped. In depends, minecraft occurs three times and the last one wins, so only "1.21" is
  // expected.
  const std::string quilt = R"({"quilt_loader": {"id": "qmod", "version": "2.0",
    "breaks": ["a", {"id": "b", "versions": ">=2"}, {"id": "c"},
               {"id": "d", "versions": {"any": ["1"]}}, 5, {"versions": "1"}],
    "depends": ["minecraft", {"id": "minecraft", "versions": ["1.20.1", "1.20.2"]},
                {"id": "fabric-api"}, {"id": "minecraft", "versions": "1.21"}]}})";
  // A complete jar with an id of its own. If the reader looked into jars inside a jar, "inner"
  // would show up in the two cases that embed it.
  const std::string nested =
      test::zip_bytes({{"fabric.mod.json", R"({"id": "inner", "version": "1.0"})"}});
  struct Case {
    const char* label;
    // File names matter as much as contents: "lib.jar.jar" loses both endings and gives "lib",
    // while "Mod.JAR" is accepted as a jar but keeps its ending in the name.
    ModJar jar;
    // Wrong types are handled per member: an id of 7 gives an empty id, but in the minecraft list
    // only the 3 is skipped and both texts around it stay. Bytes that are not UTF-8 cost the whole
    // document, so "latin.jar" loses its valid id too. The control character literal is split into
    // pieces because a hex escape would swallow the following B or C as further digits.
    Expected expected;
  } cases[] = {
      {"fabric that does not parse",
       {"broken.jar", {{"fabric.mod.json", "{\"id\": \"x\","}}},
       {"", "broken", "", {"fabric"}, {}, {}}},
      {"fabric and quilt: fabric's fields, both loaders",
       {"both.jar",
        {{"quilt.mod.json", R"({"quilt_loader": {"id": "q", "version": "9"}})"},
         {"fabric.mod.json", R"({"id": "f", "name": "F", "version": "1"})"}}},
       {"f", "F", "1", {"fabric", "quilt"}, {}, {}}},
      {"quilt without a name, every breaks and depends form",
       {"q.jar", {{"quilt.mod.json", quilt}}},
       {"qmod", "qmod", "2.0", {"quilt"},
        {{"a", {"*"}}, {"b", {">=2"}}, {"c", {"*"}}, {"d", {}}}, {"1.21"}}},
      {"quilt file without quilt_loader falls to the toml",
       {"qt.jar", {{"quilt.mod.json", "{}"}, {"META-INF/mods.toml", "modId=\"t\""}}},
       {"t", "t", "", {"quilt", "forge"}, {}, {}}},
      {"forge and neoforge: neoforge's file first",
       {"nf.jar",
        {{"META-INF/mods.toml", "modId=\"old\"\ndisplayName=\"Old\""},
         {"META-INF/neoforge.mods.toml", "modId=\"new\"\ndisplayName=\"New\""}}},
       {"new", "New", "", {"forge", "neoforge"}, {}, {}}},
      {"forge without a display name",
       {"f.jar", {{"META-INF/mods.toml", "[[mods]]\nmodId=\"plain\"\n"}}},
       {"plain", "plain", "", {"forge"}, {}, {}}},
      {"fabric members of the wrong type",
       {"typed.jar",
        {{"fabric.mod.json",
          R"({"id": 7, "name": ["n"], "version": 1.0, "breaks": ["x"],
              "depends": {"minecraft": ["1.20.1", 3, "1.20.2"]}})"}}},
       {"", "typed", "", {"fabric"}, {}, {"1.20.1", "1.20.2"}}},
      {"fabric breaks: empty string, empty array, object",
       {"b.jar",
        {{"fabric.mod.json",
          R"({"id": "b", "name": "B", "version": "1", "breaks": {"z": {}, "y": [], "x": ""},
              "depends": ["minecraft"]})"}}},
       {"b", "B", "1", {"fabric"}, {{"x", {""}}, {"y", {}}, {"z", {}}}, {}}},
      {"stray control characters dropped",
       {"ctl.jar", {{"fabric.mod.json", "{\"id\": \"ctl\", \"name\": \"A\x01" "B\xC2\x85" "C\x7F\"}"}}},
       {"ctl", "ABC", "", {"fabric"}, {}, {}}},
      {"a byte-order mark is no JSON",
       {"bom.jar", {{"fabric.mod.json", "\xEF\xBB\xBF{\"id\": \"bom\"}"}}},
       {"", "bom", "", {"fabric"}, {}, {}}},
      {"not UTF-8",
       {"latin.jar", {{"fabric.mod.json", "{\"id\": \"l\", \"name\": \"caf\xE9\"}"}}},
       {"", "latin", "", {"fabric"}, {}, {}}},
      {"a nested jar is not read",
       {"outer.jar",
        {{"fabric.mod.json", R"({"id": "outer", "version": "2.0"})"},
         {"META-INF/jars/inner.jar", nested}}},
       {"outer", "outer", "2.0", {"fabric"}, {}, {}}},
      {"only a nested jar", {"shell.jar", {{"META-INF/jars/inner.jar", nested}}},
       {"", "shell", "", {}, {}, {}}},
      {"OptiFine by its file name", {"OptiFine_1.20.1_HD_U_I6.jar", {{"notch/a.class", "x"}}},
       {"optifine", "OptiFine", "", {}, {}, {}}},
      {"every trailing .jar dropped from the name", {"lib.jar.jar", {{"a.txt", "x"}}},
       {"", "lib", "", {}, {}, {}}},
      {"an upper-case extension is read and kept", {"Mod.JAR", {{"a.txt", "x"}}},
       {"", "Mod.JAR", "", {}, {}, {}}},
      {"metadata under another case is absent",
       {"case.jar", {{"Fabric.mod.json", R"({"id": "c"})"}}},
       {"", "case", "", {}, {}, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto got = read(c.jar);
    // Stops the whole test, not just this case, because the next line dereferences the result.
    // Later cases then go unchecked.
    ASSERT_TRUE(got);
    expect_mod(*got, c.expected);
  }
}

// Each of these gives an empty result and no exception. The two jars with other endings hold valid
// metadata, so it is their names alone that rule them out.
TEST_F(ModMetadataTest, EntriesThatAreNoJar) {
  fs::create_directories(mods() / "folder.jar");
  test::write_file(mods() / "plain.jar", "not an archive");
  test::write_mod_jars(mods(), {test::fabric_jar("off.jar.disabled", "off", "Off", "1"),
                                test::fabric_jar("notes.txt", "txt", "Txt", "1")});
  for (const char* name : {"folder.jar", "plain.jar", "off.jar.disabled", "notes.txt", "gone.jar"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(read_mod_metadata(mods() / name));
  }
  test::write_mod_jars(mods(), {test::fabric_jar("on.jar", "on", "On", "1")});
  // Takes the folder above "mods", unlike read_mod_metadata, which takes the path of the jar
  // itself.
  auto listed = read_mods_folder(env.root());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, "on");
  // A folder that does not exist counts as one without mods.
  EXPECT_TRUE(read_mods_folder(env.root() / "nowhere").empty());
}

TEST_F(ModMetadataTest, DamagedAndOversizedEntries) {
  // Padded with spaces to exactly the cap, then one byte past it.
  auto padded = [](std::size_t size) {
    // Trailing spaces keep the JSON valid, so size alone decides the outcome. The size asked for
    // must not be below the text's own length, or the unsigned subtraction wraps to a huge count.
    std::string text = R"({"id": "big", "name": "Big", "version": "1"})";
    return text + std::string(size - text.size(), ' ');
  };
  test::write_mod_jars(
      mods(), {{"at-cap.jar", {{"fabric.mod.json", padded(kMaxMetadataBytes)}}},
               {"past-cap.jar", {{"fabric.mod.json", padded(kMaxMetadataBytes + 1)}}},
               {"crc.jar", {{"fabric.mod.json", R"({"id": "crc", "name": "Crc"})"}}},
               {"toml-crc.jar", {{"META-INF/mods.toml", "modId=\"tc\""}}}});
  // Damage is done after all jars are written, as it changes an entry inside a finished file.
  test::break_entry_crc(mods() / "crc.jar", "fabric.mod.json");
  test::break_entry_crc(mods() / "toml-crc.jar", "META-INF/mods.toml");
  // The cap is inclusive. The two damaged jars differ on purpose: an unreadable fabric.mod.json
  // still names its loader, while an unreadable mods.toml leaves the loaders empty.
  struct Case {
    const char* file;
    Expected expected;
  } cases[] = {
      {"at-cap.jar", {"big", "Big", "1", {"fabric"}, {}, {}}},
      // Too big or damaged to read, but there: still a Fabric jar.
      {"past-cap.jar", {"", "past-cap", "", {"fabric"}, {}, {}}},
      {"crc.jar", {"", "crc", "", {"fabric"}, {}, {}}},
      {"toml-crc.jar", {"", "toml-crc", "", {}, {}, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Reads directly instead of through the fixture's read(), which would write the jar anew and
    // lose the damage.
    auto got = read_mod_metadata(mods() / c.file);
    ASSERT_TRUE(got);
    expect_mod(*got, c.expected);
  }
}

// The lookup goes line by line and is no full TOML parse. A quoted value ends at its closing quote
// and keeps its backslashes, while a bare value runs on, so "bare # stays" includes the hash. A
// value that is empty or holds a "${" placeholder is passed over and a later line with the same
// key is used, which is how "Real" and "X" are found.
TEST(TomlLineValue, Values) {
  struct Case {
    const char* text;
    // Has to match the whole key before an equals sign: "modIdx", "modId:" and a commented line
    // all give nothing.
    const char* key;
    std::optional<std::string> expected;
  } cases[] = {
      {"modId=\"examplemod\"", "modId", "examplemod"},
      {"modId='examplemod'", "modId", "examplemod"},
      {"modId=examplemod", "modId", "examplemod"},
      {"   modId \t=   \"examplemod\"  ", "modId", "examplemod"},
      {"displayName=\"Just Enough Items\" #mandatory", "displayName", "Just Enough Items"},
      {"displayName='Lit' # note", "displayName", "Lit"},
      {"displayName=\"Say \\\"hi\\\"\" # c", "displayName", "Say \\\"hi\\\""},
      {"displayName=\"Bob's Mod\"", "displayName", "Bob's Mod"},
      {"description='''Fancy building blocks'''", "description", "Fancy building blocks"},
      {"displayName=\"Unclosed", "displayName", "Unclosed"},
      {"modId=bare # stays", "modId", "bare # stays"},
      {"displayName=\"${file.jarVersion}\"\ndisplayName=\"Real\"", "displayName", "Real"},
      {"displayName=\"\"\ndisplayName=\"\"\"\ndisplayName=\"X\"", "displayName", "X"},
      {"x=\"${\"\nx=y", "x", "y"},
      {"modId=\"a\"\r\nversion=\"1\"\r\n", "version", "1"},
      {"modIdx=\"a\"\nmodId: \"b\"\n# modId=\"c\"", "modId", std::nullopt},
      {"", "modId", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(toml_line_value(c.text, c.key), c.expected);
  }
}

// The function answers whether a comes before b. Versions decide first, so 0.5.0 in z.jar precedes
// 0.5.1 in a.jar. File names decide only when a version cannot be parsed, as with "snapshot" or an
// empty one. Equal versions give false and are not split by file name, as 1.0 in a.jar against
// 1.0.0 in b.jar shows.
TEST(ModVersionOrder, VersionsElseFileNames) {
  auto mod = [](const char* file, const char* version) {
    ModMetadata m;
    m.file = file;
    m.version = version;
    return m;
  };
  struct Case {
    ModMetadata a, b;
    bool expected;
  } cases[] = {
      {mod("z.jar", "0.5.0"), mod("a.jar", "0.5.1"), true},
      {mod("a.jar", "0.5.1"), mod("z.jar", "0.5.0"), false},
      {mod("a.jar", "1.0-beta"), mod("b.jar", "1.0"), true},
      {mod("a.jar", "1.0"), mod("b.jar", "1.0.0"), false},  // equal versions
      {mod("a.jar", "snapshot"), mod("b.jar", "0.1"), true},
      {mod("b.jar", "9.0"), mod("a.jar", ""), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a.file + " " + c.a.version + " / " + c.b.file + " " + c.b.version);
    EXPECT_EQ(mod_version_order(c.a, c.b), c.expected);
  }
}

}  // namespace
}  // namespace cv::preflight
