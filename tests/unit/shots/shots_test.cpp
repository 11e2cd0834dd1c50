/*
 * Turns request paths and instance and file name pairs into pictures on disk, and checks which are
 * served and which are refused. A request is percent-decoded, made valid UTF-8 and split into
 * instance and file; the file then has to pass the same kinds of check that screenshot_path
 * reports one by one. The fixture's files hold their own names as content, so a served body shows
 * which file was reached. Links, folders and a FIFO test that only a real picture inside the
 * folder comes back. The two text helpers behind the decoding are tested on their own at the end.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "base/paths.hpp"
#include "shots/screenshots.hpp"
#include "base/text.hpp"
#include "shots/shot_scheme.hpp"
#include "support/temp_env.hpp"

namespace fs = std::filesystem;

namespace {

// The stream is a temporary, so the file is flushed and closed when the statement ends and can be
// read straight away.
void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// One instance "pack" whose screenshots folder holds pictures under awkward
// names, a text file and a folder that looks like a picture.
class Screenshots : public testing::Test {
 protected:
  // No instance.json is written for "pack", so its pictures are looked for in the plain
  // "minecraft" folder under the instance.
  void SetUp() override {
    cv::reset_paths_for_tests();
    shots_ = cv::instances_dir() / "pack" / "minecraft" / "screenshots";
    // The escaped names are UTF-8: "\xC3\xBC" is ü, "\xC3\xAF" is ï and "\xEF\xBF\xBD" is U+FFFD,
    // the replacement character. The last one lets a request with a broken byte find a real file.
    for (const char* name : {"Shot.PNG", "a.JPEG", "b.jpg", "c.PnG", "my shot (1).png", "100%.png",
                             "%zz.png", "a+b.png", "\xC3\xBCn\xC3\xAF.png", "\xEF\xBF\xBD.png",
                             "x.png", "note.txt"})
      write_file(shots_ / name, std::string("bytes of ") + name);
    // A folder with a picture's ending, so a check of the name alone would let it through.
    fs::create_directories(shots_ / "dir.png");
  }
  void TearDown() override { cv::reset_paths_for_tests(); }

  cv::test::TempEnv env_;
  fs::path shots_;
};

// Decoding comes first, then the split, then the checks on the name. The type follows the ending
// in any letter case, and a query after "?" is dropped.
TEST_F(Screenshots, ServesPicturesByTheirEncodedPath) {
  struct Case {
    const char* request;
    const char* file;  // served file, nullptr for a 404
    const char* type;
  };
  // In "x.png%00.txt" the escape becomes a NUL byte; code that treats the name as a C string would
  // stop there and see x.png. In "x.png%4" the cut escape stays as text, so the ending is ".png%4"
  // and not a picture's. A "+" stays a plus and doesn't become a space.
  const Case cases[] = {
      {"/pack/Shot.PNG", "Shot.PNG", "image/png"},
      {"/pack/c.PnG", "c.PnG", "image/png"},
      {"/pack/a.JPEG", "a.JPEG", "image/jpeg"},
      {"/pack/b.jpg", "b.jpg", "image/jpeg"},
      {"/pack/my%20shot%20(1).png", "my shot (1).png", "image/png"},
      {"/pack/%C3%BCn%c3%af.png", "\xC3\xBCn\xC3\xAF.png", "image/png"},
      {"/pack/%FF.png", "\xEF\xBF\xBD.png", "image/png"},  // invalid UTF-8 becomes U+FFFD
      {"/pack/100%.png", "100%.png", "image/png"},         // a lone "%" stays
      {"/pack/%zz.png", "%zz.png", "image/png"},
      {"/pack/a+b.png", "a+b.png", "image/png"},
      {"///pack/x.png", "x.png", "image/png"},
      {"pack/x.png", "x.png", "image/png"},
      {"/pack/x.png?size=big", "x.png", "image/png"},
      {"/pack%2Fx.png", "x.png", "image/png"},  // split after decoding
      {"/", nullptr, nullptr},
      {"", nullptr, nullptr},
      {"/pack", nullptr, nullptr},
      {"/pack/", nullptr, nullptr},
      {"/pack/note.txt", nullptr, nullptr},
      {"/pack/missing.png", nullptr, nullptr},
      {"/pack/dir.png", nullptr, nullptr},
      {"/pack/../pack/x.png", nullptr, nullptr},
      {"/../pack/x.png", nullptr, nullptr},
      {"/other/x.png", nullptr, nullptr},
      {"/pack/x.png%00.txt", nullptr, nullptr},
      {"/pack/.x.png", nullptr, nullptr},
      {"/pack/x.png%4", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    auto response = cv::shots::serve_screenshot(c.request);
    // A refusal has no headers and no body, so the caller can't tell a bad name from a missing
    // file.
    if (!c.file) {
      EXPECT_EQ(response.status, 404);
      EXPECT_TRUE(response.headers.empty());
      EXPECT_TRUE(response.body.empty());
      continue;
    }
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, std::string("bytes of ") + c.file);
    using Headers = decltype(response.headers);
    // The whole collection is compared, so an extra header fails the test just as a missing one
    // does.
    EXPECT_EQ(response.headers, (Headers{{"Content-Type", c.type},
                                         {"Access-Control-Allow-Origin", "*"},
                                         {"Cache-Control", "max-age=3600"}}));
  }
}

// The checks run in a fixed order: instance name, file name, picture ending, then the file itself.
// Rows that break two rules show it: "bad/id" with note.txt complains about the instance, and
// "a/b.txt" about the name, not the ending. An unknown instance reads the same as a missing
// picture.
TEST_F(Screenshots, PathRefusalsComeInCheckOrder) {
  struct Case {
    const char* instance;
    const char* file;
    const char* sentence;
  };
  const Case cases[] = {
      {"", "x.png", "\"\" can't be used as a name."},
      {"..", "x.png", "\"..\" can't be used as a name."},
      {"bad/id", "note.txt", "\"bad/id\" can't be used as a name."},
      {"pack", "a/b.txt", "Refused the file name a/b.txt."},
      {"pack", ".x.png", "Refused the file name .x.png."},
      {"pack", "note.txt", "That isn't a screenshot."},
      {"pack", "x.png.txt", "That isn't a screenshot."},
      {"pack", "x.apng", "That isn't a screenshot."},
      {"pack", "missing.png", "That screenshot isn't there any more."},
      {"pack", "dir.png", "That screenshot isn't there any more."},
      {"nobody", "x.png", "That screenshot isn't there any more."},
  };
  for (const auto& c : cases) {
    auto path = cv::shots::screenshot_path(c.instance, c.file);
    // Stops the test here on success, since the next line may only read error() from a failed
    // result.
    ASSERT_FALSE(path) << c.instance << " " << c.file;
    EXPECT_EQ(path.error().message, c.sentence);
  }
}

TEST_F(Screenshots, PathIsInTheGameDirectory) {
  auto path = cv::shots::screenshot_path("pack", "Shot.PNG");
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_EQ(*path, shots_ / "Shot.PNG");

  // A development instance plays in its project's "run" folder.
  fs::path project = env_.root() / "project";
  // The project path is pasted into the JSON as it is, which works as long as it holds no quote or
  // backslash.
  write_file(cv::instances_dir() / "dev" / "instance.json",
             "{\"id\": \"dev\", \"dev\": \"" + project.string() + "\"}");
  write_file(project / "run" / "screenshots" / "d.jpeg", "dev shot");
  path = cv::shots::screenshot_path("dev", "d.jpeg");
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_EQ(*path, project / "run" / "screenshots" / "d.jpeg");
  // The request path finds the "run" folder too, so serving and screenshot_path agree on where a
  // development instance keeps its pictures.
  EXPECT_EQ(cv::shots::serve_screenshot("/dev/d.jpeg").body, "dev shot");
}

// A link in the folder is followed only while it stays in the folder; the
// entry itself can still be named to trash or show it.
TEST_F(Screenshots, LinksOutOfTheFolderReachNothing) {
  // out.png leaves the game folder altogether, while up.png leaves only the screenshots folder.
  // Both are refused, so the limit is the screenshots folder. The relative targets are resolved
  // from the folder that holds the link.
  write_file(env_.root() / "secret.png", "outside bytes");
  fs::create_symlink(env_.root() / "secret.png", shots_ / "out.png");
  fs::create_symlink("x.png", shots_ / "latest.png");
  write_file(shots_.parent_path() / "beside.png", "in the game folder");
  fs::create_symlink("../beside.png", shots_ / "up.png");
  // Opening a FIFO for reading waits for a writer, and none comes here. It has to be turned away
  // before it is opened, or the test would hang.
  ASSERT_EQ(::mkfifo((shots_ / "pipe.png").c_str(), 0600), 0);
  struct Case {
    const char* file;
    const char* served;  // the body, nullptr for a 404
  } cases[] = {
      {"latest.png", "bytes of x.png"},
      {"out.png", nullptr},
      {"up.png", nullptr},
      {"pipe.png", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto response = cv::shots::serve_screenshot(std::string("/pack/") + c.file);
    EXPECT_EQ(response.status, c.served ? 200 : 404);
    EXPECT_EQ(response.body, c.served ? c.served : "");
    // For a link that stays inside, the path returned is the one it leads to: latest.png gives
    // x.png.
    auto picture = cv::shots::screenshot_path("pack", c.file);
    EXPECT_EQ(picture ? picture->string() : picture.error().message,
              c.served ? (shots_ / "x.png").string() : "That screenshot isn't there any more.");
  }
  // With ShotUse::entry the path is that of the link, unresolved, even when it points outside.
  // Resolving it would make a delete hit the target in place of the link.
  for (const char* link : {"out.png", "latest.png"}) {
    auto entry = cv::shots::screenshot_path("pack", link, cv::shots::ShotUse::entry);
    ASSERT_TRUE(entry) << entry.error().message;
    EXPECT_EQ(*entry, shots_ / link);
  }
  // Naming the entry loosens the rule for links only; a missing file, a folder and a FIFO are
  // still refused.
  for (const char* gone : {"missing.png", "dir.png", "pipe.png"}) {
    auto entry = cv::shots::screenshot_path("pack", gone, cv::shots::ShotUse::entry);
    ASSERT_FALSE(entry) << gone;
    EXPECT_EQ(entry.error().message, "That screenshot isn't there any more.");
  }
}

// An escape is "%" and two hex digits of either case; anything else is copied as it is. In "%%41"
// the first "%" is followed by "%4", which is no hex pair, so it stays, and "%41" then becomes
// "A".
TEST(PercentDecode, DecodesOnlyCompleteEscapes) {
  // The NUL result is built with a count, because a string made from the literal "\0" would be
  // empty.
  const std::pair<std::string, std::string> cases[] = {
      {"%41", "A"},     {"%4a%4A", "JJ"}, {"%", "%"},       {"%4", "%4"},
      {"%zz", "%zz"},   {"%%41", "%A"},   {"a+b", "a+b"},   {"%2F", "/"},
      {"100%", "100%"}, {"%4g1", "%4g1"}, {"%00", std::string(1, '\0')},
  };
  for (const auto& [text, decoded] : cases) EXPECT_EQ(cv::percent_decode(text), decoded) << text;
}

// A sequence that starts well but breaks off gives one U+FFFD for all its bytes, while bytes that
// can't begin or continue a character give one each. ED may only be followed by 80 to 9F and F4 by
// 80 to 8F, so "\xED\xA0\x80" breaks at its second byte and yields three, and "\xF4\x90\x80\x80"
// yields four.
TEST(Utf8Lossy, ReplacesEachMaximalInvalidSequence) {
  const std::string r = "\xEF\xBF\xBD";
  // Literals such as "\xE2\x82" "a" are split because a hex escape takes in every hex digit after
  // it, and "\x82a" would be read as one escape.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xFF", r},
      {"\xC3", r},                          // cut short at the end
      {"\xE2\x82", r},                      // one replacement for the whole prefix
      {"\xE2\x82" "a", r + "a"},            // the breaking byte starts afresh
      {"\xC0\xAF", r + r},                  // overlong
      {"\xED\xA0\x80", r + r + r},          // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
      {"a\x80" "b", "a" + r + "b"},
  };
  // PrintToString escapes the bytes, so a failure on invalid UTF-8 can still be read.
  for (const auto& [bytes, text] : cases)
    EXPECT_EQ(cv::utf8_lossy(bytes), text) << testing::PrintToString(bytes);
}

}  // namespace
