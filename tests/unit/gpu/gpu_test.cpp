// Adapters from fake sysfs trees, their names, the choice `gpus` answers and
// the environment the launch hands the game.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "gpu/preference.hpp"
#include "base/paths.hpp"
#include "base/state_files.hpp"
#include "support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;
using cv::gpu::EnvVar;

// Tests how graphics adapters are found, named and chosen, using folder trees that imitate the
// kernel's and a small id database. FakeSysfs writes a tree from Card values and hands out the
// source paths, which the functions under test read in place of the real system's. Choosing a GPU
// also keeps a record of Java paths on disk, so the tests look at that file as well as at the
// returned variables. The Gpu fixture gives each test a temporary environment and resets the paths
// around it.
constexpr const char* kPciIds =
    "# A few lines in the id database's own layout\n"
    "8086  Intel Corporation\n"
    "\t9a49  TigerLake-LP GT2 [Iris Xe Graphics]\n"
    "\t\t1028 0a21  Iris Xe of a laptop maker\n"
    "10de  NVIDIA Corporation\n"
    "\t1f9d  TU117M [GeForce GTX 1650 Mobile / Max-Q]\n"
    "1002  Advanced Micro Devices, Inc. [AMD/ATI]\n"
    "\t1638  Cezanne [Radeon Vega Series / Radeon Vega Mobile Series]\n"
    "\t73df  Navi 22 [Radeon RX 6700/6700 XT/6750 XT / 6800M/6850M XT]\n"
    "C 03  Display controller\n"
    "\t00  VGA compatible controller\n";

constexpr const char* kIris = "Intel Corporation TigerLake-LP GT2 [Iris Xe Graphics]";
constexpr const char* kGtx = "NVIDIA Corporation TU117M [GeForce GTX 1650 Mobile / Max-Q]";
constexpr const char* kVega =
    "Advanced Micro Devices, Inc. [AMD/ATI] Cezanne [Radeon Vega Series / Radeon Vega Mobile "
    "Series]";
constexpr const char* kNavi =
    "Advanced Micro Devices, Inc. [AMD/ATI] Navi 22 [Radeon RX 6700/6700 XT/6750 XT / "
    "6800M/6850M XT]";

struct Card {
  // Also decides the shape of the tree: without an address, add writes no vendor or device file
  // and no render node.
  std::string pci;  // PCI address; empty for a card without a PCI device
  std::uint16_t vendor = 0;
  std::uint16_t device = 0;
  bool boot_vga = false;
};

// A tree shaped like the kernel's: cardN/device links to the PCI device folder,
// with connector entries and render nodes beside the cards.
class FakeSysfs {
 public:
  explicit FakeSysfs(fs::path root) : root_(std::move(root)) {
    fs::create_directories(drm());
    write(root_ / "pci.ids", kPciIds);
  }

  fs::path drm() const { return root_ / "drm"; }
  // The first database never exists, so every name looked up through these sources also depends on
  // falling back to the second.
  cv::gpu::GpuSources sources() const { return {drm(), {root_ / "missing.ids", root_ / "pci.ids"}}; }

  void add(int number, const Card& card) {
    auto name = "card" + std::to_string(number);
    fs::path target;
    if (card.pci.empty()) {
      target = root_ / "devices" / "platform" / ("simple-framebuffer." + std::to_string(number));
      fs::create_directories(target);
    } else {
      target = root_ / "devices" / "pci0000:00" / card.pci;
      fs::create_directories(target);
      write(target / "vendor", hex(card.vendor));
      write(target / "device", hex(card.device));
      if (card.boot_vga) write(target / "boot_vga", "1\n");
      else write(target / "boot_vga", "0\n");
      // Linux numbers render nodes from 128, so card1 gets renderD129. It links to the same device
      // as the card and must not count as another adapter.
      fs::create_directories(drm() / ("renderD" + std::to_string(128 + number)));
      fs::create_directory_symlink(target, drm() / ("renderD" + std::to_string(128 + number)) / "device");
    }
    fs::create_directories(drm() / name);
    fs::create_directory_symlink(target, drm() / name / "device");
    // A connector entry such as card0-eDP-1 also starts with "card", so a scan that goes by the
    // prefix alone would take it for one.
    fs::create_directories(drm() / (name + "-eDP-1"));
  }

