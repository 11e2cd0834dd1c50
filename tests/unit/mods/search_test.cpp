// search_mods against the catalogue fakes: the exact request for each kind
// of search, and how answers are read into hits.
#include <gtest/gtest.h>

#include "mods/commands.hpp"
#include "fakes/curseforge.hpp"
#include "fakes/modrinth.hpp"
#include "base/text.hpp"
#include "catalogue/client.hpp"
#include "mods/categories.hpp"
#include "mods/search.hpp"
#include "net/http.hpp"

namespace cv::mods {

using catalogue::set_curseforge_key_source;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The query of a recorded target, each side form-decoded, in order.
Pairs decoded_query(const std::string& query) {
  // Splits first and decodes afterwards, so an encoded "&" or "=" inside a value cannot break a
  // pair. "query=a+b&limit=24" gives {query, a b} and {limit, 24}. Repeated names are kept, as the
  // result is a list and not a map.
  Pairs out;
  std::size_t at = 0;
  while (at < query.size()) {
    auto end = query.find('&', at);
    // The last pair has no "&" after it and runs to the end; the step past it then ends the loop.
    if (end == std::string::npos) end = query.size();
    std::string pair = query.substr(at, end - at);
    auto eq = pair.find('=');
    auto decode = [](std::string text) {
      // Plus signs must become spaces before the percent-decoding. The other way round, a real
      // plus, sent as %2B, would be turned into a space as well.
      for (char& c : text)
        if (c == '+') c = ' ';
      return percent_decode(text);
    };
    // Without "=", the first part is the whole pair and the value is empty.
    out.emplace_back(decode(pair.substr(0, eq)),
                     eq == std::string::npos ? "" : decode(pair.substr(eq + 1)));
    at = end + 1;
  }
  return out;
}

// A search that works as it stands, so a case names only the fields it changes. Each case that
// leaves out mc or loader is therefore still asking for 1.20.1 and fabric.
struct Search {
  std::string source = "modrinth", query, kind = "mod", mc = "1.20.1", loader = "fabric";
  std::uint32_t offset = 0;
  // Left unset, these mean that nothing was chosen, which is distinct from the empty text one case
  // passes as its category.
  std::optional<std::string> sort, category;
};

Result<SearchPage> run(const Search& s) {
  return search_mods(s.source, s.query, s.kind, s.mc, s.loader, s.offset, s.sort, s.category);
}

// Both catalogues are routed to their fakes for each test, so a request sent to the wrong one is
// recorded there and can be checked.
class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    modrinth.route();
    curseforge.route();
  }
  // The routes and the key source are set through free functions and would outlive the fixture, so
  // they are taken back here. Without a key source, CurseForge counts as unavailable, which the
  // refusal test relies on.
  void TearDown() override {
    net::clear_routes();
    set_curseforge_key_source(nullptr);
  }
  test::ModrinthFake modrinth;
  test::CurseForgeFake curseforge;
};

