// Content updates over HTTP through the loopback test host against the
// Modrinth fake (check_updates, then update_mods on what it offered), and the
// page and version list on both catalogues, CurseForge with the test key.
#include <gtest/gtest.h>

#include "fakes/curseforge.hpp"
#include "fakes/modrinth.hpp"
#include "host_case.hpp"
#include "installed/ledger.hpp"
#include "mc/instance.hpp"
#include "catalogue/client.hpp"
#include "net/download.hpp"
#include "net/http.hpp"
#include "support/files.hpp"

namespace cv {
namespace {

// The tests share one instance and two fake catalogues, and reach the services through routes, a
// retry sleep and a CurseForge key source that are set for the whole process. Whatever is set here
// or in a test has to be undone in `TearDown`.
class UpdatesThroughHost : public test::HostCase {
 protected:
  // The sleep between retries becomes a no-op, so a failing call costs no waiting time. Both
  // routes are in place before the base set-up and `create_instance`, so a request made by either
  // already meets the fakes.
  void SetUp() override {
    net::set_retry_sleep([](std::chrono::milliseconds) {});
    modrinth.route();
    curseforge.route();
    HostCase::SetUp();
    id = create_instance();
    ASSERT_FALSE(id.empty());
  }
  // The base goes first, while the routes still stand. Then the process-wide settings are put
  // back: a key source left behind would make the next test see CurseForge switched on, and the
  // routes must not outlive the fakes they lead to.
  void TearDown() override {
    HostCase::TearDown();
    catalogue::set_curseforge_key_source(nullptr);
    net::set_retry_sleep(nullptr);
    net::clear_routes();
  }
  // Adds a version with a single file. The changelog is built from the number, so "1.6.5" gives
  // "Notes for 1.6.5". The content matters: a jar in the mods folder is matched to its version by
  // its bytes, so the tests write the same text in both places.
  void version(const std::string& project, const std::string& vid, const std::string& number,
               const std::string& type, const std::string& date, const std::string& file,
               const std::string& content) {
    modrinth.add_version({.id = vid, .project_id = project, .version_number = number,
                          .version_type = type, .files = {{.filename = file, .content = content}},
                          .date_published = date, .changelog = "Notes for " + number});
  }

