// Clips: looked up by exact id, served from the cache only while they match
// their row, downloaded otherwise, and never stored or answered when the
// bytes are wrong.
#include <gtest/gtest.h>

#include "clips/commands.hpp"
#include "clips/clips.hpp"
#include "fakes/update_site.hpp"
#include "base/digest.hpp"
#include "base/paths.hpp"
#include "net/http.hpp"
#include "support/files.hpp"
#include "support/temp_env.hpp"

namespace cv {
namespace {

namespace fs = std::filesystem;

using namespace std::string_literals;
// The s suffix keeps the leading zero bytes, at which a plain C string would end. The text is a
// separate literal because its first letter, f, is a hex digit and would be drawn into the \x18
// escape.
const std::string kClip = "\x00\x00\x00\x18"s + "ftypmp42 the aurora clip";

// Size and digest are computed from the given bytes, so the aurora row matches them by
// construction. The storm row has neither, which makes it the incomplete row that must not count
// as a clip.
std::string table_of(const std::string& bytes) {
  return ordered_json::array({{{"id", "aurora"},
                               {"name", "Aurora"},
                               {"file", "aurora.mp4"},
                               {"size", bytes.size()},
                               {"sha256", sha256_hex(as_bytes(bytes))}},
                              {{"id", "storm"}, {"name", "Storm Clouds"}, {"file", "storm.mp4"}}})
      .dump();
}

class Clips : public ::testing::Test {
 protected:
  // Members are constructed before this body runs, so the paths are reset with the temporary
  // environment already in place.
  Clips() {
    reset_paths_for_tests();
    clips::set_clips_table(table_of(kClip));
    site.route();
  }
  ~Clips() override {
    net::clear_routes();
    // Gives up the test table, so that tests outside this fixture see the built-in one again.
    clips::set_clips_table(std::nullopt);
  }
  fs::path folder() const { return cache_dir() / "clips"; }
  std::string text_of(const Result<ByteBody>& got) {
    return got ? std::string(got->begin(), got->end()) : "failure: " + got.error().message;
  }

