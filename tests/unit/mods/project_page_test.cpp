// The project page: the readers of its parts as tables, and the two roads
// against the Modrinth and CurseForge fakes.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "fakes/curseforge.hpp"
#include "fakes/modrinth.hpp"
#include "mods/catalogue.hpp"
#include "mods/project_page.hpp"
#include "base/runtime.hpp"
#include "support/curseforge_case.hpp"

namespace cv::mods {
namespace {

// Keeps the pictures' order and drops every other field, so one vector comparison shows both the
// sorting and which pictures were left out.
std::vector<std::string> gallery_titles(const ProjectPage& page) {
  std::vector<std::string> titles;
  for (const auto& image : page.gallery) titles.push_back(image.title);
  return titles;
}

// Titles stand in for the pictures. The rule shown is a stable sort: featured entries first, then
// the rest, each group by rising ordering. In the first case f5 (5) and f1 (1) are featured and
// come out as f1, f5; then o0 and o3 follow. An ordering that is not a signed whole number counts
// as 0, so "half" with 2.5 ties with "a" and "b" and stays between them.
TEST(ProjectPageParts, GalleryOrder) {
  struct Case {
    const char* what;
    std::string gallery;
    std::vector<std::string> titles;
  } cases[] = {
      {"featured first by ordering, then the rest by ordering",
       R"([{"title": "o3", "ordering": 3}, {"title": "f5", "featured": true, "ordering": 5},
           {"title": "o0", "ordering": 0}, {"title": "f1", "featured": true, "ordering": 1}])",
       {"f1", "f5", "o0", "o3"}},
      {"equal keys keep the answer's order; -3 before 0; 2.5 counts as 0",
       R"([{"title": "a", "ordering": 0}, {"title": "half", "ordering": 2.5},
           {"title": "neg", "ordering": -3}, {"title": "b", "ordering": 0}])",
       {"neg", "a", "half", "b"}},
      {"featured must be true itself; an ordering past the signed range is 0",
       R"([{"title": "one", "ordering": 1}, {"title": "str", "featured": "true", "ordering": 0},
           {"title": "huge", "ordering": 18446744073709551615}])",
       {"str", "huge", "one"}},
      {"plain http and short urls are skipped; a missing raw_url gives url",
       R"([{"title": "http", "url": "http://x/a.png"}, {"title": "short", "url": "https:/"},
           {"title": "ok", "url": "https://x/b.png"}, 5])",
       {"ok"}},
  };
  for (const auto& c : cases) {
    json gallery = json::parse(c.gallery);
    // Gives a picture without a url an https one made from its title, so the cases about order
    // need not spell one out. The urls a case does write stay as they are, and the bare 5 in the
    // last case is passed over, since it cannot hold keys. Each entry without a url must have a
    // title, or the read here throws.
    for (auto& item : gallery)
      if (item.is_object() && !item.contains("url"))
        item["url"] = "https://cdn/" + item["title"].get<std::string>() + ".png";
    auto page = read_modrinth_page("modrinth", "p", {{"gallery", gallery}}, json());
    EXPECT_EQ(gallery_titles(page), c.titles) << c.what;
  }
  // Here raw_url is present but plain http, so the full picture falls back to url; the table above
  // only covers a raw_url that is absent.
  auto page = read_modrinth_page(
      "modrinth", "p", {{"gallery", {{{"url", "https://x/b.png"}, {"raw_url", "http://x/raw"}}}}}, {});
  // An assertion rather than an expectation, as the next line indexes the first picture.
  ASSERT_EQ(page.gallery.size(), 1u);
  EXPECT_EQ(page.gallery[0].full, "https://x/b.png");
}

// The limit of twelve applies after the sorting. Cutting first would keep the entries "0" to "11"
// and lose "12" and both featured ones, which stand last in the answer.
TEST(ProjectPageParts, FifteenPicturesShowTwelveInOrder) {
  json gallery = json::array();
  // Ordering runs against the answer's order: "0" gets 12 and "12" gets 0. Sorted, the plain ones
  // read 12, 11, 10 and so on; after two featured ones there is room for ten, so "2", "1" and "0"
  // fall off.
  for (int i = 0; i < 13; ++i)
    gallery.push_back({{"url", "https://g/" + std::to_string(i)}, {"title", std::to_string(i)},
                       {"ordering", 12 - i}});
  gallery.push_back({{"url", "https://g/f5"}, {"title", "f5"}, {"featured", true}, {"ordering", 5}});
  gallery.push_back({{"url", "https://g/f1"}, {"title", "f1"}, {"featured", true}, {"ordering", 1}});
  auto page = read_modrinth_page("modrinth", "p", {{"gallery", gallery}}, json());
  EXPECT_EQ(gallery_titles(page), (std::vector<std::string>{"f1", "f5", "12", "11", "10", "9", "8",
                                                            "7", "6", "5", "4", "3"}));
}

