// The CurseForge file choice against the CurseForge fake with the test key:
// which file of a listing is taken, the query it sends, the pinned road, and
// the key source with its features answer.
#include <gtest/gtest.h>

#include "console/redaction.hpp"
#include "fakes/curseforge.hpp"
#include "app/commands.hpp"
#include "catalogue/client.hpp"
#include "mods/curseforge_files.hpp"
#include "net/http.hpp"

namespace cv::mods {

using catalogue::curseforge_key;
using catalogue::kCurseForgeUnavailable;
using catalogue::set_curseforge_key_source;

namespace {

// gtest builds a new fixture object for every test, so the answers and files that one test gives
// to the fake are gone when the next one starts.
class CurseForgeFiles : public ::testing::Test {
 protected:
  void SetUp() override { curseforge.route(); }
  // The routes belong to net and not to the fixture. TearDown runs before the members are
  // destroyed, so clearing them here leaves no route behind that would outlive the fake.
  void TearDown() override { net::clear_routes(); }

  // The defaults are what the tables below count on: a mod for 1.20.1 with fabric, which is why
  // their failures name Minecraft 1.20.1. The key and the project 100 are fixed. With no file
  // given the listing is asked and chosen from; with one given, that file is fetched by its id.
  Result<VersionChoice> pick(std::string_view kind = "mod", std::string_view mc = "1.20.1",
                             std::string_view loader = "fabric",
                             const std::optional<std::string>& file = std::nullopt) {
    return pick_curseforge_file(test::kCurseForgeTestKey, "100", kind, mc, loader, file);
  }

  test::CurseForgeFake curseforge;
};

// Success and failure become one text, so a table needs one column for both. The prefix keeps an
// error message from passing as a version number that happens to read the same.
std::string outcome(const Result<VersionChoice>& choice) {
  return choice ? choice->version_number : "fails: " + choice.error().message;
}

// The rows pin down the order of choice: releases come before other types, then the later date
// wins, and a tie keeps the listing's order. In the first row b is newest (2024-05-02) but of type
// 2, so r1 (2024-05-01) beats r0 (2024-04-01) among the releases. Among non-releases the type has
// no rank: a type 3 from March beats a type 2 from January.
TEST_F(CurseForgeFiles, WhichFileOfTheListing) {
  struct Case {
    const char* what;
    // Raw JSON that becomes the whole value of "data", brackets included, so that a row can also
    // put something other than a list there.
    std::string data;
    std::string expected;
  } cases[] = {
      {"newest release over a newer beta",
       R"([{"displayName": "b", "fileDate": "2024-05-02", "releaseType": 2, "downloadUrl": "https://x/b"},
           {"displayName": "r1", "fileDate": "2024-05-01", "releaseType": 1, "downloadUrl": "https://x/r1"},
           {"displayName": "r0", "fileDate": "2024-04-01", "releaseType": 1, "downloadUrl": "https://x/r0"}])",
       "r1"},
      {"no release: the newest of any type",
       R"([{"displayName": "old", "fileDate": "2024-01-01", "releaseType": 2, "downloadUrl": "https://x/o"},
           {"displayName": "new", "fileDate": "2024-03-01", "releaseType": 3, "downloadUrl": "https://x/n"}])",
       "new"},
      {"equal dates keep the answer's order",
       R"([{"displayName": "first", "fileDate": "2024-05-01", "releaseType": 1, "downloadUrl": "https://x/1"},
           {"displayName": "second", "fileDate": "2024-05-01", "releaseType": 1, "downloadUrl": "https://x/2"}])",
       "first"},
      {"an undated file sorts last",
       R"([{"displayName": "undated", "releaseType": 1, "downloadUrl": "https://x/u"},
           {"displayName": "dated", "fileDate": "2020-01-01", "releaseType": 1, "downloadUrl": "https://x/d"}])",
       "dated"},
      {"a release type with a fraction is no release",
       R"([{"displayName": "float", "fileDate": "2024-05-02", "releaseType": 1.5, "downloadUrl": "https://x/f"},
           {"displayName": "int", "fileDate": "2024-05-01", "releaseType": 1, "downloadUrl": "https://x/i"}])",
       "int"},
      {"the newest release without an address ends it, though an older has one",
       R"([{"displayName": "Locked 2", "fileDate": "2024-05-02", "releaseType": 1, "downloadUrl": null},
           {"displayName": "Open 1", "fileDate": "2024-05-01", "releaseType": 1, "downloadUrl": "https://x/o"}])",
       "fails: Locked 2's author only allows downloads from the CurseForge website."},
      {"an empty address counts as none",
       R"([{"fileDate": "2024-05-02", "releaseType": 1, "downloadUrl": ""}])",
       "fails: 's author only allows downloads from the CurseForge website."},
      {"a list that is no list", R"({"id": 1})", "fails: Nothing for Minecraft 1.20.1 yet."},
      {"no files", "[]", "fails: Nothing for Minecraft 1.20.1 yet."},
  };
  for (const auto& c : cases) {
    // Each row sets the answer for the same path again, and the pick that follows reads the newest
    // one. With "[]" the body becomes {"data": []}.
    curseforge.answer("/v1/mods/100/files", 200, R"({"data": )" + c.data + "}");
    EXPECT_EQ(outcome(pick()), c.expected) << c.what;
  }
}

