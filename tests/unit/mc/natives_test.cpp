/*
 * Checks how extract_natives unpacks library archives into an instance's natives folder. Each test
 * works in a temporary folder and describes the archives as LibraryFile values, most of them real
 * zips written on the spot. It then compares the files on disk, or the error message, with what is
 * expected. Together the tests fix which entries are kept, when an existing file is left alone,
 * and what remains after a failure.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "fakes/zip_maker.hpp"
#include "mc/natives.hpp"
#include "support/files.hpp"
#include "support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;
using cv::mc::LibraryFile;
using cv::test::ZipEntry;
using cv::test::read_file;
using cv::test::tree;
using cv::test::write_file;

// The exclude list is always present in the result, even when it is empty. That is what makes the
// archive count as one to unpack; a LibraryFile with nullopt in that place is passed over.
LibraryFile natives_archive(const fs::path& path, std::vector<std::string> exclude) {
  return {"org.lwjgl:lwjgl:natives-linux", path, std::nullopt, std::move(exclude)};
}

// The members are initialised in the order they are declared, and each path builds on an earlier
// one, so env must stay first and root second. These are only paths: a test that writes an archive
// creates root itself.
class Natives : public ::testing::Test {
 protected:
  cv::test::TempEnv env;
  fs::path root = env.root() / "work";
  fs::path natives = root / "instance" / "natives";
  fs::path archive = root / "lwjgl-natives-linux.jar";
};

TEST_F(Natives, UnpacksKeptEntriesAndSkipsExcludedFoldersAndHostileNames) {
  fs::create_directories(root);
  // The name with a zero byte needs its length spelled out: 3 for "lib", 1 for the zero, 9 for
  // "hidden.so", so 13. Without the length, the string would end at "lib".
  cv::test::write_zip(archive, {
                                   {"META-INF/", ""},
                                   {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0"},
                                   {"META-INF/LWJGL.SF", "signature"},
                                   {"liblwjgl.so", "elf-lwjgl"},
                                   {"linux/x64/", ""},
                                   {"linux/x64/libglfw.so", "elf-glfw"},
                                   {"../escaped.so", "out"},
                                   {"linux/../../escaped2.so", "out"},
                                   {"/absolute.so", "out"},
                                   {"\\absolute2.so", "out"},
                                   {"C:/drive.so", "out"},
                                   {"..\\escaped3.so", "out"},
                                   {std::string("lib\0hidden.so", 13), "out"},
                                   {"docs\\", ""},
                               });
  // The single prefix META-INF/ covers the folder entry and both files under it.
  auto done = cv::mc::extract_natives(natives, {natives_archive(archive, {"META-INF/"})});
  ASSERT_TRUE(done) << done.error().message;
  // Comparing the whole tree also catches a refused name that was altered and written inside the
  // folder, which looking up single files would miss.
  EXPECT_EQ(tree(natives), (std::set<std::string>{"liblwjgl.so", "linux/", "linux/x64/",
                                                  "linux/x64/libglfw.so"}));
  EXPECT_EQ(read_file(natives / "liblwjgl.so"), "elf-lwjgl");
  EXPECT_EQ(read_file(natives / "linux/x64/libglfw.so"), "elf-glfw");
  // Nothing landed beside or above the natives folder.
  EXPECT_EQ(tree(root / "instance"), (std::set<std::string>{"natives/", "natives/liblwjgl.so",
                                                            "natives/linux/", "natives/linux/x64/",
                                                            "natives/linux/x64/libglfw.so"}));
  EXPECT_FALSE(fs::exists(root / "escaped.so"));
  // Seen from natives, linux/../../escaped2.so goes down one folder and up two, which would put it
  // in instance.
  EXPECT_FALSE(fs::exists(root / "instance" / "escaped2.so"));
}

// Size alone decides. "AAAA" and "aaaa" both have 4 bytes, so the old content stays, while "short"
// has 5 against 4 and is replaced.
TEST_F(Natives, FilesOfTheRightSizeStayAndOthersAreRewritten) {
  fs::create_directories(root);
  cv::test::write_zip(archive, {{"a.so", "aaaa"}, {"b.so", "bbbb"}});
  write_file(natives / "a.so", "AAAA");        // same size: left alone
  write_file(natives / "b.so", "short");       // other size: rewritten
  write_file(natives / "other-version.so", "x");  // never removed
  ASSERT_TRUE(cv::mc::extract_natives(natives, {natives_archive(archive, {})}));
  EXPECT_EQ(read_file(natives / "a.so"), "AAAA");
  EXPECT_EQ(read_file(natives / "b.so"), "bbbb");
  EXPECT_EQ(read_file(natives / "other-version.so"), "x");

  // A second run writes nothing: a file's time stays as it was.
  auto before = fs::last_write_time(natives / "b.so");
  // The time is moved back an hour so that a rewrite would show. Two writes in quick succession
  // could otherwise carry the same time.
  fs::last_write_time(natives / "b.so", before - std::chrono::hours(1));
  ASSERT_TRUE(cv::mc::extract_natives(natives, {natives_archive(archive, {})}));
  EXPECT_EQ(fs::last_write_time(natives / "b.so"), before - std::chrono::hours(1));
}

TEST_F(Natives, OnlyArchivesWithAnExcludeListAreOpened) {
  // A missing classpath library is not this step's business.
  LibraryFile plain{"org.lwjgl:lwjgl", root / "missing.jar", std::nullopt, std::nullopt};
  // The jar does not exist, so opening it would give an error; success shows that it was never
  // touched.
  auto done = cv::mc::extract_natives(natives, {plain});
  ASSERT_TRUE(done) << done.error().message;
  // The folder is made even when there is nothing to unpack, along with its parents, since this
  // test creates none of them.
  EXPECT_TRUE(fs::is_directory(natives));
}

// A file that cannot be opened is named with its path and the system's reason, while one that
// opens but is no zip gives only the reader's own message.
TEST_F(Natives, FailuresNameTheArchiveOrTheReader) {
  fs::create_directories(root);
  write_file(root / "not-a-zip.jar", "plain text, no archive here");
  struct Case {
    fs::path path;
    std::string message;
  } cases[] = {
      {root / "missing.jar", (root / "missing.jar").string() + ": No such file or directory (os error 2)"},
      {root / "not-a-zip.jar", "Not a zip archive"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto done = cv::mc::extract_natives(natives, {natives_archive(c.path, {})});
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message, c.message);
  }
}

TEST_F(Natives, StopsAtTheFirstFailureKeepingWhatWasUnpacked) {
  fs::create_directories(root);
  cv::test::write_zip(archive, {{"first.so", "1"}});
  // Archives are taken in list order, so the good one is done before the missing one fails. There
  // is no rollback: first.so stays, and with the size rule a later run can carry on from it.
  auto done = cv::mc::extract_natives(
      natives, {natives_archive(archive, {}), natives_archive(root / "gone.jar", {})});
  ASSERT_FALSE(done);
  EXPECT_TRUE(fs::exists(natives / "first.so"));
}

}  // namespace