// Modrinth requires every outer group of the facets and accepts any entry within one. Quilt
// therefore also admits fabric, and neoforge admits forge on 1.20.1 but not on 1.21. A modpack
// search leaves out the game version even though the default 1.20.1 is set, and a resource pack
// search leaves out the loader.
TEST_F(SearchTest, TheRequestForEachSearch) {
  // Queries are cut to 100 characters, so this one loses its last 50.
  const std::string long_text(150, 'x');
  std::string accented;
  // 101 characters of two bytes each make 202 bytes, and the expected cut is at 200. A limit
  // counted in bytes would stop after 50 characters.
  for (int i = 0; i < 101; ++i) accented += "\xC3\xA9";
  struct Case {
    const char* what;
    Search search;
    // With no sort given, index is relevance when the trimmed query has text and downloads when it
    // is empty. An unknown sort such as "Newest" falls back to the same rule, while a known one is
    // kept even without text. A category passes with lower-case letters and hyphens, up to 32 of
    // them; otherwise its group is silently left out and the search still runs.
    std::string query, facets, offset, index;
  } cases[] = {
      {"quilt storage", {.query = "chests", .loader = "quilt", .category = "storage"}, "chests",
       R"([["project_type:mod"],["versions:1.20.1"],["categories:quilt","categories:fabric"],["categories:storage"]])",
       "0", "relevance"},
      {"neoforge on 1.20.1", {.loader = "neoforge"}, "",
       R"([["project_type:mod"],["versions:1.20.1"],["categories:neoforge","categories:forge"]])",
       "0", "downloads"},
      {"neoforge on 1.21", {.mc = "1.21", .loader = "neoforge"}, "",
       R"([["project_type:mod"],["versions:1.21"],["categories:neoforge"]])", "0", "downloads"},
      {"modpack", {.kind = "modpack", .loader = "", .category = "game-mechanics"}, "",
       R"([["project_type:modpack"],["categories:game-mechanics"]])", "0", "downloads"},
      {"resource pack", {.kind = "resourcepack"}, "",
       R"([["project_type:resourcepack"],["versions:1.20.1"]])", "0", "downloads"},
      {"vanilla mod", {.loader = "vanilla"}, "", R"([["project_type:mod"],["versions:1.20.1"]])",
       "0", "downloads"},
      {"no version", {.kind = "shader", .mc = ""}, "", R"([["project_type:shader"]])", "0",
       "downloads"},
      {"blank query", {.query = " \t\xE3\x80\x80 "}, "",
       R"([["project_type:mod"],["versions:1.20.1"],["categories:fabric"]])", "0", "downloads"},
      {"trimmed", {.query = "\xC2\xA0 sodium extra\n", .offset = 48}, "sodium extra",
       R"([["project_type:mod"],["versions:1.20.1"],["categories:fabric"]])", "48", "relevance"},
      {"150 characters", {.query = long_text}, long_text.substr(0, 100),
       R"([["project_type:mod"],["versions:1.20.1"],["categories:fabric"]])", "0", "relevance"},
      {"101 two-byte characters", {.query = accented}, accented.substr(0, 200),
       R"([["project_type:mod"],["versions:1.20.1"],["categories:fabric"]])", "0", "relevance"},
      {"newest", {.query = "a", .sort = "newest"}, "a",
       R"([["project_type:mod"],["versions:1.20.1"],["categories:fabric"]])", "0", "newest"},
      {"Newest", {.query = "a", .sort = "Newest"}, "a",
       R"([["project_type:mod"],["versions:1.20.1"],["categories:fabric"]])", "0", "relevance"},
      {"relevance without text", {.sort = "relevance"}, "",
       R"([["project_type:mod"],["versions:1.20.1"],["categories:fabric"]])", "0", "relevance"},
      {"follows", {.sort = "follows"}, "",
       R"([["project_type:mod"],["versions:1.20.1"],["categories:fabric"]])", "0", "follows"},
      {"capital category", {.category = "Storage"}, "",
       R"([["project_type:mod"],["versions:1.20.1"],["categories:fabric"]])", "0", "downloads"},
      {"digit category", {.category = "storage2"}, "",
       R"([["project_type:mod"],["versions:1.20.1"],["categories:fabric"]])", "0", "downloads"},
      {"33 letters", {.category = std::string(33, 'a')}, "",
       R"([["project_type:mod"],["versions:1.20.1"],["categories:fabric"]])", "0", "downloads"},
      {"32 letters", {.category = std::string(32, 'a')}, "",
       R"([["project_type:mod"],["versions:1.20.1"],["categories:fabric"],["categories:)" +
           std::string(32, 'a') + R"("]])",
       "0", "downloads"},
      {"empty category", {.category = ""}, "",
       R"([["project_type:mod"],["versions:1.20.1"],["categories:fabric"]])", "0", "downloads"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto page = run(c.search);
    ASSERT_TRUE(page) << page.error().message;
    // The search has finished by now, so the last recorded request is this case's own.
    auto sent = modrinth.server().requests().back();
    EXPECT_EQ(sent.path, "/v2/search");
    // Compared as a list, so the order of the parameters counts too, and the page size is 24
    // whatever the search.
    EXPECT_EQ(decoded_query(sent.query), (Pairs{{"query", c.query},
                                                {"facets", c.facets},
                                                {"limit", "24"},
                                                {"offset", c.offset},
                                                {"index", c.index}}));
  }
  // As it goes out: form-encoded, "query" sent even when empty.
  ASSERT_TRUE(run({.query = "a b", .kind = "shader", .mc = ""}));
  // The decoded comparison above cannot tell "+" from "%20"; the raw text here settles which one
  // is sent.
  EXPECT_EQ(modrinth.server().requests().back().query,
            "query=a+b&facets=%5B%5B%22project_type%3Ashader%22%5D%5D&limit=24&offset=0"
            "&index=relevance");
}