TEST_F(CurseForgeFiles, TheChosenFileAsAChoice) {
  // One item with decoys around the wanted values. The first hash has algo 2 and is passed over;
  // of the two with algo 1 the earlier one, "aa11", is taken. Of the six dependencies, 456 has
  // another relation type, one has no modId and one is negative, which leaves three.
  curseforge.answer("/v1/mods/100/files", 200, R"({"data": [
      {"displayName": "Mod 2.0", "fileName": "mod-2.0.jar", "fileDate": "2024-05-01",
       "releaseType": 1, "downloadUrl": "https://edge.forgecdn.net/files/1/2/mod-2.0.jar",
       "fileLength": 1234,
       "hashes": [{"value": "md5", "algo": 2}, {"value": "aa11", "algo": 1}, {"value": "bb", "algo": 1}],
       "dependencies": [{"modId": 123, "relationType": 3}, {"modId": 456, "relationType": 2},
                        {"relationType": 3}, {"modId": -4, "relationType": 3},
                        {"modId": 789, "relationType": 3}, {"modId": 123, "relationType": 3}]}]})");
  auto choice = pick();
  // An ASSERT and not an EXPECT, because the lines below dereference the choice.
  ASSERT_TRUE(choice) << choice.error().message;
  EXPECT_EQ(choice->id, "");
  EXPECT_EQ(choice->version_number, "Mod 2.0");
  EXPECT_EQ(choice->file_name, "mod-2.0.jar");
  EXPECT_EQ(choice->url, "https://edge.forgecdn.net/files/1/2/mod-2.0.jar");
  EXPECT_EQ(choice->sha1, "aa11");
  EXPECT_EQ(choice->size, 1234u);
  // The listing's order is kept and 123 stays in twice: repeats are not removed at this stage.
  EXPECT_EQ(choice->dependencies, (std::vector<std::string>{"123", "789", "123"}));

  // Odd hashes or lengths don't fail the choice, they leave the field without a value. {} means no
  // value here, which differs from the 0u of the last row: a length of 0 is taken as a size, while
  // 12.5 and -1 are not.
  struct Odd {
    const char* what;
    // Members without braces, since they are pasted into the item behind its downloadUrl.
    std::string fields;
    std::optional<std::string> sha1;
    std::optional<std::uint64_t> size;
  } odd[] = {
      {"no SHA-1 item", R"("hashes": [{"value": "m", "algo": 2}], "fileLength": 12.5)", {}, {}},
      {"a SHA-1 that is no text", R"("hashes": [{"value": 5, "algo": 1}], "fileLength": -1)", {}, {}},
      {"hashes no list", R"("hashes": "aa", "fileLength": 0)", {}, 0u},
  };
  for (const auto& c : odd) {
    // The item has no name, date or release type. It is chosen all the same, being the newest of
    // any type in a list without releases.
    curseforge.answer("/v1/mods/100/files", 200,
                      R"({"data": [{"downloadUrl": "https://x/y", )" + c.fields + "}]}");
    auto read = pick();
    ASSERT_TRUE(read) << c.what;
    EXPECT_EQ(read->sha1, c.sha1) << c.what;
    EXPECT_EQ(read->size, c.size) << c.what;
    EXPECT_TRUE(read->dependencies.empty()) << c.what;
  }
}

