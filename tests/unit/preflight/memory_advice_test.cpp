/*
 * Checks the memory advice from the bare calculation up to the commands that show and store it.
 * recommend_memory is tested with plain numbers, count_enabled_entries with real folders, and
 * advise_memory and memory_advice then join the two for the instance "tour". set_instance_memory
 * is the one call here that changes an instance, so its test compares the whole stored record.
 */
#include <gtest/gtest.h>

#include "fakes/mod_jars.hpp"
#include "preflight/commands.hpp"
#include "preflight/memory_advice.hpp"
#include "support/files.hpp"
#include "unit/preflight/preflight_fixture.hpp"

namespace cv::preflight {
namespace {

namespace fs = std::filesystem;

// Numbers the files from 0, so calls with different suffixes add to the same folder without
// replacing each other's files.
void fill(const fs::path& folder, int count, const std::string& suffix) {
  for (int i = 0; i < count; ++i)
    test::write_file(folder / ("m" + std::to_string(i) + suffix), "x");
}

TEST(RecommendMemory, AcrossMachinesAndModCounts) {
  // The advice stays at half the machine's memory or less, but not under 2048: 100 mods get 3072
  // on 6144 MiB, and 2048 on 3000 MiB, where half would be 1500. It stops at 16384 even for 1000
  // mods on a machine of 1u << 20 MiB. A machine of 0 is unknown, and 300 mods with a shader pack
  // then get 8192.
  struct Case {
    std::uint64_t mods, shaders, machine, recommended;
  } cases[] = {
      {0, 0, 16384, 2048},   {40, 0, 16384, 4096},  {50, 3, 16384, 5120},
      {150, 0, 32768, 8192}, {151, 0, 32768, 9216}, {200, 2, 65536, 12288},
      {300, 1, 0, 8192},     {100, 0, 6144, 3072},  {100, 0, 3000, 2048},
      {0, 1, 6144, 3072},    {0, 1, 4096, 2048},    {1000, 0, 1u << 20, 16384},
      {10, 0, 16384, 2560},  {64, 0, 16384, 4608},  // rounded up; a multiple of 512 stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mods) + " mods, " + std::to_string(c.shaders) + " shaders, " +
                 std::to_string(c.machine) + " MiB");
    EXPECT_EQ(recommend_memory(c.mods, c.shaders, c.machine), c.recommended);
  }
}

class MemoryAdviceTest : public PreflightFixture {};

TEST_F(MemoryAdviceTest, CountsEnabledEntries) {
  fill(mods(), 35, ".jar");
  fill(mods(), 5, ".jar.disabled");
  test::write_file(mods() / "loud.jar.DISABLED", "x");  // the suffix is case-sensitive
  test::write_file(mods() / "readme.txt", "x");         // anything counts
  fs::create_directories(game() / "shaderpacks" / "Folder Pack");
  test::write_file(game() / "shaderpacks" / "pack.zip", "x");
  // 35 enabled jars, the file with the upper-case suffix and the readme make 37; the five disabled
  // ones are left out.
  EXPECT_EQ(count_enabled_entries(game(), "mods"), 37u);
  EXPECT_EQ(count_enabled_entries(game(), "shaderpacks"), 2u);
  // A folder that doesn't exist counts as empty and is no error.
  EXPECT_EQ(count_enabled_entries(game(), "resourcepacks"), 0u);
}

TEST_F(MemoryAdviceTest, AdviceForAnInstance) {
  instance("fabric", "1.20.1");
  struct Case {
    const char* what;
    std::uint64_t machine;
    bool shader;
    // In the order recommended, mods, shaders, system. One shader pack lifts 2048 to 3072, which
    // 6144 MiB still allows, while half of 4096 brings it back to 2048.
    MemoryAdvice expected;
  } cases[] = {
      {"no mods folder", 16384, false, {2048, 0, 0, 16384}},
      {"no mods folder, small machine", 2048, false, {2048, 0, 0, 2048}},
      {"a shader pack", 6144, true, {3072, 0, 1, 6144}},
      {"a shader pack, smaller machine", 4096, true, {2048, 0, 1, 4096}},
      {"machine that cannot tell", 0, true, {3072, 0, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    machine_mb = c.machine;
    fs::remove_all(game() / "shaderpacks");
    if (c.shader) test::write_file(game() / "shaderpacks" / "pack.zip", "x");
    auto got = advise_memory("tour");
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->recommended, c.expected.recommended);
    EXPECT_EQ(got->mods, c.expected.mods);
    EXPECT_EQ(got->shaders, c.expected.shaders);
    EXPECT_EQ(got->system, c.expected.system);
  }
  auto refused = advise_memory("../x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "\"../x\" can't be used as a name.");
}

TEST_F(MemoryAdviceTest, CommandAnswersAmountsInUse) {
  use_settings(3072);
  instance("fabric", "1.20.1", 6144);
  fill(mods(), 40, ".jar");
  auto got = memory_advice("tour");
  ASSERT_TRUE(got) << got.error().message;
  // "current" is the instance's own 6144 and "default" the 3072 from the settings. The comparison
  // is on text, so the alphabetical key order matters too.
  EXPECT_EQ(got->dump(), R"({"current":6144,"default":3072,"mods":40,"recommended":4096,)"
                         R"("shaders":0,"system":16384})");

  struct Failing {
    const char* id;
    const char* message;
  } failing[] = {
      {"gone", "That instance no longer exists."},
      {"a/b", "\"a/b\" can't be used as a name."},
  };
  for (const auto& f : failing) {
    SCOPED_TRACE(f.id);
    auto refused = memory_advice(f.id);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, f.message);
  }
}

TEST_F(MemoryAdviceTest, SetInstanceMemoryClampsAndKeepsTheRest) {
  instance("quilt", "1.21");
  // Fields that have nothing to do with memory get values first, so a write that dropped them
  // would show in the comparison.
  record.last_played = 1700000000;
  record.preset = "p1";
  save();
  // 0 is kept, as it means the instance follows the settings; other amounts are held between 1024
  // and 65536. The largest 32-bit value checks that the limit applies without wrapping round.
  struct Case {
    std::uint32_t asked, stored;
  } cases[] = {{0, 0}, {512, 1024}, {100000, 65536}, {3000, 3000}, {1024, 1024}, {65536, 65536},
               {4294967295u, 65536}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    ASSERT_TRUE(set_instance_memory("tour", c.asked));
    auto stored = mc::load_instance("tour");
    ASSERT_TRUE(stored);
    mc::Instance expected = record;
    expected.memory_mb = c.stored;
    EXPECT_EQ(mc::instance_to_json(*stored), mc::instance_to_json(expected));
  }
  auto refused = set_instance_memory("gone", 2048);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "That instance no longer exists.");
  // The refused call must not leave a new instance folder behind.
  EXPECT_FALSE(fs::exists(data_dir() / "instances" / "gone"));
}

}  // namespace
}  // namespace cv::preflight
