/*
 * Checks which mod ids a jar declares and needs, read from the metadata of Fabric, Quilt, Forge
 * and NeoForge. The tests build small archives in a temporary folder and hand them to one of two
 * readers: read_mod_ids for Fabric and Quilt metadata with the archives nested inside, or
 * read_loader_mod_ids for the files one loader would look at. Further tests walk a whole mods
 * folder or ask whether an id is provided there. Where no usable metadata is found the readers
 * give no value at all, which the tests keep apart from an empty list.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "fakes/mod_jars.hpp"
#include "installed/mod_ids.hpp"
#include "support/files.hpp"
#include "support/temp_env.hpp"

namespace cv::installed {
namespace {

namespace fs = std::filesystem;
using test::ZipEntry;
using Ids = std::vector<std::string>;

// ModIds also has the field own, which is left out here and in outcome, so a test that compares
// through outcome says nothing about it.
struct Expected {
  Ids ids, depends;
};

// Turns a result into one line so that a failure prints readably. The ids m and a with no needs
// give "ids: m a depends:", and a missing result gives "absent". Order and repeated ids count in
// the comparison.
std::string outcome(const std::optional<ModIds>& got) {
  if (!got) return "absent";
  std::string out = "ids:";
  for (const auto& id : got->ids) out += " " + id;
  out += " depends:";
  for (const auto& id : got->depends) out += " " + id;
  return out;
}

std::string outcome(const Expected& expected) { return outcome(ModIds{expected.ids, expected.depends}); }

std::string fixture(const std::string& name) { return test::fixture_text("mods/" + name); }

class ModIdReader : public ::testing::Test {
 protected:
  // The running number gives each archive of a test its own path, mod0.jar, mod1.jar and so on, so
  // no row writes over the jar of another.
  fs::path jar(const std::vector<ZipEntry>& entries) {
    auto path = env.root() / ("mod" + std::to_string(count++) + ".jar");
    test::write_zip(path, entries);
    return path;
  }
  test::TempEnv env;
  int count = 0;
};

TEST_F(ModIdReader, FabricAndQuiltMetadata) {
  // Just an optional that is the boolean true drops a need: x goes, while y, z and v stay, the
  // text "yes" being no boolean. A bare text such as "w" counts as an id. The number 5, the object
  // without an id and the id 7 are passed over without spoiling the rest.
  const std::string quilt_deps = R"({"quilt_loader": {"id": "q", "provides": ["qq"], "depends": [
      {"id": "x", "optional": true}, {"id": "y", "optional": false}, {"id": "z"}, "w", 5,
      {"optional": true}, {"id": 7}, {"id": "v", "optional": "yes"}]}})";
  struct Case {
    const char* what;
    std::vector<ZipEntry> entries;
    std::optional<Expected> expected;
  };
  // Once fabric.mod.json is there it decides alone: if it has no id or is too large, the good
  // Quilt file beside it isn't used. Control characters go before the JSON is parsed, among them
  // U+0085, the bytes C2 85, while tab, carriage return and line feed may stand between tokens. In
  // the row on size the padding alone fills the limit, so the JSON around it takes the file past
  // it.
  const Case cases[] = {
      {"depends: keys only, version ranges dropped",
       {{"fabric.mod.json",
         R"({"id": "m", "depends": {"fabric-api": ">=0.90", "minecraft": "~1.20.1"}})"}},
       Expected{{"m"}, {"fabric-api", "minecraft"}}},
      {"provides: texts and objects' text ids",
       {{"fabric.mod.json", R"({"id": "m", "provides": ["a", {"id": "b"}, 3, {"name": "c"}]})"}},
       Expected{{"m", "a", "b"}, {}}},
      {"fabric wins over quilt",
       {{"quilt.mod.json", R"({"quilt_loader": {"id": "q"}})"},
        {"fabric.mod.json", R"({"id": "f"})"}},
       Expected{{"f"}, {}}},
      {"a fabric file without an id declares nothing, not even its needs",
       {{"fabric.mod.json", R"({"name": "x", "depends": {"a": "*"}})"},
        {"quilt.mod.json", R"({"quilt_loader": {"id": "q"}})"}},
       std::nullopt},
      {"a depends that is no object", {{"fabric.mod.json", R"({"id": "m", "depends": ["a"]})"}},
       Expected{{"m"}, {}}},
      {"quilt: optional ones are left out", {{"quilt.mod.json", quilt_deps}},
       Expected{{"q", "qq"}, {"y", "z", "w", "v"}}},
      {"quilt: a loader that is no object", {{"quilt.mod.json", R"({"quilt_loader": ["q"]})"}},
       std::nullopt},
      {"quilt: an id that is no text", {{"quilt.mod.json", R"({"quilt_loader": {"id": 1}})"}},
       std::nullopt},
      {"a byte-order mark", {{"fabric.mod.json", "\xEF\xBB\xBF{\"id\": \"m\"}"}}, std::nullopt},
      {"stray controls are removed",
       {{"fabric.mod.json", "{\x01\"id\":\x7f \"m\"\xC2\x85,\t\"depends\":\r\n{\"a\": \"*\"}}"}},
       Expected{{"m"}, {"a"}}},
      {"a control inside a text is removed too", {{"fabric.mod.json", "{\"id\": \"m\x02n\"}"}},
       Expected{{"mn"}, {}}},
      {"no UTF-8", {{"fabric.mod.json", "{\"id\": \"caf\xE9\"}"}}, std::nullopt},
      {"text after the value", {{"fabric.mod.json", R"({"id": "m"} {})"}}, std::nullopt},
      {"malformed", {{"fabric.mod.json", R"({"id": "m",})"}}, std::nullopt},
      {"a top level that is no object", {{"fabric.mod.json", R"(["m"])"}}, std::nullopt},
      {"only Forge metadata", {{"META-INF/mods.toml", "[[mods]]\nmodId=\"f\"\n"}}, std::nullopt},
      {"names are exact", {{"Fabric.mod.json", R"({"id": "m"})"}}, std::nullopt},
      {"a real Fabric API", {{"fabric.mod.json", fixture("fabric-api-0.92.5+1.20.1.fabric.mod.json")}},
       Expected{{"fabric-api", "fabric"}, {"fabricloader", "java", "minecraft"}}},
      {"metadata past 1 MiB, though quilt's is fine",
       {{"fabric.mod.json",
         "{\"id\": \"m\", \"pad\": \"" + std::string(kModIdsMetadataLimit, ' ') + "\"}"},
        {"quilt.mod.json", R"({"quilt_loader": {"id": "q"}})"}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(outcome(read_mod_ids(jar(c.entries))),
              c.expected ? outcome(*c.expected) : std::string("absent"));
  }
}

// Each loader reads its own metadata; a Forge file gives its own ids only.
TEST_F(ModIdReader, EachLoaderReadsItsOwnMetadata) {
  // The raw string needs its own delimiter, since the version range in it contains a closing
  // parenthesis and a quote, which would end a plain raw string. Three ids have to be passed over:
  // not-a-mod stands inside a multi-line text, forge belongs to a dependency table, and gamma to a
  // table that comes after the last [[mods]] one.
  const std::string forge_toml = R"toml(modLoader="javafml"
loaderVersion="[47,)"
description='''
[[mods]]
modId="not-a-mod"
'''
[[mods]] # the first
modId = "alpha" # a comment
version="1.0"
[[dependencies.alpha]]
    modId="forge"
    mandatory=true
[[mods]]
  displayName="Beta"
  modId='beta'
[modproperties.alpha]
modId="gamma"
)toml";
  const ZipEntry fabric{"fabric.mod.json", R"({"id": "f", "provides": ["ff"]})"};
  const ZipEntry forge{"META-INF/mods.toml", forge_toml};
  const ZipEntry neoforge{"META-INF/neoforge.mods.toml", "[[mods]]\nmodId=\"neo\"\n"};
  struct Case {
    const char* what;
    std::vector<ZipEntry> entries;
    const char* loader;
    std::optional<Ids> own;
    // Left empty, it means that ids equals own. The Quilt row fills it, because the provided id ff
    // belongs to ids but not to own.
    Ids ids = {};  // when not the own ids
  } cases[] = {
      {"Forge: each [[mods]] table, outside strings and other tables", {forge}, "forge",
       Ids{"alpha", "beta"}},
      {"NeoForge: its own file first", {forge, neoforge}, "neoforge", Ids{"neo"}},
      {"NeoForge: else Forge's", {forge}, "neoforge", Ids{"alpha", "beta"}},
      {"Forge never reads NeoForge's file", {neoforge}, "forge", std::nullopt},
      {"Fabric reads no mods.toml", {forge}, "fabric", std::nullopt},
      {"Quilt reads Fabric's file", {fabric, forge}, "quilt", Ids{"f"}, {"f", "ff"}},
      {"Forge reads no fabric.mod.json", {fabric}, "forge", std::nullopt},
      {"vanilla reads nothing", {fabric, forge}, "vanilla", std::nullopt},
      {"no [[mods]] table", {{"META-INF/mods.toml", "modId=\"loose\"\n[mods]\nmodId=\"x\"\n"}},
       "forge", std::nullopt},
      {"an escaped or an empty id",
       {{"META-INF/mods.toml", "[[mods]]\nmodId=\"a\\u0062\"\n[[mods]]\nmodId=''\n"}}, "forge",
       std::nullopt},
      {"no UTF-8", {{"META-INF/mods.toml", "[[mods]]\nmodId=\"caf\xE9\"\n"}}, "forge",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = read_loader_mod_ids(jar(c.entries), c.loader);
    // Both sides have to agree before the row goes on, so *c.own has a value wherever got has one.
    ASSERT_EQ(got.has_value(), c.own.has_value());
    if (!got) continue;
    EXPECT_EQ(got->own, *c.own);
    EXPECT_EQ(got->ids, c.ids.empty() ? *c.own : c.ids);
    // This holds for Forge as well, though its file names forge as mandatory: the needs of a Forge
    // mod aren't reported.
    EXPECT_TRUE(got->depends.empty());
  }
}

// The jars of a folder as a loader reads them: switched-off ones when asked,
// other files never.
TEST_F(ModIdReader, TheJarsOfAModsFolder) {
  // Of the five files d.zip has good metadata but the wrong ending, and e.jar has the right ending
  // but is no archive. Neither may show up or stop the walk.
  const fs::path mods = env.root() / "mods";
  test::write_mod_jars(mods, {test::fabric_jar("a.jar", "a", "A", "1"),
                              test::fabric_jar("b.jar.disabled", "b", "B", "1"),
                              test::forge_jar("c.jar", "c", "C"),
                              test::fabric_jar("d.zip", "d", "D", "1")});
  test::write_file(mods / "e.jar", "no archive");
  for (bool switched_off : {false, true}) {
    SCOPED_TRACE(switched_off ? "switched off too" : "enabled only");
    std::map<std::string, std::set<std::string>> read;
    for (const char* loader : {"fabric", "forge"})
      for_each_mod_jar(mods, loader, switched_off, [&](const std::string& file, const ModIds& ids) {
        // The callback takes the first own id, so a jar passed to it must have at least one.
        // Returning true lets the walk go on: with switched-off jars both a.jar and b.jar.disabled
        // arrive.
        read[loader].insert(file + "=" + ids.own.front());
        return true;
      });
    EXPECT_EQ(read["fabric"], (switched_off ? std::set<std::string>{"a.jar=a", "b.jar.disabled=b"}
                                            : std::set<std::string>{"a.jar=a"}));
    EXPECT_EQ(read["forge"], std::set<std::string>{"c.jar=c"});
  }
  // An id counts as provided here through an enabled jar with Fabric metadata: b is switched off,
  // and c is a Forge mod.
  EXPECT_TRUE(mod_id_provided(mods, "a"));
  EXPECT_FALSE(mod_id_provided(mods, "b"));
  EXPECT_FALSE(mod_id_provided(mods, "c"));
}

TEST_F(ModIdReader, UnreadableArchivesAndEntries) {
  // Begins with the signature of a zip entry, so a look at the first four bytes wouldn't be enough
  // to refuse it.
  auto not_zip = env.root() / "not.jar";
  test::write_file(not_zip, "PK\x03\x04 but no archive");
  EXPECT_FALSE(read_mod_ids(not_zip));
  EXPECT_FALSE(read_mod_ids(env.root() / "missing.jar"));
  EXPECT_FALSE(read_mod_ids(env.root()));

  auto damaged = jar({{"fabric.mod.json", R"({"id": "damaged", "depends": {"x": "*"}})"}});
  // The archive still lists the entry but its content can't be read, and that has to give no
  // result rather than half of one.
  test::damage_zip_entry(damaged, "fabric.mod.json");
  EXPECT_FALSE(read_mod_ids(damaged));

  // Says it is small, inflates past the limit.
  auto bomb = jar({{"fabric.mod.json",
                    "{\"id\": \"m\", \"pad\": \"" + std::string(2 * kModIdsMetadataLimit, ' ') +
                        "\"}"}});
  // The limit has to hold for the bytes that really come out: judged by the stated 64 this entry
  // would pass, yet it inflates to more than twice the limit.
  test::understate_zip_entry_size(bomb, "fabric.mod.json", 64);
  EXPECT_FALSE(read_mod_ids(bomb));
}

TEST_F(ModIdReader, NestedArchivesAddTheirIdsOneLevelDeep) {
  // Each archive made here needs something of its own name, so the expected list shows whose needs
  // are taken. The text in extra goes in before the closing brace and has to begin with a comma.
  auto fabric = [](const std::string& id, const std::string& extra = "") {
    return ZipEntry{"fabric.mod.json",
                    "{\"id\": \"" + id + "\", \"depends\": {\"need-" + id + "\": \"*\"}" + extra + "}"};
  };
  const std::string deepest = test::zip_bytes({fabric("deepest")});
  const std::string middle =
      test::zip_bytes({fabric("middle"), {"META-INF/jars/deepest.jar", deepest}});
  const std::string quilted = test::zip_bytes(
      {{"quilt.mod.json", R"({"quilt_loader": {"id": "quilted", "provides": [{"id": "qp"}]}})"}});
  // A nested archive counts if its path begins with META-INF/jars/ and ends in .jar, both in exact
  // case, at any depth below. A broken one, one without metadata and an entry for a folder are
  // passed over without spoiling the outer mod.
  auto outer = jar({
      fabric("outer", ", \"provides\": [\"alias\"]"),
      {"META-INF/jars/middle.jar", middle},
      {"META-INF/jars/libs/deep/quilted.jar", quilted},
      {"META-INF/jars/broken.jar", "no archive"},
      {"META-INF/jars/none.jar", test::zip_bytes({{"readme.txt", "hi"}})},
      {"META-INF/JARS/upper.jar", test::zip_bytes({fabric("upper-folder")})},
      {"META-INF/jars/upper.JAR", test::zip_bytes({fabric("upper-suffix")})},
      {"META-INF/jars/folder.jar/", ""},
      {"jars/elsewhere.jar", test::zip_bytes({fabric("elsewhere")})},
      {"META-INF/jars/again.jar", test::zip_bytes({fabric("middle")})},
  });
  // The ids follow the order of the entries, and middle stands twice because repeated ids aren't
  // folded. deepest is missing, as it lies two levels down, and need-outer is alone, as nested
  // mods add no needs.
  EXPECT_EQ(outcome(read_mod_ids(outer)),
            outcome(Expected{{"outer", "alias", "middle", "quilted", "qp", "middle"}, {"need-outer"}}));

  // Nested archives count only once the outer metadata reads.
  auto nameless = jar({{"fabric.mod.json", "{}"}, {"META-INF/jars/middle.jar", middle}});
  EXPECT_FALSE(read_mod_ids(nameless));
}

TEST_F(ModIdReader, ANestedArchivePastItsLimitIsLeftOut) {
  const std::string padding(kNestedJarLimit, '\0');
  const std::string big = test::zip_bytes(
      {{"fabric.mod.json", R"({"id": "big"})"}, {"pad.bin", padding, true}});
  // Keeps the premise of the test: a long run of zeros deflates to almost nothing, and an archive
  // that small would pass the limit.
  ASSERT_GT(big.size(), kNestedJarLimit);
  const std::string small = test::zip_bytes({{"fabric.mod.json", R"({"id": "small"})"}});
  auto outer = jar({{"fabric.mod.json", R"({"id": "outer"})"},
                    {"META-INF/jars/big.jar", big},
                    {"META-INF/jars/lying.jar", big},
                    {"META-INF/jars/small.jar", small}});
  // big.jar can be refused by its stated size, but lying.jar claims 1000 bytes, so what is
  // unpacked has to be measured too. small.jar comes after both and is still read.
  test::understate_zip_entry_size(outer, "META-INF/jars/lying.jar", 1000);
  EXPECT_EQ(outcome(read_mod_ids(outer)), outcome(Expected{{"outer", "small"}, {}}));
}

}  // namespace
}  // namespace cv::installed
