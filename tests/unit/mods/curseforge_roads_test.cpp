// Every CurseForge road of the catalogue: with the test key each one goes to
// the CurseForge fake once; without a key each ends with the sentence and
// CurseForge hears nothing.
#include <gtest/gtest.h>

#include "mods/commands.hpp"
#include "fakes/curseforge.hpp"
#include "installed/ledger.hpp"
#include "catalogue/client.hpp"
#include "mods/install.hpp"
#include "mods/project_page.hpp"
#include "mods/search.hpp"
#include "mods/version_choice.hpp"
#include "mods/version_list.hpp"
#include "support/curseforge_case.hpp"
#include "support/files.hpp"

namespace cv::mods {

using catalogue::kCurseForgeUnavailable;

namespace {

using CurseForgeRoads = test::CurseForgeCase;

// with_key() is not called here, and that is what separates this test from the others below.
TEST_F(CurseForgeRoads, WithoutAKeyEveryRoadSaysSoAndSendsNothing) {
  const std::string sentence(kCurseForgeUnavailable);
  EXPECT_EQ(install_project("inst", "curseforge", "100", "mod", "", "", std::nullopt).error().message,
            sentence);
  EXPECT_EQ(version_available_now("curseforge", "100", "1.20.1", "fabric").error().message, sentence);
  EXPECT_EQ(search_mods("curseforge", "x", "mod", "1.20.1", "fabric", 0, std::nullopt, std::nullopt)
                .error()
                .message,
            sentence);
  EXPECT_EQ(project_details("curseforge", "100").error().message, sentence);
  EXPECT_EQ(mod_versions("inst", "curseforge", "100", "mod", "", false).error().message, sentence);
  // Checked once after all five roads, so a request sent by any of them would show.
  EXPECT_TRUE(curseforge.server().requests().empty());
}

TEST_F(CurseForgeRoads, InstallWithItsRequiredMod) {
  with_key();
  curseforge.add_mod(json::parse(
      R"({"id": 100, "name": "Waystones", "logo": {"thumbnailUrl": "https://cf/w.png"}})"));
  curseforge.add_mod(json::parse(R"({"id": 200, "name": "Balm"})"));
  // File 1001 requires project 200, which is not asked for below; Balm can get into the folder
  // through this link alone.
  curseforge.add_file(100, {.id = 1001, .display_name = "Waystones 14", .file_name = "waystones.jar",
                            .content = test::fabric_jar("waystones"), .required = {200}});
  const std::string balm = test::fabric_jar("balm");
  curseforge.add_file(200, {.id = 2001, .display_name = "Balm 7", .file_name = "balm.jar",
                            .content = balm});
  auto names = install_project("inst", "curseforge", "100", "mod", "", "", std::nullopt);
  ASSERT_TRUE(names) << names.error().message;
  // The requested project's file comes first, then the one it requires.
  EXPECT_EQ(*names, (std::vector<std::string>{"waystones.jar", "balm.jar"}));
  EXPECT_EQ(test::read_file(*mc::game_dir("inst") / "mods/balm.jar"), balm);
  auto ledger = installed::load_content_ledger("inst");
  // The title and icon come from the project's data: the icon is the logo's thumbnailUrl. Balm was
  // added without a logo, so its icon stays empty. The numeric ids are recorded as text.
  EXPECT_EQ(ledger["waystones.jar"],
            (installed::Entry{"curseforge", "100", "Waystones", "https://cf/w.png", "Waystones 14"}));
  EXPECT_EQ(ledger["balm.jar"], (installed::Entry{"curseforge", "200", "Balm", "", "Balm 7"}));
  // A CurseForge project's dependencies are looked up on CurseForge too, so the Modrinth fake
  // hears nothing.
  EXPECT_EQ(modrinth.server().requests().size(), 0u);

  // A file CurseForge keeps to its own site.
  curseforge.add_mod(json::parse(R"({"id": 300, "name": "Locked"})"));
  // With downloadable off the install ends with the same sentence as a listed file without an
  // address, and it names the file's display name, not the project's.
  curseforge.add_file(300, {.id = 3001, .display_name = "Locked 1", .file_name = "l.jar",
                            .content = "l", .downloadable = false});
  EXPECT_EQ(install_project("inst", "curseforge", "300", "mod", "", "", std::nullopt).error().message,
            "Locked 1's author only allows downloads from the CurseForge website.");
}

TEST_F(CurseForgeRoads, VersionAvailableNow) {
  with_key();
  curseforge.add_mod({{"id", 100}});
  curseforge.add_file(100, {.id = 1, .display_name = "For 1.20.1", .file_name = "a.jar", .content = "a"});
  EXPECT_EQ(version_available_now("curseforge", "100", "1.20.1", "fabric").value(), "For 1.20.1");
  // No fitting file is a success that holds no value. Callers must tell this apart from an error,
  // whereas an install with nothing fitting fails.
  EXPECT_EQ(version_available_now("curseforge", "100", "1.21", "fabric").value(), std::nullopt);
  EXPECT_EQ(version_available_now("curseforge", "../100", "1.21", "fabric").error().message,
            "That project id isn't valid.");
  // Two of the three calls reach this listing, the ones for 1.20.1 and 1.21. A version that was
  // found is asked for anew and not remembered for the next question.
  EXPECT_EQ(curseforge.count("GET", "/v1/mods/100/files"), 2u);
}

}  // namespace
}  // namespace cv::mods