// A name that is non-empty text wins over the id. The "LicenseRef-" prefix is removed from either,
// and only then do hyphens become spaces: "LicenseRef-My-Own-Terms" gives "My Own Terms", while
// "GPL-3.0-only" and "Custom-Name" keep theirs. All rights reserved has its own casing. A bare
// prefix, values that are not text, or a licence that is not an object give an empty label.
TEST(ProjectPageParts, LicenceLabels) {
  struct Case {
    json license;
    std::string label;
  } cases[] = {
      {{{"id", "LicenseRef-All-Rights-Reserved"}}, "All rights reserved"},
      {{{"id", "LicenseRef-My-Own-Terms"}}, "My Own Terms"},
      {{{"id", "LicenseRef-"}}, ""},
      {{{"id", "MIT"}}, "MIT"},
      {{{"id", "GPL-3.0-only"}}, "GPL-3.0-only"},
      {{{"name", ""}, {"id", "Apache-2.0"}}, "Apache-2.0"},
      {{{"name", "Custom-Name"}, {"id", "MIT"}}, "Custom-Name"},
      {{{"name", "LicenseRef-Mine"}, {"id", "MIT"}}, "Mine"},
      {{{"name", 3}, {"id", 4}}, ""},
      {"MIT", ""},
  };
  // The cases have no description, so the licence itself is printed on failure.
  for (const auto& c : cases)
    EXPECT_EQ(read_modrinth_page("m", "p", {{"license", c.license}}, json()).license, c.label)
        << c.license.dump();
}

// One answer full of odd values: each bad one is dropped or zeroed by itself, and the good ones
// beside it still come through.
TEST(ProjectPageParts, LinksAuthorsAndCounts) {
  auto page = read_modrinth_page(
      "modrinth", "p",
      json::parse(R"({"discord_url": "https://discord.gg/x", "source_url": "http://git/x",
                      "wiki_url": "HTTPS://wiki/x", "issues_url": null, "downloads": 1.5e6,
                      "followers": -2, "categories": ["storage", "fabric", "magic", 3]})"),
      json::parse(R"([{"user": {"username": "a"}}, {"role": "x"}, {"user": {"username": "c"}},
                      {"user": {"username": "d"}}, {"user": {"username": "e"}}])"));
  ASSERT_EQ(page.links.size(), 1u);
  EXPECT_EQ(page.links[0].label, "Discord");
  // The limit of three counts names found, not entries read: the member without a user is skipped,
  // so "d" still fits and "e" does not.
  EXPECT_EQ(page.authors, "a, c, d");
  // 1.5e6 is a whole amount, but JSON parses it as a floating-point number, and the Modrinth
  // reader takes only integers. The CurseForge reader below does accept fractions.
  EXPECT_EQ(page.downloads, 0u);
  EXPECT_EQ(page.follows, 0u);
  // "fabric" is text but not a known category, and 3 is not text.
  EXPECT_EQ(page.categories, (std::vector<std::string>{"storage", "magic"}));

  // With no object to read, the project type and slug are both empty, which leaves the two bare
  // slashes in the address. Markdown is still true, as it follows from the catalogue and not from
  // the answer.
  auto odd = read_modrinth_page("modrinth", "p", json("not a project"), json());
  EXPECT_EQ(odd.url, "https://modrinth.com//");
  EXPECT_TRUE(odd.markdown);

  // CurseForge counts may be fractional and are cut, not rounded: 1500000.7 gives 1500000.
  // Negative numbers and text give 0. 1e30 is held at the largest 64-bit value, since converting a
  // double beyond the target's range is undefined in C++.
  struct Count {
    json value;
    std::uint64_t downloads;
  } counts[] = {{1500000.7, 1500000}, {-5, 0}, {"9", 0}, {1e30, UINT64_MAX}, {42, 42}};
  for (const auto& c : counts)
    EXPECT_EQ(read_curseforge_page_of("1", {{"data", {{"downloadCount", c.value}}}}, json()).downloads,
              c.downloads)
        << c.value.dump();
}

using ProjectPageRoads = test::CurseForgeCase;