  test::TempEnv env;
  test::UpdateSite site;
};

TEST_F(Clips, OnlyAnExactIdOfACompleteRowIsAClip) {
  // Wrong case, a trailing space, an unknown id, an incomplete row and an empty id all get the
  // same answer. The request count of zero shows they are turned down before any download starts.
  for (const char* id : {"Aurora", "aurora ", "nope", "storm", ""})
    EXPECT_EQ(text_of(clips::clip(id)), "failure: There's no clip by that name.") << id;
  EXPECT_EQ(site.request_count(), 0u);
}

TEST_F(Clips, DownloadsOnceAndThenAnswersFromTheCache) {
  site.serve_clip("aurora.mp4", kClip);
  EXPECT_EQ(text_of(clips::clip("aurora")), kClip);
  EXPECT_EQ(test::read_file(folder() / "aurora.mp4"), kClip);
  EXPECT_EQ(text_of(clips::clip("aurora")), kClip);
  // Still one request after two calls, so the second answer came from the cache.
  EXPECT_EQ(site.clip_requests("aurora.mp4"), 1u);
  // The folder holds the clip and nothing else, so no partial or temporary file was left behind.
  EXPECT_EQ(test::tree(folder()), std::set<std::string>{"aurora.mp4"});
}

TEST_F(Clips, ACachedCopyThatNoLongerMatchesIsReplaced) {
  std::string changed = kClip;
  // Flips one bit, turning the 4 of "mp42" into a 5. The length stays the same, so only the digest
  // can tell this copy from the real one, whereas the longer and the empty copy already differ in
  // size.
  changed[10] ^= 1;
  for (const std::string& cached : {kClip + "x", changed, std::string()}) {
    test::write_file(folder() / "aurora.mp4", cached);
    site.serve_clip("aurora.mp4", kClip);
    EXPECT_EQ(text_of(clips::clip("aurora")), kClip);
    EXPECT_EQ(test::read_file(folder() / "aurora.mp4"), kClip);
  }
  // One download for each of the three bad copies.
  EXPECT_EQ(site.clip_requests("aurora.mp4"), 3u);
}

TEST_F(Clips, AFailedDownloadLeavesTheCacheAsItWas) {
  std::string changed = kClip;
  changed[0] = 'X';
  struct Case {
    const char* what;
    // Run inside the loop, so each row sets up the site just before it is used. The endless body
    // also checks that the download stops by itself: a reader waiting for the end would hang here.
    std::function<void()> serve;
    std::string failure;
  } cases[] = {
      {"404", [&] { site.serve_clip_status("aurora.mp4", 404); },
       "Couldn't download the clip (HTTP 404 Not Found)"},
      {"503", [&] { site.serve_clip_status("aurora.mp4", 503); },
       "Couldn't download the clip (HTTP 503 Service Unavailable)"},
      {"another digest", [&] { site.serve_clip("aurora.mp4", changed); },
       "The clip didn't download properly."},
      {"too short", [&] { site.serve_clip("aurora.mp4", kClip.substr(1)); },
       "The clip didn't download properly."},
      {"too long", [&] { site.serve_clip("aurora.mp4", kClip + "tail"); },
       "The clip didn't download properly."},
      {"a body without end", [&] { site.serve_endless_clip("aurora.mp4"); },
       "The clip didn't download properly."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.serve();
    // Without a cached copy no folder is made.
    fs::remove_all(cache_dir());
    EXPECT_EQ(text_of(clips::clip("aurora")), "failure: " + c.failure);
    EXPECT_FALSE(fs::exists(folder()));
    // A bad cached copy stays as it was.
    test::write_file(folder() / "aurora.mp4", "old bytes");
    // The nine old bytes don't match the row, so a download is tried and fails. The stale copy
    // must then be neither answered nor removed.
    EXPECT_EQ(text_of(clips::clip("aurora")), "failure: " + c.failure);
    EXPECT_EQ(test::tree(folder()), std::set<std::string>{"aurora.mp4"});
    EXPECT_EQ(test::read_file(folder() / "aurora.mp4"), "old bytes");
  }
}

TEST_F(Clips, AnUnreachableSiteIsNamed) {
  // Replaces the route the fixture made for this host, so the connection itself fails and the
  // message has to carry the full URL.
  net::set_route("updates.corvane.net", 1);
  EXPECT_EQ(text_of(clips::clip("aurora")),
            "failure: Couldn't download the clip (error sending request for url "
            "(https://updates.corvane.net/launcher/clips/aurora.mp4))");
}

TEST(ClipsTable, IsThePagesClipsJson) {
  EXPECT_EQ(clips::built_in_clips_table(),
            test::read_file(fs::path(CV_SOURCE_DIR) / "ui" / "clips.json"));
  auto rows = clips::clips_table();
  // An empty table would let the loop below pass without checking a single row.
  ASSERT_FALSE(rows.empty());
  for (const auto& row : rows) {
    EXPECT_EQ(row.file, row.id + ".mp4");
    // A SHA-256 digest is 32 bytes, which makes 64 hex digits.
    EXPECT_EQ(row.sha256.size(), 64u);
  }
}

TEST(Sha256Matches, SizeFirstThenTheLowerCaseDigest) {
  const std::string digest = sha256_hex(as_bytes("abc"));
  std::string upper = digest;
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(clips::sha256_matches(3, digest, "abc"));
  EXPECT_FALSE(clips::sha256_matches(3, upper, "abc"));
  // The digest is right and the size is wrong, so the size alone must be enough to refuse. The
  // next check is the reverse, three bytes with another digest.
  EXPECT_FALSE(clips::sha256_matches(4, digest, "abc"));
  EXPECT_FALSE(clips::sha256_matches(3, digest, "abd"));
}

}  // namespace
}  // namespace cv