// The project has no files, so each pick ends in the same failure and the query is what tells the
// rows apart. The loader becomes a number for mods: forge 1, fabric 4, quilt 5, neoforge 6. A
// resource pack, "vanilla" and the capitalised "Fabric" go out without modLoaderType, so the name
// is matched by exact case.
TEST_F(CurseForgeFiles, TheListingQuery) {
  curseforge.add_mod({{"id", 100}});
  struct Case {
    std::string kind, mc, loader, query;
  } cases[] = {
      {"mod", "1.20.1", "fabric", "pageSize=50&gameVersion=1.20.1&modLoaderType=4"},
      {"mod", "1.20.1", "forge", "pageSize=50&gameVersion=1.20.1&modLoaderType=1"},
      {"mod", "1.21", "quilt", "pageSize=50&gameVersion=1.21&modLoaderType=5"},
      {"mod", "1.21", "neoforge", "pageSize=50&gameVersion=1.21&modLoaderType=6"},
      {"resourcepack", "1.20.1", "fabric", "pageSize=50&gameVersion=1.20.1"},
      {"mod", "1.20.1", "Fabric", "pageSize=50&gameVersion=1.20.1"},
      {"mod", "1.20.1", "vanilla", "pageSize=50&gameVersion=1.20.1"},
      {"mod", "", "fabric", "pageSize=50&modLoaderType=4"},
  };
  for (const auto& c : cases) {
    // The fake's log grows over all rows, so the count before the call is needed to show that this
    // row sent exactly one request.
    const auto before = curseforge.server().requests().size();
    EXPECT_EQ(outcome(pick(c.kind, c.mc, c.loader)), "fails: Nothing for Minecraft " + c.mc + " yet.");
    auto requests = curseforge.server().requests();
    // Has to stop the test on a mismatch, as back() on an empty list would be undefined.
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().path, "/v1/mods/100/files");
    EXPECT_EQ(requests.back().query, c.query) << c.kind << " " << c.loader;
  }
}

// Here the fake filters its own files instead of giving a fixed answer. File 5001 is tagged Forge
// and falls out of a fabric listing, which leaves 5002.
TEST_F(CurseForgeFiles, FilesServedByTheFakeFilterAndDownload) {
  curseforge.add_mod({{"id", 100}, {"name", "Mod"}});
  curseforge.add_file(100, {.id = 5001, .display_name = "Forge 1", .file_name = "f.jar",
                            .content = "forge", .game_versions = {"1.20.1", "Forge"}});
  // The returned JSON is kept so that the SHA-1 can be compared with the fake's own entry and not
  // with a digest written out here.
  json fabric = curseforge.add_file(100, {.id = 5002, .display_name = "Fabric 1",
                                          .file_name = "fa.jar", .content = "fabric"});
  auto choice = pick();
  ASSERT_TRUE(choice) << choice.error().message;
  EXPECT_EQ(choice->version_number, "Fabric 1");
  EXPECT_EQ(choice->sha1, fabric["hashes"][1]["value"]);
  // The fake builds the address from the id in two parts: 5002 gives 5 and 2, without leading
  // zeros.
  EXPECT_EQ(choice->url, "https://edge.forgecdn.net/files/5/2/fa.jar");
}