// Asks by slug and compares the whole written record. The page's id is "sodium" as asked, not the
// project's own AABBCCDD, and the source is echoed exactly as given.
TEST_F(ProjectPageRoads, ModrinthPageBySlug) {
  modrinth.add_project(
      {.id = "AABBCCDD", .slug = "sodium", .title = "Sodium",
       .icon_url = "https://cdn/icon.png",
       .extra = json::parse(R"({"description": "Fast", "body": "# Hi", "downloads": 12,
                                "followers": 3, "updated": "2024-05-01T00:00:00Z",
                                "client_side": "required", "server_side": "unsupported",
                                "license": {"id": "LicenseRef-All-Rights-Reserved", "name": ""},
                                "categories": ["optimization"],
                                "source_url": "https://github.com/x/sodium"})")});
  // The fake files the team under the project id, though the request counted below names the slug.
  modrinth.set_members("AABBCCDD", json::parse(R"([{"user": {"username": "jelly"}}])"));
  // Neither text is the lower-case name of a catalogue, yet both lead to Modrinth.
  for (std::string source : {"Modrinth", ""}) {
    auto page = project_details(source, "sodium");
    ASSERT_TRUE(page) << page.error().message;
    // The ordered type keeps keys as written here, and the comparison is on dumped text, so a
    // moved, added or missing field fails too.
    ordered_json expected{{"source", source}, {"id", "sodium"}, {"title", "Sodium"},
                          {"summary", "Fast"}, {"body", "# Hi"}, {"markdown", true},
                          {"icon", "https://cdn/icon.png"}, {"authors", "jelly"},
                          {"gallery", json::array()}, {"categories", {"optimization"}},
                          {"downloads", 12}, {"follows", 3}, {"license", "All rights reserved"},
                          {"updated", "2024-05-01T00:00:00Z"},
                          {"links", {{{"label", "Source code"}, {"url", "https://github.com/x/sodium"}}}},
                          {"url", "https://modrinth.com/mod/sodium"}, {"client", "required"},
                          {"server", "unsupported"}};
    EXPECT_EQ(write_value(*page).dump(), expected.dump());
  }
  // Two pages were read, each with one request for the team. The count has to be taken before the
  // next page below adds another.
  EXPECT_EQ(modrinth.count("GET", "/v2/project/sodium/members"), 2u);

  // A failed team request costs the page its authors and nothing else.
  modrinth.answer("/v2/project/sodium/members", 404, "{}");
  auto without_team = project_details("modrinth", "sodium");
  ASSERT_TRUE(without_team) << without_team.error().message;
  EXPECT_EQ(without_team->authors, "");

  // The project's own request is different: without it there is no page.
  EXPECT_EQ(project_details("modrinth", "missing").error().message,
            "Modrinth doesn't have that project.");
}

// The key is set first so that the CurseForge rounds can fail only over the id. The ids cover a
// space, nothing at all, 65 characters, and a path step that would alter the request's address.
TEST_F(ProjectPageRoads, RefusedBeforeAnyRequest) {
  with_key();
  for (std::string source : {"modrinth", "curseforge"})
    for (const std::string& id : std::vector<std::string>{"has space", "", std::string(65, 'a'), "../x"})
      EXPECT_EQ(project_details(source, id).error().message, "That project id isn't valid.")
          << source << " " << id;
  // Now the id is valid and the key is gone, so the refusal is about CurseForge itself. This has
  // to follow the loop, which needs the key.
  set_curseforge_key_source(nullptr);
  EXPECT_EQ(project_details("curseforge", "238222").error().message,
            std::string(kCurseForgeUnavailable));
  // Empty records on both fakes show that the checks ran before anything was sent.
  EXPECT_TRUE(modrinth.server().requests().empty());
  EXPECT_TRUE(curseforge.server().requests().empty());
}

// The numeric id becomes text, and the download count is cut to 1500000. Authors stop at three
// names, passing over the one without a name, and categories stop at four. The page address may be
// plain http, while the wiki link is dropped for not being https.
TEST_F(ProjectPageRoads, CurseForgePageWithTheTestKey) {
  with_key();
  curseforge.add_mod(json::parse(R"({"id": 238222, "name": "JEI", "summary": "Items",
      "downloadCount": 1500000.7, "thumbsUpCount": 9, "dateModified": "2024-05-06",
      "logo": {"thumbnailUrl": "https://cf/logo.png"},
      "links": {"websiteUrl": "http://cf/jei", "sourceUrl": "https://git/jei", "wikiUrl": "ftp://w"},
      "authors": [{"name": "mezz"}, {"id": 2}, {"name": "b"}, {"name": "c"}, {"name": "d"}],
      "categories": [{"name": "A"}, {"name": "B"}, {"name": "C"}, {"name": "D"}, {"name": "E"}, {"name": "F"}],
      "screenshots": [{"thumbnailUrl": "https://cf/t1", "url": "https://cf/u1", "title": "one"},
                      {"thumbnailUrl": "http://cf/t2", "url": "https://cf/u2"},
                      {"url": "https://cf/u3"}]})"));
  curseforge.set_description(238222, "<p>Just Enough Items</p>");
  auto page = project_details("curseforge", "238222");
  ASSERT_TRUE(page) << page.error().message;
  // The second screenshot has a thumbnail that is not https, so it is skipped even though its url
  // would do. The third has no thumbnail at all, and there url serves as both the small and the
  // full picture.
  EXPECT_EQ(write_value(*page).dump(),
            ordered_json::parse(R"({"source": "curseforge", "id": "238222", "title": "JEI",
              "summary": "Items", "body": "<p>Just Enough Items</p>", "markdown": false,
              "icon": "https://cf/logo.png", "authors": "mezz, b, c",
              "gallery": [{"url": "https://cf/t1", "full": "https://cf/u1", "title": "one"},
                          {"url": "https://cf/u3", "full": "https://cf/u3", "title": ""}],
              "categories": ["A", "B", "C", "D"], "downloads": 1500000, "follows": 9,
              "license": "", "updated": "2024-05-06",
              "links": [{"label": "Source code", "url": "https://git/jei"}],
              "url": "http://cf/jei", "client": "", "server": ""})")
                .dump());
  EXPECT_EQ(curseforge.count("GET", "/v1/mods/238222/description"), 1u);

  // The description is the page's body, so its failure fails the whole page, unlike a missing
  // Modrinth team.
  curseforge.answer("/v1/mods/238222/description", 500, "");
  EXPECT_EQ(project_details("curseforge", "238222").error().message, "CurseForge answered 500.");
}