  static void write(const fs::path& path, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // anything reads it. The parent folder must already exist.
    std::ofstream(path, std::ios::binary) << text;
  }

 private:
  static std::string hex(std::uint16_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04x\n", value);
    return text;
  }
  fs::path root_;
};

const Card kIntel{"0000:00:02.0", 0x8086, 0x9a49, true};
const Card kNvidia{"0000:01:00.0", 0x10de, 0x1f9d, false};
const Card kAmdIntegrated{"0000:06:00.0", 0x1002, 0x1638, true};
const Card kAmdDiscrete{"0000:03:00.0", 0x1002, 0x73df, false};
const Card kFramebuffer{"", 0, 0, false};

class Gpu : public ::testing::Test {
 protected:
  void SetUp() override { cv::reset_paths_for_tests(); }
  // The env member is built before SetUp and destroyed after TearDown, so both resets run while it
  // exists.
  void TearDown() override { cv::reset_paths_for_tests(); }

  cv::test::TempEnv env;
  // Declared after env because its root comes from there, and members are built in order of
  // declaration.
  FakeSysfs sysfs{env.root() / "sys"};
};

// Finds nothing for any name, so variables set on the machine running the tests can't change a
// result.
cv::gpu::EnvLookup no_variables() {
  return [](const std::string&) { return std::optional<std::string>(); };
}