  test::ModrinthFake modrinth;
  test::CurseForgeFake curseforge;
  std::string id;
};

TEST_F(UpdatesThroughHost, CheckThenUpdate) {
  modrinth.add_project({.id = "IRISiris", .slug = "iris", .title = "Iris", .icon_url = "https://i/iris.png"});
  // The beta is the newest by date, yet the check below offers 1.6.5: a file on a full release
  // isn't moved to a beta.
  version("IRISiris", "i3", "1.7.0-beta", "beta", "2024-03", "iris-1.7.0-beta.jar", "iris beta");
  version("IRISiris", "i2", "1.6.5", "release", "2024-02", "iris-1.6.5.jar", "iris 165");
  version("IRISiris", "i1", "1.6.0", "release", "2024-01", "iris-1.6.0.jar", "iris 160");
  modrinth.add_project({.id = "LITHIUMa", .slug = "lithium", .title = "Lithium"});
  version("LITHIUMa", "l2", "0.12", "release", "2024-02", "lithium-0.12.jar", "lithium 12");
  version("LITHIUMa", "l1", "0.11", "release", "2024-01", "lithium-0.11.jar", "lithium 11");
  const auto mods = *mc::game_dir(id) / "mods";
  // Both jars hold the bytes of the older versions above. The second is switched off, which
  // neither hides it from the check nor keeps it from being updated.
  test::write_file(mods / "iris-1.6.0.jar", "iris 160");
  test::write_file(mods / "lithium-0.11.jar.disabled", "lithium 11");

  auto [checked_status, checked] = call("check_updates", {{"instance", id}});
  ASSERT_EQ(checked_status, 200) << checked.dump();
  // In the folder's listing order, which is the file system's.
  std::set<json> offered(checked.begin(), checked.end());
  EXPECT_EQ(offered, (std::set<json>{
                         json::parse(R"({"file": "iris-1.6.0.jar", "kind": "mod", "version": "1.6.5",
                             "from": "1.6.0", "changelog": "Notes for 1.6.5", "big": false})"),
                         json::parse(R"({"file": "lithium-0.11.jar.disabled", "kind": "mod",
                             "version": "0.12", "from": "0.11", "changelog": "Notes for 0.12",
                             "big": false})")}));
  // The identification recorded both files.
  EXPECT_EQ(installed::load_content_ledger(id)["lithium-0.11.jar"].title, "Lithium");

  // The names go back just as they were offered, ".disabled" included.
  json names = json::array();
  for (const auto& u : checked) names.push_back(u["file"]);
  auto [updated_status, updated] = call("update_mods", {{"instance", id}, {"files", names}});
  ASSERT_EQ(updated_status, 200) << updated.dump();
  EXPECT_EQ(updated, 2);
  // The new files replace the old ones, and a mod that was off stays off under its new name.
  EXPECT_EQ(test::tree(mods), (std::set<std::string>{"iris-1.6.5.jar", "lithium-0.12.jar.disabled"}));
  // Ledger keys leave out ".disabled", so lithium is found under its plain jar name. Two entries
  // and not four show that those of the replaced files went with them.
  auto ledger = installed::load_content_ledger(id);
  EXPECT_EQ(ledger.size(), 2u);
  EXPECT_EQ(ledger["iris-1.6.5.jar"].icon, "https://i/iris.png");
  EXPECT_EQ(ledger["lithium-0.12.jar"].version, "0.12");

  // With both mods on their newest release the answer is an empty array, not null. The Iris beta
  // is still not offered.
  auto [again_status, again] = call("check_updates", {{"instance", id}});
  ASSERT_EQ(again_status, 200) << again.dump();
  EXPECT_EQ(again, json::array());

  // A rate limit at the catalogue, status 429, reaches the page as a 400 with a sentence for the
  // player. The file is posted under the name the update gave it.
  modrinth.fail_call("/v2/version_files/update", 1, 429);
  auto [slowed_status, slowed] =
      call("update_mods", {{"instance", id}, {"files", {"iris-1.6.5.jar"}}});
  EXPECT_EQ(slowed_status, 400);
  EXPECT_EQ(slowed, "Modrinth asked us to slow down. Try again in a minute.");
}

TEST_F(UpdatesThroughHost, PageAndVersionsOnBothCatalogues) {
  modrinth.add_project({.id = "IRISiris", .slug = "iris", .title = "Iris"});
  version("IRISiris", "i1", "1.6.0", "release", "2024-01", "iris-1.6.0.jar", "iris 160");
  auto [page_status, page] = call("project_details", {{"source", "modrinth"}, {"id", "iris"}});
  ASSERT_EQ(page_status, 200) << page.dump();
  EXPECT_EQ(page["title"], "Iris");
  // The versions are asked for with the number of the installed one, while the suggestion comes
  // back as a version id. The installed release is the newest, so "i1" is suggested and the reason
  // says there is nothing to move to. The Minecraft version and loader in it are those of the
  // instance.
  auto [list_status, list] = call("mod_versions", {{"instance", id}, {"source", "modrinth"},
                                                   {"project", "IRISiris"}, {"kind", "mod"},
                                                   {"current", "1.6.0"}, {"crashed", false}});
  ASSERT_EQ(list_status, 200) << list.dump();
  EXPECT_EQ(list["suggested"], "i1");
  EXPECT_EQ(list["reason"], "You have the newest full release for Minecraft 1.20.1 with Fabric.");

  // No key source is set yet. The feature reads as off, and a CurseForge page is refused before
  // anything is sent: the fake's list of requests is still empty.
  auto [features_status, features] = call("features", json::object());
  EXPECT_EQ(features, json({{"curseforge", false}}));
  auto [refused_status, refused] = call("project_details", {{"source", "curseforge"}, {"id", "100"}});
  EXPECT_EQ(refused_status, 400);
  EXPECT_EQ(refused, std::string(catalogue::kCurseForgeUnavailable));
  EXPECT_TRUE(curseforge.server().requests().empty());

  // The key is looked up when it is needed, so setting a source takes effect on the next command,
  // with the host still running.
  catalogue::set_curseforge_key_source([] { return Result<std::string>(test::kCurseForgeTestKey); });
  EXPECT_EQ(call("features", json::object()).second, json({{"curseforge", true}}));
  // CurseForge ids are numbers in the fake's data but strings in the commands and answers: project
  // 100 is asked for as "100", and file 5 is suggested as "5".
  curseforge.add_mod(json::parse(R"({"id": 100, "name": "JEI"})"));
  curseforge.add_file(100, {.id = 5, .display_name = "JEI 15", .file_name = "jei.jar", .content = "j"});
  auto [cf_status, cf_page] = call("project_details", {{"source", "curseforge"}, {"id", "100"}});
  ASSERT_EQ(cf_status, 200) << cf_page.dump();
  EXPECT_EQ(cf_page["title"], "JEI");
  EXPECT_EQ(cf_page["markdown"], false);
  auto [cf_list_status, cf_list] = call("mod_versions", {{"instance", id}, {"source", "curseforge"},
                                                         {"project", "100"}, {"kind", "mod"},
                                                         {"current", ""}, {"crashed", false}});
  ASSERT_EQ(cf_list_status, 200) << cf_list.dump();
  EXPECT_EQ(cf_list["suggested"], "5");
  // A null version leaves the choice to the command, which takes the project's one file. The
  // answer is an array of the file names installed.
  auto [installed_status, installed] =
      call("install_mod", {{"instance", id}, {"source", "curseforge"}, {"project", "100"},
                           {"kind", "mod"}, {"title", "JEI"}, {"icon", ""}, {"version", nullptr}});
  ASSERT_EQ(installed_status, 200) << installed.dump();
  EXPECT_EQ(installed, json({"jei.jar"}));
  // Every CurseForge request carried the key.
  for (const auto& r : curseforge.server().requests()) {
    // The check is limited to paths under /v1/; a request to another path on the fake isn't held
    // to carrying the key.
    if (r.path.starts_with("/v1/")) {
      EXPECT_EQ(r.header("x-api-key"), test::kCurseForgeTestKey);
    }
  }
}

}  // namespace
}  // namespace cv
