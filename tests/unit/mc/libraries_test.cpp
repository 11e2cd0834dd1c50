/*
 * Follows a library element of a version document to the files a host needs, from the Maven name
 * to a key and a path, then to a download or none, and at last to the classpath. The tables check
 * the name rules and single elements; later tests combine elements, merged parent and child
 * documents and stored version files. Native archives differ from main files by carrying an
 * exclude list, which is what keeps them off the classpath. The fixture gives the tests a
 * temporary data folder, because library paths are built under it.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "base/paths.hpp"
#include "base/state_files.hpp"
#include "mc/libraries.hpp"
#include "mc/version_files.hpp"
#include "support/files.hpp"
#include "support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;
using cv::json;

const cv::mc::HostProfile kLinux{"linux", "6.1.0", "x86_64"};
const cv::mc::HostProfile kWindows{"windows", "10.0", "x86_64"};
// Differs from kWindows only in architecture, to show how ${arch} in a classifier becomes 32 or
// 64.
const cv::mc::HostProfile kWindows32{"windows", "10.0", "x86"};
const cv::mc::HostProfile kMac{"osx", "14.0", "arm64"};

// Two versions of one library must share a key so that one can replace the other, while a natives
// jar needs a key of its own. Parts after the classifier and the @ extension are dropped, but a
// name with fewer than three parts is returned unchanged, @zip included.
TEST(LibraryKey, DropsTheVersionAndKeepsTheClassifier) {
  struct Case {
    std::string name, key;
  } cases[] = {
      {"org.ow2.asm:asm:9.7.1", "org.ow2.asm:asm"},
      {"org.lwjgl:lwjgl:3.3.3:natives-linux", "org.lwjgl:lwjgl:natives-linux"},
      {"a:b:1:cls:extra", "a:b:cls"},
      {"a:b:1@zip", "a:b"},
      {"a:b:1:cls@zip", "a:b:cls"},
      {"a:b", "a:b"},
      {"a:b@zip", "a:b@zip"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cv::mc::library_key(c.name), c.key) << c.name;
}

// Dots become folders in the group only, so the version 0.14.21 stays whole. The part after @
// replaces the jar extension, a fifth part is ignored, and a name without a version has no path.
TEST(MavenPath, GroupFoldersArtifactVersionClassifierExtension) {
  struct Case {
    std::string name;
    std::optional<std::string> path;
  } cases[] = {
      {"org.lwjgl:lwjgl:3.3.3:natives-windows",
       "org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3-natives-windows.jar"},
      {"net.fabricmc:fabric-loader:0.14.21", "net/fabricmc/fabric-loader/0.14.21/fabric-loader-0.14.21.jar"},
      {"de.oceanlabs.mcp:mcp_config:1.20.1@zip", "de/oceanlabs/mcp/mcp_config/1.20.1/mcp_config-1.20.1.zip"},
      {"a.b:c:1:cls:ignored@txt", "a/b/c/1/c-1-cls.txt"},
      {"a:b", std::nullopt},
      {"a:b@jar", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(cv::mc::maven_path(c.name), c.path) << c.name;
}

class Libraries : public ::testing::Test {
 protected:
  // Resets the paths once the temporary environment exists, so that data_dir answers from it.
  void SetUp() override { cv::reset_paths_for_tests(); }
  void TearDown() override { cv::reset_paths_for_tests(); }
  // Must run inside a test body, since data_dir depends on the environment of the fixture.
  fs::path lib(const std::string& relative) const { return cv::data_dir() / "libraries" / relative; }

  cv::test::TempEnv env;
};

TEST_F(Libraries, MakeLibraryFileRefusesUnsafePathsAndDropsDownloadWithoutAddress) {
  // Windows forms such as a drive letter or backslashes are refused on Linux too. The explicit
  // length of 7 keeps the NUL inside the last text, which would otherwise end after its first
  // letter.
  for (std::string bad : std::vector<std::string>{"", "/etc/x.jar", "\\x.jar", "C:/x.jar", "a/b:c.jar", "a/../../x.jar",
                          "a\\..\\x.jar", std::string("a\0b.jar", 7)}) {
    auto made = cv::mc::make_library_file("k", bad, "https://x", std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(made) << bad;
    EXPECT_EQ(made.error().message, "Refused an unsafe path in the game files: " + bad);
  }
  // No path at all is not an error: the call succeeds and holds no file. An empty path, by
  // contrast, is refused above.
  auto none = cv::mc::make_library_file("k", std::nullopt, "https://x", "ab", 1, std::nullopt);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  // A single dot stays in the path as written. The empty address means no download, even though a
  // digest and a size are given.
  auto dotted = cv::mc::make_library_file("k", "a/./b.jar", "", "ab", 5, std::nullopt);
  ASSERT_TRUE(dotted && *dotted);
  EXPECT_EQ((*dotted)->path, lib("a/./b.jar"));
  EXPECT_FALSE((*dotted)->download);
}

// One library element for a host, and the files it must give.
struct Want {
  std::string name;
  std::string relative;
  std::optional<std::string> url;  // nothing: no download
  std::optional<std::string> sha1;
  std::optional<std::uint64_t> size;
  // Holds a value for a native archive, even an empty list, and nothing for a main file.
  std::optional<std::vector<std::string>> exclude;
};

// An element that can't be placed or doesn't apply to the host gives no files and no error. An
// address with extra slashes at its end is joined with one, a missing address means the standard
// library host, and a size of 1.5 is dropped while the file itself stays.
TEST_F(Libraries, EachElementGivesItsFiles) {
  // Shared by several cases, so its path, address, digest and size reappear in their expected
  // values.
  json artifact = {{"path", "a/b/1/b-1.jar"}, {"url", "https://h/a/b/1/b-1.jar"}, {"sha1", "s1"}, {"size", 10}};
  struct Case {
    std::string label;
    json element;
    cv::mc::HostProfile host;
    // The order counts: a main file comes before the natives archive of the same element.
    std::vector<Want> want;
  } cases[] = {
      {"maven with its own url",
       {{"name", "net.fabricmc:fabric-loader:0.14.21"}, {"url", "https://maven.fabricmc.net//"}},
       kLinux,
       {{"net.fabricmc:fabric-loader", "net/fabricmc/fabric-loader/0.14.21/fabric-loader-0.14.21.jar",
         "https://maven.fabricmc.net/net/fabricmc/fabric-loader/0.14.21/fabric-loader-0.14.21.jar"}}},
      {"maven from the library host with its own sha1 and size",
       {{"name", "a:b:1"}, {"sha1", "s"}, {"size", 3}},
       kLinux,
       {{"a:b", "a/b/1/b-1.jar", "https://libraries.minecraft.net/a/b/1/b-1.jar", "s", 3}}},
      {"maven with a fractional size", {{"name", "a:b:1"}, {"size", 1.5}}, kLinux,
       {{"a:b", "a/b/1/b-1.jar", "https://libraries.minecraft.net/a/b/1/b-1.jar"}}},
      {"artifact", {{"name", "a:b:1"}, {"downloads", {{"artifact", artifact}}}}, kLinux,
       {{"a:b", "a/b/1/b-1.jar", "https://h/a/b/1/b-1.jar", "s1", 10}}},
      {"artifact without path or url",
       {{"name", "x.y:z:2"}, {"downloads", {{"artifact", {{"url", ""}, {"sha1", "s"}}}}}},
       kLinux, {{"x.y:z", "x/y/z/2/z-2.jar"}}},
      {"downloads without artifact", {{"name", "a:b:1"}, {"downloads", {{"classifiers", json::object()}}}},
       kLinux, {}},
      {"downloads not an object", {{"name", "a:b:1"}, {"downloads", 5}}, kLinux, {}},
      {"name too short to place", {{"name", "a:b"}}, kLinux, {}},
      {"no name", {{"url", "https://h"}}, kLinux, {}},
      {"name not text", {{"name", 5}}, kLinux, {}},
      {"empty object", json::object(), kLinux, {}},
      {"not an object", "a:b:1", kLinux, {}},
      {"refused by rules",
       {{"name", "a:b:1"}, {"rules", {{{"action", "allow"}, {"os", {{"name", "osx"}}}}}}}, kLinux, {}},
      {"allowed by rules",
       {{"name", "a:b:1"}, {"rules", {{{"action", "allow"}, {"os", {{"name", "osx"}}}}}}}, kMac,
       {{"a:b", "a/b/1/b-1.jar", "https://libraries.minecraft.net/a/b/1/b-1.jar"}}},
      {"natives only, from maven",
       {{"name", "org.lwjgl:lwjgl-platform:2.9"},
        {"natives", {{"linux", "natives-linux"}, {"windows", "natives-windows-${arch}"}}},
        {"extract", {{"exclude", {"META-INF/", 7, "x/"}}}}},
       kLinux,
       {{"org.lwjgl:lwjgl-platform:natives-linux",
         "org/lwjgl/lwjgl-platform/2.9/lwjgl-platform-2.9-natives-linux.jar",
         "https://libraries.minecraft.net/org/lwjgl/lwjgl-platform/2.9/lwjgl-platform-2.9-natives-linux.jar",
         std::nullopt, std::nullopt, std::vector<std::string>{"META-INF/", "x/"}}}},
      {"arch of a 64-bit host",
       {{"name", "t:tw:1"}, {"natives", {{"windows", "natives-windows-${arch}"}}}},
       kWindows,
       {{"t:tw:natives-windows-64", "t/tw/1/tw-1-natives-windows-64.jar",
         "https://libraries.minecraft.net/t/tw/1/tw-1-natives-windows-64.jar", std::nullopt,
         std::nullopt, std::vector<std::string>{}}}},
      {"arch of a 32-bit host",
       {{"name", "t:tw:1"}, {"natives", {{"windows", "natives-windows-${arch}"}}}},
       kWindows32,
       {{"t:tw:natives-windows-32", "t/tw/1/tw-1-natives-windows-32.jar",
         "https://libraries.minecraft.net/t/tw/1/tw-1-natives-windows-32.jar", std::nullopt,
         std::nullopt, std::vector<std::string>{}}}},
      {"natives without this host's member keep the main file",
       {{"name", "a:b:1"}, {"natives", {{"osx", "natives-osx"}}}, {"downloads", {{"artifact", artifact}}}},
       kLinux, {{"a:b", "a/b/1/b-1.jar", "https://h/a/b/1/b-1.jar", "s1", 10}}},
      {"main file and classifier download",
       {{"name", "a:b:1"},
        {"natives", {{"linux", "natives-linux"}}},
        {"downloads",
         {{"artifact", artifact},
          {"classifiers",
           {{"natives-linux",
             {{"path", "a/b/1/b-1-natives-linux.jar"}, {"url", "https://h/n.jar"}, {"sha1", "s2"}, {"size", 4}}}}}}}},
       kLinux,
       {{"a:b", "a/b/1/b-1.jar", "https://h/a/b/1/b-1.jar", "s1", 10},
        {"a:b:natives-linux", "a/b/1/b-1-natives-linux.jar", "https://h/n.jar", "s2", 4,
         std::vector<std::string>{}}}},
      {"classifier entry without a path",
       {{"name", "a:b:1"},
        {"natives", {{"linux", "natives-linux"}}},
        {"downloads", {{"classifiers", {{"natives-linux", {{"url", "https://h/n.jar"}}}}}}}},
       kLinux, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Goes through a whole version document, so decoding the element is tested along with choosing
    // its files.
    auto files = cv::mc::library_downloads(cv::mc::decode_version_document({{"libraries", {c.element}}}), c.host);
    ASSERT_TRUE(files) << files.error().message;
    ASSERT_EQ(files->size(), c.want.size());
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      const auto& got = (*files)[i];
      const auto& want = c.want[i];
      EXPECT_EQ(got.name, want.name);
      EXPECT_EQ(got.path, lib(want.relative));
      EXPECT_EQ(got.exclude, want.exclude);
      // Stops this case when one side has a download and the other has none, because the lines
      // below read both.
      ASSERT_EQ(got.download.has_value(), want.url.has_value());
      if (!want.url) continue;
      EXPECT_EQ(got.download->url, *want.url);
      EXPECT_EQ(got.download->path, got.path);
      // An absent digest or size must stay absent, so a case without one fails if a value is made
      // up.
      EXPECT_EQ(got.download->sha1, want.sha1);
      EXPECT_EQ(got.download->size, want.size);
    }
  }
}

// All three elements share the key org.ow2.asm:asm. The first supplies the main file, so the
// artifact of 9.6 is left out, but its natives archive and that of 9.5 are both kept.
TEST_F(Libraries, OneMainFilePerKeyButNativesAlways) {
  json merged = {{"libraries",
                  {{{"name", "org.ow2.asm:asm:9.7.1"}},
                   {{"name", "org.ow2.asm:asm:9.6"},
                    {"natives", {{"linux", "natives-linux"}}},
                    {"downloads", {{"artifact", {{"url", "https://h/asm-9.6.jar"}}}}}},
                   {{"name", "org.ow2.asm:asm:9.5"}, {"natives", {{"linux", "natives-linux"}}}}}}};
  auto files = cv::mc::library_downloads(cv::mc::decode_version_document(merged), kLinux);
  ASSERT_TRUE(files);
  std::vector<std::string> names;
  // The bare file name is enough here, as it shows both the version and the classifier.
  for (const auto& f : *files) names.push_back(f.path.filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"asm-9.7.1.jar", "asm-9.6-natives-linux.jar",
                                             "asm-9.5-natives-linux.jar"}));
}

// The merge is given the child first and puts its libraries ahead of the parent's. As the first
// main file for a key wins, asm 9.7.1 replaces 9.6, while gson comes through from the parent.
TEST_F(Libraries, TheDescendantsLibraryWinsAfterTheMerge) {
  json parent = {{"id", "1.21"},
                 {"libraries", {{{"name", "org.ow2.asm:asm:9.6"}}, {{"name", "com.google:gson:2.10"}}}}};
  json child = {{"id", "fabric-1.21"}, {"inheritsFrom", "1.21"},
                {"libraries", {{{"name", "org.ow2.asm:asm:9.7.1"}, {"url", "https://maven.fabricmc.net/"}}}}};
  auto files = cv::mc::library_downloads(cv::mc::decode_version_document(cv::mc::merge_version_json({child, parent})), kLinux);
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 2u);
  EXPECT_EQ((*files)[0].download->url,
            "https://maven.fabricmc.net/org/ow2/asm/asm/9.7.1/asm-9.7.1.jar");
  EXPECT_EQ((*files)[1].name, "com.google:gson");
  // The classpath keeps the order of the file list, which decides where Java finds a class first.
  EXPECT_EQ(cv::mc::library_classpath(*files),
            (std::vector<fs::path>{lib("org/ow2/asm/asm/9.7.1/asm-9.7.1.jar"),
                                   lib("com/google/gson/2.10/gson-2.10.jar")}));
}

// The sound library before the unsafe one is not returned either; the caller gets an error instead
// of a partial list.
TEST_F(Libraries, AnUnsafePathFailsTheWholeList) {
  json merged = {{"libraries",
                  {{{"name", "a:b:1"}},
                   {{"name", "c:d:1"}, {"downloads", {{"artifact", {{"path", "../../evil.jar"}}}}}}}}};
  auto files = cv::mc::library_downloads(cv::mc::decode_version_document(merged), kLinux);
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error().message, "Refused an unsafe path in the game files: ../../evil.jar");
  // A missing or non-array libraries member counts as having none, which is different from the
  // failure above.
  EXPECT_TRUE(cv::mc::library_downloads(cv::mc::decode_version_document(json::object()), kLinux)->empty());
  EXPECT_TRUE(cv::mc::library_downloads(cv::mc::decode_version_document({{"libraries", "x"}}), kLinux)->empty());
}

// One stored document gives each host its own natives and its own lwjgl build through the rules of
// its elements, such as the 2.9.2 build on the Mac where the other two hosts get 2.9.4.
TEST_F(Libraries, OldVersionFileOnEachHost) {
  json version = cv::test::fixture("versions/1.12.2.json");
  struct Case {
    cv::mc::HostProfile host;
    std::vector<std::string> natives;
    std::string lwjgl;  // the lwjgl build on the classpath
  } cases[] = {
      {kLinux,
       {"org.lwjgl.lwjgl:lwjgl-platform:natives-linux", "net.java.jinput:jinput-platform:natives-linux",
        "com.mojang:text2speech:natives-linux"},
       "lwjgl-2.9.4-nightly-20150209.jar"},
      {kWindows,
       {"org.lwjgl.lwjgl:lwjgl-platform:natives-windows", "net.java.jinput:jinput-platform:natives-windows",
        "com.mojang:text2speech:natives-windows"},
       "lwjgl-2.9.4-nightly-20150209.jar"},
      {kMac,
       {"org.lwjgl.lwjgl:lwjgl-platform:natives-osx", "net.java.jinput:jinput-platform:natives-osx",
        "ca.weblite:java-objc-bridge:natives-osx"},
       "lwjgl-2.9.2-nightly-20140822.jar"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host.os_name);
    auto files = cv::mc::library_downloads(cv::mc::decode_version_document(version), c.host);
    ASSERT_TRUE(files) << files.error().message;
    std::vector<std::string> natives;
    for (const auto& f : *files) {
      // Having an exclude list marks a native archive, so main files are passed over here.
      if (!f.exclude) continue;
      natives.push_back(f.name);
      EXPECT_EQ(*f.exclude, std::vector<std::string>{"META-INF/"});
      ASSERT_TRUE(f.download);
      EXPECT_TRUE(f.download->sha1 && f.download->size);
    }
    EXPECT_EQ(natives, c.natives);
    auto classpath = cv::mc::library_classpath(*files);
    // Each file is either a native archive or on the classpath; the sums would differ if one were
    // lost or counted twice.
    EXPECT_EQ(classpath.size() + natives.size(), files->size());
    EXPECT_EQ(classpath.front(), lib("com/mojang/patchy/1.3.9/patchy-1.3.9.jar"));
    // Counts the builds because a name check alone would also pass if no lwjgl jar were there at
    // all.
    int lwjgl = 0;
    for (const auto& p : classpath)
      if (p.filename().string().starts_with("lwjgl-2.")) {
        ++lwjgl;
        EXPECT_EQ(p.filename(), c.lwjgl);
      }
    EXPECT_EQ(lwjgl, 1);
  }
}

// Lays a stored loader profile over a stored game version; the loader's libraries must come first
// in the list.
TEST_F(Libraries, FabricProfileOverModernVersion) {
  json merged = cv::mc::merge_version_json(
      {cv::test::fixture("loaders/fabric-loader-0.14.21-1.20.1.profile.json"), cv::test::fixture("versions/1.20.1.json")});
  auto files = cv::mc::library_downloads(cv::mc::decode_version_document(merged), kLinux);
  ASSERT_TRUE(files) << files.error().message;
  // Guards the read of index 10 below, and asks for at least one file beyond the loader's own.
  ASSERT_GT(files->size(), 11u);
  EXPECT_EQ((*files)[0].name, "net.fabricmc:tiny-mappings-parser");
  // The plus sign in the version goes into the address as it is, without percent encoding.
  EXPECT_EQ((*files)[0].download->url,
            "https://maven.fabricmc.net/net/fabricmc/tiny-mappings-parser/0.3.0+build.17/"
            "tiny-mappings-parser-0.3.0+build.17.jar");
  EXPECT_EQ((*files)[10].name, "net.fabricmc:fabric-loader");
  // The checks in the loop would also hold if natives were missing entirely, so the jar for this
  // host is looked for by name.
  bool linux_glfw = false;
  for (const auto& f : *files) {
    EXPECT_FALSE(f.exclude);  // modern natives are plain classpath jars
    EXPECT_EQ(f.name.find("natives-windows"), std::string::npos) << f.name;
    EXPECT_EQ(f.name.find("natives-macos"), std::string::npos) << f.name;
    linux_glfw = linux_glfw || f.name == "org.lwjgl:lwjgl-glfw:natives-linux";
  }
  EXPECT_TRUE(linux_glfw);
}

// The answer is true while a file that can't be downloaded is missing. a:fetched is absent from
// disk throughout but has an address, so it has no say; a:made has an empty one and decides the
// result.
TEST_F(Libraries, ResolveVersionLooksOnlyAtFilesWithoutDownload) {
  json version = {{"id", "forge-1"},
                  {"libraries",
                   {{{"name", "a:fetched:1"}},
                    {{"name", "a:made:1"}, {"downloads", {{"artifact", {{"path", "a/made.jar"}, {"url", ""}}}}}}}}};
  // resolve_version takes an id and reads the document from disk, so it has to be written first.
  ASSERT_TRUE(cv::write_json_file(cv::mc::version_json_path("forge-1"), version));
  auto missing = cv::mc::resolve_version("forge-1", kLinux);
  ASSERT_TRUE(missing) << missing.error().message;
  EXPECT_TRUE(*missing);

  // Creating this one file turns the answer to false.
  fs::create_directories(lib("a"));
  std::ofstream(lib("a/made.jar")) << "jar";
  auto present = cv::mc::resolve_version("forge-1", kLinux);
  ASSERT_TRUE(present);
  EXPECT_FALSE(*present);

  // The id becomes part of a path, so a bad one fails as a name and not as a missing file.
  auto refused = cv::mc::resolve_version("../x", kLinux);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "\"../x\" can't be used as a name.");
}

}  // namespace