// Every thread of the task pool but one is held: a page of either catalogue
// still comes, as its two requests need no second thread of that pool.
TEST_F(ProjectPageRoads, APageNeedsNoOtherThreadOfTheTaskPool) {
  with_key();
  modrinth.add_project({.id = "AABBCCDD", .slug = "sodium", .title = "Sodium"});
  curseforge.add_mod(json::parse(R"({"id": 238222, "name": "JEI"})"));
  curseforge.set_description(238222, "<p>Items</p>");
  // The held tasks take these four locals by reference, so the test may not return until every one
  // of them has finished.
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t held = 0;
  bool released = false;
  // Starts one task fewer than the cap: with a cap of 8, i runs from 0 to 6. Adding to i, rather
  // than subtracting from the cap, keeps an unsigned zero from wrapping round.
  for (std::size_t i = 0; i + 1 < kTaskPoolCap; ++i)
    spawn_task([&] {
      std::unique_lock lock(mutex);
      ++held;
      // The test and the held tasks wait on the same condition variable, so all are woken; waking
      // just one might reach another task instead of the test.
      changed.notify_all();
      changed.wait(lock, [&] { return released; });
      --held;
      // Sent while the lock is still held, so the test cannot see zero and destroy the condition
      // variable before this call is done.
      changed.notify_all();
    });
  {
    // The pages may start only once the other threads are truly taken, or they could find more
    // than one free. The block then lets go of the mutex.
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return held + 1 == kTaskPoolCap; });
  }
  const std::pair<std::string, std::string> roads[] = {{"modrinth", "sodium"},
                                                      {"curseforge", "238222"}};
  std::vector<std::string> titles;
  for (const auto& [source, id] : roads) {
    // Shared with the task because the loop may give up on a slow page, and the task must still
    // have a promise to fulfil later.
    auto page = std::make_shared<std::promise<std::string>>();
    // Source and id are copied into the task, so it holds no reference to the list or the loop.
    spawn_task([page, source = source, id = id] {
      auto got = project_details(source, id);
      // A failure puts its message in the title's place, so it shows up in the final comparison.
      page->set_value(got ? got->title : got.error().message);
    });
    auto answer = page->get_future();
    // Leaves the loop rather than the test: returning here would destroy the locals that the held
    // tasks still use. The missing title then fails the comparison at the end.
    if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) break;
    titles.push_back(answer.get());
  }
  // Frees the held tasks and waits for the last to count itself out, before the result is judged
  // and the locals go.
  std::unique_lock lock(mutex);
  released = true;
  changed.notify_all();
  changed.wait(lock, [&] { return held == 0; });
  EXPECT_EQ(titles, (std::vector<std::string>{"Sodium", "JEI"}))
      << "a page waited for a thread of its own pool";
}

}  // namespace
}  // namespace cv::mods