// The kind is checked before the source's availability: CurseForge with "pack" complains of the
// kind, though it has no key either. Kinds are matched exactly, so "Mod" is refused.
TEST_F(SearchTest, KindsAndSourcesRefusedBeforeAnyRequest) {
  struct Case {
    std::string source, kind, message;
  } cases[] = {
      {"modrinth", "Mod", "Unknown kind of content."},
      {"modrinth", "pack", "Unknown kind of content."},
      {"curseforge", "pack", "Unknown kind of content."},
      {"curseforge", "mod", "CurseForge isn't available in this version of the launcher yet."},
      {"curseforge", "modpack", "CurseForge isn't available in this version of the launcher yet."},
  };
  for (const auto& c : cases) {
    auto page = run({.source = c.source, .kind = c.kind});
    ASSERT_FALSE(page) << c.source << " " << c.kind;
    EXPECT_EQ(page.error().message, c.message);
  }
  // Read before the successful search below, which does leave a request behind.
  EXPECT_TRUE(modrinth.server().requests().empty());
  EXPECT_TRUE(curseforge.server().requests().empty());
  // Any other source text searches Modrinth.
  EXPECT_TRUE(run({.source = "elsewhere"}));
  EXPECT_EQ(modrinth.server().requests().size(), 1u);
}

// The hits go from complete to unusable, and none of them makes the page fail or is dropped.
TEST_F(SearchTest, ModrinthHits) {
  modrinth.set_search_answer(json::parse(R"({"total_hits": 1234, "hits": [
    {"project_id": "AANobbMI", "slug": "sodium", "project_type": "mod", "title": "Sodium",
     "author": "jellysquid3", "description": "Fast", "downloads": 5, "follows": 7,
     "icon_url": "https://cdn/icon.png", "date_modified": "2024-01-02T03:04:05Z",
     "display_categories": ["fabric", "technology", "storage", "utility", "magic"],
     "categories": ["adventure"], "featured_gallery": "https://cdn/featured.png",
     "gallery": ["https://cdn/first.png"]},
    {"project_id": "x", "categories": ["forge", "library"], "gallery": ["https://cdn/a.png", "https://cdn/b.png"],
     "downloads": -3, "follows": 2.5, "title": 7},
    {"display_categories": "technology", "categories": ["library"], "featured_gallery": null,
     "gallery": [3]},
    "not a hit"
  ]})"));
  auto page = run({});
  ASSERT_TRUE(page) << page.error().message;
  EXPECT_EQ(page->total, 1234u);
  // The plain text entry counts as a hit as well, so the positions below match the answer's.
  ASSERT_EQ(page->hits.size(), 4u);
  // The id comes from project_id, but the address is built from the type and slug. The display
  // categories are used and not "adventure"; "fabric" is filtered out first, and three of the
  // remaining four are kept, so "magic" is cut.
  EXPECT_EQ(record_to_json(page->hits[0]).dump(),
            ordered_json::parse(R"({"source": "modrinth", "id": "AANobbMI", "title": "Sodium",
              "author": "jellysquid3", "description": "Fast", "downloads": 5,
              "icon": "https://cdn/icon.png", "url": "https://modrinth.com/mod/sodium",
              "categories": ["technology", "storage", "utility"],
              "updated": "2024-01-02T03:04:05Z", "follows": 7,
              "preview": "https://cdn/featured.png"})")
                .dump());
  // This hit has no display categories, so the plain ones are read, and "forge" is removed as not
  // being a known category.
  EXPECT_EQ(page->hits[1].categories, std::vector<std::string>{"library"});
  // Without a featured picture, the first of the gallery is the preview.
  EXPECT_EQ(page->hits[1].preview, "https://cdn/a.png");
  // Counts must be whole and not negative: -3 here and the 2.5 of the next line both read as 0.
  EXPECT_EQ(page->hits[1].downloads, 0u);
  EXPECT_EQ(page->hits[1].follows, 0u);
  EXPECT_EQ(page->hits[1].title, "");
  // Neither type nor slug was given, and the project_id "x" does not stand in for them.
  EXPECT_EQ(page->hits[1].url, "https://modrinth.com//");
  EXPECT_TRUE(page->hits[2].categories.empty());  // no fall-back past a mistyped key
  // The featured picture is null and the gallery's first entry is a number, so there is no text to
  // use.
  EXPECT_EQ(page->hits[2].preview, "");
  // The entry was not an object: each field takes its empty value, and only the source and the
  // bare address remain.
  EXPECT_EQ(record_to_json(page->hits[3]).dump(),
            ordered_json::parse(R"({"source": "modrinth", "id": "", "title": "", "author": "",
              "description": "", "downloads": 0, "icon": "", "url": "https://modrinth.com//",
              "categories": [], "updated": "", "follows": 0, "preview": ""})")
                .dump());
}