// The card that drives the display is the saving one, or the first card if none does, and the
// other is the fast one. An NVIDIA fast card brings two variables, an AMD one DRI_PRIME. With
// fewer than two adapters there is no choice and nothing is set. In the last case card2 comes
// before card10; sorted as text, card10 would be first and NVIDIA would become the saving card.
TEST_F(Gpu, ChoiceAndEnvironmentPerMachine) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, Card>> cards;
    cv::gpu::GpuList expected;
    std::vector<EnvVar> environment;
  } cases[] = {
      {"no cards", {}, {}, {}},
      {"one adapter", {{0, kIntel}}, {}, {}},
      {"one adapter beside a firmware framebuffer", {{0, kFramebuffer}, {1, kIntel}}, {}, {}},
      {"integrated Intel and NVIDIA",
       {{0, kIntel}, {1, kNvidia}},
       {kGtx, kIris},
       {{"__NV_PRIME_RENDER_OFFLOAD", "1"}, {"__GLX_VENDOR_LIBRARY_NAME", "nvidia"}}},
      {"integrated and discrete AMD, discrete card listed first",
       {{0, kAmdDiscrete}, {1, kAmdIntegrated}},
       {kNavi, kVega},
       {{"DRI_PRIME", "1"}}},
      {"no card drives the display: the first card is the saving one",
       {{0, {kAmdIntegrated.pci, 0x1002, 0x1638, false}}, {1, kAmdDiscrete}},
       {kNavi, kVega},
       {{"DRI_PRIME", "1"}}},
      {"card numbers sort as numbers",
       {{10, kNvidia}, {2, {kIntel.pci, 0x8086, 0x9a49, false}}},
       {kGtx, kIris},
       {{"__NV_PRIME_RENDER_OFFLOAD", "1"}, {"__GLX_VENDOR_LIBRARY_NAME", "nvidia"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a tree of its own, named after it, so cards from one case don't show up in
    // the next.
    FakeSysfs tree(env.root() / c.what);
    for (const auto& [number, card] : c.cards) tree.add(number, card);

    auto list = cv::gpu::gpu_list(tree.sources());
    EXPECT_EQ(list.fast, c.expected.fast);
    EXPECT_EQ(list.saving, c.expected.saving);
    auto added = cv::gpu::apply_gpu_preference(true, "/opt/java/bin/java", tree.sources(),
                                               no_variables());
    EXPECT_EQ(added, c.environment);
    // The record is written only when variables were added. Removing it afterwards lets the next
    // case start without one, and removing a missing file is no error.
    EXPECT_EQ(fs::exists(cv::gpu::gpu_preferences_path()), !c.environment.empty());
    fs::remove(cv::gpu::gpu_preferences_path());
  }
}

TEST_F(Gpu, TwoCardsOfOneDeviceAreOneAdapter) {
  sysfs.add(0, kIntel);
  fs::create_directories(sysfs.drm() / "card1");
  // Links to card0's device link, so both cards resolve to one PCI folder. They count once, and a
  // single adapter leaves nothing to choose between.
  fs::create_directory_symlink(sysfs.drm() / "card0" / "device", sysfs.drm() / "card1" / "device");
  EXPECT_EQ(cv::gpu::list_adapters(sysfs.sources()).size(), 1u);
  EXPECT_FALSE(cv::gpu::find_gpus(sysfs.sources()));
}

TEST_F(Gpu, AdapterNames) {
  auto database = env.root() / "sys" / "pci.ids";
  auto padded = env.root() / "padded.ids";
  // The zero characters are added as a counted string because a literal would end at the first of
  // them.
  FakeSysfs::write(padded, std::string("10de  NVIDIA Corporation\n\t2520  GA106M [GeForce RTX 3060]  ") +
                               std::string(3, '\0') + "\n");
  // In the database a vendor starts its line, a device has one tab and a subsystem two, so 1028
  // below 9a49 is not a device. Devices belong to the vendor above them: 1638 is AMD's and stays
  // unnamed under NVIDIA. An unlisted device shows its number in hex after the vendor's name, and
  // with no database a short vendor name and both ids are used.
  struct Case {
    const char* what;
    std::uint16_t vendor, device;
    std::vector<fs::path> databases;
    const char* expected;
  } cases[] = {
      {"listed device", 0x8086, 0x9a49, {database}, kIris},
      {"a subsystem line is not a device", 0x8086, 0x1028, {database}, "Intel Corporation Device 1028"},
      {"vendor only", 0x10de, 0x2484, {database}, "NVIDIA Corporation Device 2484"},
      {"device of another vendor", 0x10de, 0x1638, {database}, "NVIDIA Corporation Device 1638"},
      {"class section is not a vendor", 0x0003, 0x0000, {database}, "Graphics adapter [0003:0000]"},
      {"first database missing", 0x10de, 0x1f9d, {env.root() / "none.ids", database}, kGtx},
      {"no database", 0x10de, 0x1f9d, {}, "NVIDIA graphics [10de:1f9d]"},
      {"no database, AMD", 0x1002, 0x73df, {env.root() / "none.ids"}, "AMD graphics [1002:73df]"},
      {"padded with spaces and zero characters", 0x10de, 0x2520, {padded},
       "NVIDIA Corporation GA106M [GeForce RTX 3060]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(cv::gpu::adapter_name(c.vendor, c.device, c.databases), c.expected);
  }
}

TEST_F(Gpu, SysfsValuesPaddedWithZerosAndSpaces) {
  sysfs.add(0, kIntel);
  sysfs.add(1, kNvidia);
  auto nvidia = env.root() / "sys" / "devices" / "pci0000:00" / kNvidia.pci;
  // Replaces the file add wrote with the same number padded on both sides, which must still read
  // as 0x10de.
  FakeSysfs::write(nvidia / "vendor", std::string(" 0x10de \n") + std::string(2, '\0'));
  auto adapters = cv::gpu::list_adapters(sysfs.sources());
  ASSERT_EQ(adapters.size(), 2u);
  EXPECT_EQ(adapters[1].vendor, 0x10de);
  // The length is given because the text starts with a zero, where a plain literal would end. The
  // 11 is the ten characters written and the literal's own closing zero.
  EXPECT_EQ(cv::gpu::trim_name(std::string("\0 \tname \0\0", 11)), "name");
}

TEST_F(Gpu, FastPreferenceIsRememberedOncePerJava) {
  sysfs.add(0, kIntel);
  sysfs.add(1, kNvidia);
  auto path = cv::gpu::gpu_preferences_path();

  EXPECT_FALSE(cv::gpu::apply_gpu_preference(true, "/a/bin/java", sysfs.sources(), no_variables()).empty());
  EXPECT_EQ(cv::read_json_file(path), cv::json::parse(R"(["/a/bin/java"])"));
  std::ifstream in(path);
  std::string first((std::istreambuf_iterator<char>(in)), {});
  // Pins the file's exact text: two blanks of indentation and no line break at the end.
  EXPECT_EQ(first, "[\n  \"/a/bin/java\"\n]");

  // A second launch of the same Java adds the variables again and leaves the file alone.
  auto before = fs::last_write_time(path);
  EXPECT_FALSE(cv::gpu::apply_gpu_preference(true, "/a/bin/java", sysfs.sources(), no_variables()).empty());
  // An unchanged time shows the file wasn't rewritten for a Java it already lists.
  EXPECT_EQ(fs::last_write_time(path), before);

  cv::gpu::apply_gpu_preference(true, "/b/bin/java", sysfs.sources(), no_variables());
  // Another Java is appended after the first, not put in its place.
  EXPECT_EQ(cv::read_json_file(path), cv::json::parse(R"(["/a/bin/java", "/b/bin/java"])"));
}

TEST_F(Gpu, PlayersOwnOffloadVariableIsLeftAlone) {
  sysfs.add(0, kIntel);
  sysfs.add(1, kNvidia);
  for (const char* name : {"DRI_PRIME", "__NV_PRIME_RENDER_OFFLOAD", "__GLX_VENDOR_LIBRARY_NAME"}) {
    SCOPED_TRACE(name);
    // Even "0" counts as the player's choice: it is the variable being set that matters, not its
    // value. Any one of the three is enough to add nothing and write no record.
    std::map<std::string, std::string> player{{name, "0"}};
    auto lookup = [&](const std::string& key) -> std::optional<std::string> {
      auto it = player.find(key);
      if (it == player.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(cv::gpu::read_gpu_preference(lookup), name);
    EXPECT_TRUE(cv::gpu::apply_gpu_preference(true, "/a/bin/java", sysfs.sources(), lookup).empty());
    EXPECT_FALSE(fs::exists(cv::gpu::gpu_preferences_path()));
  }
}

TEST_F(Gpu, SwitchedOffDropsTheRecord) {
  sysfs.add(0, kIntel);
  sysfs.add(1, kNvidia);
  auto path = cv::gpu::gpu_preferences_path();
  ASSERT_TRUE(cv::write_json_file(path, cv::ordered_json::parse(R"(["/a/bin/java"])")));
  EXPECT_TRUE(cv::gpu::apply_gpu_preference(false, "/a/bin/java", sysfs.sources(), no_variables()).empty());
  // The file itself goes, rather than staying behind as an empty list.
  EXPECT_FALSE(fs::exists(path));
  // Off again with nothing remembered: nothing to do.
  EXPECT_TRUE(cv::gpu::apply_gpu_preference(false, "/a/bin/java", sysfs.sources(), no_variables()).empty());
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(Gpu, UnusableRecordReadsAsEmpty) {
  sysfs.add(0, kIntel);
  sysfs.add(1, kNvidia);
  auto path = cv::gpu::gpu_preferences_path();
  // An object, a list with a number in it, and text that isn't JSON. The list is dropped whole, so
  // the good path beside the 3 is not kept and only the new Java is recorded.
  for (const char* text : {"{\"a\": 1}", "[\"/a/bin/java\", 3]", "not json"}) {
    SCOPED_TRACE(text);
    // Writing a file doesn't make its folder, and nothing in this test has made it yet on the
    // first round.
    fs::create_directories(path.parent_path());
    FakeSysfs::write(path, text);
    cv::gpu::apply_gpu_preference(true, "/b/bin/java", sysfs.sources(), no_variables());
    EXPECT_EQ(cv::read_json_file(path), cv::json::parse(R"(["/b/bin/java"])"));
  }
}

}  // namespace
