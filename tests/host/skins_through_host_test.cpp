// The skin library's uploads over HTTP through the loopback test host, with
// the library on a disk that fills up: a failed upload or import leaves no
// new pack behind, and a pack that was there keeps what it held.
#include <gtest/gtest.h>

#include "fakes/skin_pictures.hpp"
#include "fakes/zip_maker.hpp"
#include "host_case.hpp"
#include "support/files.hpp"
#include "support/small_disk.hpp"

namespace cv {
namespace {

namespace fs = std::filesystem;

class SkinsThroughHost : public test::HostCase {
 protected:
  void SetUp() override {
    HostCase::SetUp();
    CV_NEED_MOUNT(disk);
  }
  fs::path skins() const { return env.data() / "CorvaneLauncher" / "skins"; }

  test::SmallDisk disk{env.data() / "CorvaneLauncher" / "skins", 256 << 10};
};

TEST_F(SkinsThroughHost, AFailedCommandOnAFullDiskLeavesNoNewPack) {
  const std::string first = test::png_picture(64, 64, 1), second = test::png_picture(64, 64, 2);
  ASSERT_EQ(test::post_bytes(port_, "add_to_library", first, {{"x-pack", "Old"}, {"x-name", "a"}})
                .first,
            200);
  ASSERT_TRUE(disk.fill());
  const std::string zip = test::zip_bytes({{"skins/b.png", second}});
  struct Case {
    const char* command;
    std::string bytes;
    httplib::Headers headers;
  } cases[] = {
      {"add_to_library", second, {{"x-pack", "New"}, {"x-name", "b"}}},
      {"add_to_library", second, {{"x-pack", "Old"}, {"x-name", "b"}}},
      {"import_skin_pack", zip, {{"x-name", "Imported"}}},
      {"import_skin_pack", zip, {{"x-name", "Old"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.headers.begin()->second);
    EXPECT_EQ(test::post_bytes(port_, c.command, c.bytes, c.headers),
              std::make_pair(400, json("No space left on device (os error 28)")));
  }
  EXPECT_EQ(test::tree(skins()), (std::set<std::string>{".filling", "Old/", "Old/a.png"}));
  auto [status, packs] = call("skin_packs");
  ASSERT_EQ(status, 200);
  ASSERT_EQ(packs.size(), 1u) << packs.dump();
  EXPECT_EQ(packs[0]["name"], "Old");
}

}  // namespace
}  // namespace cv