// A successful answer of any shape gives a page, if need be an empty one; a failing status gives
// an error.
TEST_F(SearchTest, TotalsAndShapes) {
  // Builds an answer of n empty hits, with a comma before each but the first: 2 gives "{},{}". Its
  // total stays 1 whatever n is, so a total taken from the list's length would show.
  auto empty_hits = [](int n) {
    std::string list;
    for (int i = 0; i < n; ++i) list += i ? ",{}" : "{}";
    return R"({"total_hits": 1, "hits": [)" + list + "]}";
  };
  // Hits and total are read apart from each other: hits that are not a list give none, yet the
  // total of 3 beside them is kept. A missing, negative or fractional total is 0.
  struct Case {
    std::string answer;
    std::size_t hits;
    std::uint64_t total;
  } cases[] = {
      {R"({"hits": [], "total_hits": 12})", 0, 12},
      {R"({"hits": [{}]})", 1, 0},
      // Never more than the page asked for, however many come.
      {empty_hits(24), 24, 1},
      {empty_hits(25), 24, 1},
      {empty_hits(100000), 24, 1},
      {R"({"hits": [], "total_hits": -4})", 0, 0},
      {R"({"hits": [], "total_hits": 4.5})", 0, 0},
      {R"({"hits": "none", "total_hits": 3})", 0, 3},
      {R"([1, 2])", 0, 0},
      {R"(null)", 0, 0},
  };
  for (const auto& c : cases) {
    // Replaces the answer of the round before, so each search sees only its own case.
    modrinth.set_search_answer(json::parse(c.answer));
    auto page = run({});
    ASSERT_TRUE(page) << c.answer;
    EXPECT_EQ(page->hits.size(), c.hits) << c.answer;
    EXPECT_EQ(page->total, c.total) << c.answer;
  }
  // The refusal reaches the caller as a message and is not passed off as a page without hits.
  modrinth.answer("/v2/search", 429, "");
  EXPECT_EQ(run({}).error().message, "Modrinth asked us to slow down. Try again in a minute.");
}

TEST(KnownCategories, FilterAndNameLists) {
  // Pins both ends of the built-in list, so a change of its order or extent at either end is
  // noticed.
  EXPECT_EQ(known_categories.front(), "adventure");
  EXPECT_EQ(known_categories.back(), "quests");
  // Matching is exact, so "Storage" is dropped, as are the values that are not text. Repeats are
  // kept: "storage" comes out twice.
  json items = {"storage", "fabric", 3, "Storage", "storage", "quests", nullptr, "magic"};
  EXPECT_EQ(filter_known_categories(items),
            (std::vector<std::string>{"storage", "storage", "quests", "magic"}));
  // The limit counts entries accepted. "fabric", 3 and "Storage" lie between the two matches and
  // use up none of it.
  EXPECT_EQ(filter_known_categories(items, 2), (std::vector<std::string>{"storage", "storage"}));
  EXPECT_TRUE(filter_known_categories(json("storage")).empty());
  json named = json::parse(R"([{"name": "a"}, {"name": 1}, "b", {"id": "c"}, {"name": "d"},
                               {"name": "e"}, {"name": "f"}])");
  // Entries without a name that is text are passed over without counting, so the three are "a",
  // "d" and "e", and "f" is beyond the limit.
  EXPECT_EQ(read_name_list(named, 3), (std::vector<std::string>{"a", "d", "e"}));
  // An object is not a list of names and gives nothing, just as the bare text gave no categories
  // above.
  EXPECT_TRUE(read_name_list(json::object(), 3).empty());
}