TEST_F(CurseForgeFiles, APinnedFile) {
  curseforge.add_mod({{"id", 100}, {"name", "Mod"}});
  // Wrong on all counts for the listing road: Minecraft 1.16.5, Forge and release type 3, while
  // 1.20.1 with fabric is asked for. A pinned file is taken without these filters.
  curseforge.add_file(100, {.id = 777, .display_name = "For 1.16", .file_name = "old.jar",
                            .content = "old", .release_type = 3,
                            .game_versions = {"1.16.5", "Forge"}});
  EXPECT_EQ(outcome(pick("mod", "1.20.1", "fabric", "777")), "For 1.16");
  EXPECT_EQ(curseforge.count("GET", "/v1/mods/100/files/777"), 1u);

  // An answer of 200 without "data" is told as a missing file. 779, which was not added to the
  // fake, is told as a missing project.
  curseforge.answer("/v1/mods/100/files/778", 200, R"({"nodata": 1})");
  EXPECT_EQ(outcome(pick("mod", "1.20.1", "fabric", "778")),
            "fails: CurseForge doesn't have that file.");
  EXPECT_EQ(outcome(pick("mod", "1.20.1", "fabric", "779")),
            "fails: CurseForge doesn't have that project.");
  // The malformed ids must be refused before anything is sent, so the number of requests has to be
  // the same after the loop.
  const auto asked = curseforge.server().requests().size();
  for (const std::string& refused : std::vector<std::string>{"7-7", "7_7", "", std::string(33, '7')})
    EXPECT_EQ(outcome(pick("mod", "1.20.1", "fabric", refused)),
              "fails: That version id isn't valid.") << refused;
  EXPECT_EQ(curseforge.server().requests().size(), asked);
}

TEST_F(CurseForgeFiles, TheFakeTurnsAWrongKeyOrOrderAway) {
  curseforge.add_mod({{"id", 100}});
  // Called directly, because pick() fixes the test key.
  auto turned = pick_curseforge_file("another-key", "100", "mod", "1.20.1", "fabric", std::nullopt);
  EXPECT_EQ(outcome(turned), "fails: CurseForge turned the launcher's key away. Try again later.");
  // The key is right but Accept stands before it, and the fake answers 400. The tests above that
  // get an answer therefore also show that the launcher sends its headers in the order the fake
  // wants.
  auto reordered = net::http_client().send(
      {.url = "https://api.curseforge.com/v1/mods/100",
       .headers = {{"Accept", "application/json"}, {"x-api-key", test::kCurseForgeTestKey}}});
  // A status of 400 is still a successful send: the Result fails for other reasons, and the status
  // is read from the head.
  ASSERT_TRUE(reordered);
  EXPECT_EQ(reordered->head.status, 400);
}

TEST(CurseForgeKeySource, FeaturesAnswerWhetherThereIsAKey) {
  EXPECT_EQ(app::features()->dump(), R"({"curseforge":false})");
  set_curseforge_key_source([] { return Result<std::string>("cf-key-for-tests-1"); });
  // The answer follows the source at the time of the call: false, then true, then false again, so
  // an earlier answer is not held on to.
  EXPECT_EQ(app::features()->dump(), R"({"curseforge":true})");
  // Once handed out, the key is masked in anything bound for the console.
  EXPECT_EQ(console::redact_secrets("sent cf-key-for-tests-1 along"), "sent <redacted> along");
  set_curseforge_key_source([] { return Result<std::string>(""); });
  EXPECT_EQ(curseforge_key().error().message, std::string(kCurseForgeUnavailable));
  EXPECT_EQ(app::features()->dump(), R"({"curseforge":false})");
  // The source is kept outside the test, so it is taken back here; tests that run later in the
  // same program would otherwise find it still set.
  set_curseforge_key_source(nullptr);
}

}  // namespace
}  // namespace cv::mods
