// The loaders table: whose mods an instance runs, by loader and game version,
// and the names and flags its users read.
#include "mc/loaders.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cv::mc {
namespace {

// Keeps the order it is given, so a comparison of the result checks the order of the entries as
// well as which ones are there.
std::vector<std::string> ids(const std::vector<const Loader*>& loaders) {
  std::vector<std::string> out;
  for (const Loader* loader : loaders) out.emplace_back(loader->id);
  return out;
}

// Searches the entries mods_it_runs gives for one whose id is exactly mod_loader. An empty answer
// skips the loop and gives false, so a loader that runs nothing and one the table does not know
// look the same here.
bool runs(std::string_view loader, std::string_view game, std::string_view mod_loader) {
  for (const Loader* fits : mods_it_runs(loader, game))
    if (fits->id == mod_loader) return true;
  return false;
}

// The relation is one-way: quilt runs fabric's mods, but fabric does not run quilt's. The game
// version counts as exact text: neoforge takes forge's mods at "1.20.1", but not at "1.20.1 " with
// a trailing space, nor at an empty version.
TEST(ModsItRuns, ByLoaderGameVersionAndModLoader) {
  struct Case {
    const char* loader;
    const char* game;
    const char* mod_loader;
    bool runs;
  } cases[] = {
      {"fabric", "1.21.1", "fabric", true},
      {"fabric", "1.20.1", "quilt", false},
      {"fabric", "1.20.1", "forge", false},
      {"quilt", "1.20.1", "quilt", true},
      {"quilt", "1.20.1", "fabric", true},
      {"quilt", "1.20.1", "forge", false},
      {"forge", "1.20.1", "forge", true},
      {"forge", "1.20.1", "neoforge", false},
      {"forge", "1.20.1", "fabric", false},
      // NeoForge for 1.20.1 is Forge's fork and still loads Forge's mods.
      {"neoforge", "1.20.1", "neoforge", true},
      {"neoforge", "1.20.1", "forge", true},
      {"neoforge", "1.20.4", "forge", false},
      {"neoforge", "1.21.1", "forge", false},
      {"neoforge", "1.21.1", "neoforge", true},
      {"neoforge", "", "forge", false},
      {"neoforge", "1.20.1 ", "forge", false},
      {"neoforge", "1.20.1", "fabric", false},
      // The plain game runs no mods; texts the table does not know, none.
      {"vanilla", "1.20.1", "fabric", false},
      {"vanilla", "1.20.1", "vanilla", false},
      {"Fabric", "1.20.1", "fabric", false},
      {"", "", "fabric", false},
      {"fabric", "1.20.1", "Fabric", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(runs(c.loader, c.game, c.mod_loader), c.runs)
        << c.loader << " " << c.game << " " << c.mod_loader;
}

// The order matters to whoever takes the first match, and runs() above cannot see it. The loader's
// own id has to lead, with the borrowed one after it.
TEST(ModsItRuns, ItsOwnFirst) {
  using List = std::vector<std::string>;
  EXPECT_EQ(ids(mods_it_runs("quilt", "1.20.1")), (List{"quilt", "fabric"}));
  EXPECT_EQ(ids(mods_it_runs("neoforge", "1.20.1")), (List{"neoforge", "forge"}));
  EXPECT_EQ(ids(mods_it_runs("fabric", "1.20.1")), (List{"fabric"}));
}

// An id the table lacks still gets a display name, "Minecraft", yet is_vanilla is false for it.
// The name therefore cannot tell the plain game from an unknown loader.
TEST(LoadersTable, NamesAndFlagsByExactId) {
  struct Case {
    const char* id;
    const char* name;
    bool vanilla, fabric_mods, client_mod;
  } cases[] = {
      {"vanilla", "Minecraft", true, false, false},
      {"fabric", "Fabric", false, true, true},
      {"quilt", "Quilt", false, true, false},
      {"forge", "Forge", false, false, false},
      {"neoforge", "NeoForge", false, false, false},
      {"Fabric", "Minecraft", false, false, false},
      {"", "Minecraft", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(loader_display_name(c.id), c.name);
    EXPECT_EQ(is_vanilla(c.id), c.vanilla);
    // The two flags differ on quilt: it runs Fabric mods but does not take the client mod.
    EXPECT_EQ(loader_runs_fabric_mods(c.id), c.fabric_mods);
    EXPECT_EQ(loader_takes_client_mod(c.id), c.client_mod);
  }
}

}  // namespace
}  // namespace cv::mc