// One search covers both directions: the answer is read first, then the request that was sent is
// checked.
TEST_F(SearchTest, CurseForgeWithAKey) {
  // The key is handed over through a function returning a result; the fixture's tear-down removes
  // it again.
  set_curseforge_key_source([] { return Result<std::string>("test-key"); });
  curseforge.answer("/v1/mods/search", 200, R"({"pagination": {"totalCount": 25000},
    "data": [
      {"id": 238222, "name": "JEI", "summary": "Items", "downloadCount": 12.7,
       "thumbsUpCount": 4, "dateModified": "2024-05-06", "authors": [{"name": "mezz"}, {"name": "b"}],
       "logo": {"thumbnailUrl": "https://cf/logo.png"}, "links": {"websiteUrl": "https://cf/jei"},
       "categories": [{"name": "API"}, {"name": "Utility"}, {"id": 5}, {"name": "Storage"}, {"name": "Magic"}],
       "screenshots": [{"thumbnailUrl": "https://cf/t.png", "url": "https://cf/u.png"}]},
      {"id": "text-id", "downloadCount": -5, "thumbsUpCount": -1,
       "screenshots": [{"thumbnailUrl": null, "url": "https://cf/u.png"}]},
      {"downloadCount": 1e30, "screenshots": [{"url": "https://cf/only-url.png"}]}
    ]})");
  // The blanks around the query and the offset of 24 come back in the request checked at the end.
  auto page = run({.source = "curseforge", .query = " jei ", .offset = 24});
  ASSERT_TRUE(page) << page.error().message;
  // The answer claims 25000, but the total is held at 10000.
  EXPECT_EQ(page->total, 10000u);
  ASSERT_EQ(page->hits.size(), 3u);
  // Only the first author is named. Categories are CurseForge's own names and are not filtered by
  // the known list, so "API" stays; the entry without a name is skipped, and the limit of three
  // leaves out "Magic".
  EXPECT_EQ(record_to_json(page->hits[0]).dump(),
            ordered_json::parse(R"({"source": "curseforge", "id": "238222", "title": "JEI",
              "author": "mezz", "description": "Items", "downloads": 12,
              "icon": "https://cf/logo.png", "url": "https://cf/jei",
              "categories": ["API", "Utility", "Storage"], "updated": "2024-05-06",
              "follows": 4, "preview": "https://cf/t.png"})")
                .dump());
  // An id that is already text is taken as it is, beside the number turned into text above.
  EXPECT_EQ(page->hits[1].id, "text-id");
  EXPECT_EQ(page->hits[1].downloads, 0u);
  EXPECT_EQ(page->hits[1].follows, 0u);
  EXPECT_EQ(page->hits[1].preview, "");  // its thumbnail key is there, and no text
  // 1e30 does not fit in 64 bits and is held at the maximum instead of wrapping.
  EXPECT_EQ(page->hits[2].downloads, std::numeric_limits<std::uint64_t>::max());
  // Here the thumbnail key is absent, not null, and only then does url take its place.
  EXPECT_EQ(page->hits[2].preview, "https://cf/only-url.png");
  // Calls the reader directly with 30 empty entries, so the limit of 24 is shown to lie in the
  // reading and not only in the page size requested.
  json many = {{"data", json::array()}};
  for (int i = 0; i < 30; ++i) many["data"].push_back(json::object());
  EXPECT_EQ(read_curseforge_page(many).hits.size(), 24u);

  auto sent = curseforge.server().requests();
  // Exactly one: the direct read above sent nothing.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("x-api-key"), "test-key");
  // The order is part of the check. The filter arrives trimmed, the offset goes out as index, and
  // the page size is the same 24 as for Modrinth.
  EXPECT_EQ(decoded_query(sent[0].query), (Pairs{{"gameId", "432"},
                                                 {"classId", "6"},
                                                 {"searchFilter", "jei"},
                                                 {"gameVersion", "1.20.1"},
                                                 {"modLoaderType", "4"},
                                                 {"sortField", "1"},
                                                 {"sortOrder", "desc"},
                                                 {"index", "24"},
                                                 {"pageSize", "24"}}));
  EXPECT_TRUE(modrinth.server().requests().empty());
}

}  // namespace
}  // namespace cv::mods
