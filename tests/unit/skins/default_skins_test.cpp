// The game's default skins, from the newest installed client jar that holds any.
#include "skins/commands.hpp"
#include "skins_fixture.hpp"
#include "zip_bytes.hpp"

#include "skins/default_skins.hpp"

namespace cv::test {
namespace {

namespace fs = std::filesystem;

// The order matters: the tests expect steve at 0, makena at 5 and zuri at 8 within each model, and
// the picture seeds are handed out in this order.
const char* const kNames[] = {"steve", "alex", "ari",   "efe", "kai",
                              "makena", "noor", "sunny", "zuri"};

std::string picture_path(const std::string& model, const std::string& name) {
  return "assets/minecraft/textures/entity/player/" + model + "/" + name + ".png";
}

// Builds the entries of a client jar: one class file that is no picture, then nine pictures for
// each model given.
std::vector<RawEntry> all_pictures(std::vector<std::string> models = {"wide", "slim"}) {
  std::vector<RawEntry> entries{{"net/minecraft/client/Main.class", "code"}};
  // Written slim first: the answer's order comes from the table, not the jar.
  std::reverse(models.begin(), models.end());
  // The seed makes each picture different and runs on across models. With both models slim gets 1
  // to 9 and wide 10 to 18; with "wide" alone, wide gets 1 to 9.
  std::uint8_t seed = 0;
  for (const auto& model : models)
    for (const char* name : kNames) entries.push_back({picture_path(model, name), skin_png(++seed)});
  return entries;
}

class DefaultSkinsTest : public SkinsTest {
 protected:
  fs::path versions() const { return env.data() / "CorvaneLauncher" / "versions"; }
  // Installs versions/<id>/<id>.jar with a modification time of age seconds ago.
  void install(const std::string& id, const std::string& bytes, int age) {
    // The folder and the file carry the same id; a jar under another name doesn't count as
    // installed.
    fs::path jar = versions() / id / (id + ".jar");
    write_bytes(jar, bytes);
    // Set after writing, which would otherwise leave every jar with the current time and no clear
    // newest one.
    fs::last_write_time(jar, fs::file_time_type::clock::now() - std::chrono::seconds(age));
  }
  std::vector<skins::SkinEntry> answer() {
    auto got = skins::default_skins();
    // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a
    // function that returns one. A failure is recorded and an empty list handed back.
    EXPECT_TRUE(got);
    return got ? *got : std::vector<skins::SkinEntry>{};
  }
};

// Wide comes first, so its nine take places 0 to 8 and slim starts at 9. The id is the model and
// the file name, the shown name has a capital, and wide is reported as "classic".
TEST_F(DefaultSkinsTest, AllEighteenInTableOrderWithNamesAndVariants) {
  install("1.21.4", zip_bytes(all_pictures()), 10);
  auto skins = answer();
  ASSERT_EQ(skins.size(), 18u);
  EXPECT_EQ(skins.front().id, "wide/steve");
  EXPECT_EQ(skins.front().name, "Steve");
  EXPECT_EQ(skins.front().variant, "classic");
  EXPECT_EQ(skins[5].id, "wide/makena");
  EXPECT_EQ(skins[5].name, "Makena");
  EXPECT_EQ(skins[9].id, "slim/steve");
  EXPECT_EQ(skins[9].variant, "slim");
  EXPECT_EQ(skins.back().id, "slim/zuri");
  EXPECT_EQ(skins.back().name, "Zuri");
  // The slim pictures were written first (seeds 1 to 9), the wide ones after.
  EXPECT_EQ(skins.front().data, skins::png_data_url(skin_png(10)));
  EXPECT_EQ(skins.back().data, skins::png_data_url(skin_png(9)));
}

TEST_F(DefaultSkinsTest, AJarWithOnlyTheWidePicturesGivesNineClassic) {
  auto entries = all_pictures({"wide"});
  // The folder name differs only in its capital S. If case were ignored, this would be a tenth
  // skin with the slim variant.
  entries.push_back({"assets/minecraft/textures/entity/player/Slim/alex.png", skin_png()});
  install("1.19", zip_bytes(entries), 10);
  auto skins = answer();
  ASSERT_EQ(skins.size(), 9u);
  for (const auto& s : skins) EXPECT_EQ(s.variant, "classic") << s.id;
}

// From newest to oldest: a damaged jar, one without pictures, one with nine and one with eighteen.
// The first two are passed over without failing the call, and the different counts show which of
// the others was used.
TEST_F(DefaultSkinsTest, NewestJarWithPicturesWins) {
  install("old-with", zip_bytes(all_pictures({"wide"})), 300);
  install("older-with", zip_bytes(all_pictures()), 600);
  install("newer-without", zip_bytes({{"net/minecraft/client/Main.class", "code"}}), 100);
  install("newest-damaged", "PK\x03\x04 not really a jar", 1);
  EXPECT_EQ(answer().size(), 9u);  // old-with, not the older jar of eighteen
}

// Every setup here comes close to an installed jar but isn't one, and the answer is an empty list,
// not an error.
TEST_F(DefaultSkinsTest, NothingInstalledOrNoCandidateGivesNone) {
  EXPECT_TRUE(answer().empty());  // no versions folder at all
  write_bytes(versions() / "fabric-loader-1.21" / "fabric-loader-1.21.json", "{}");
  fs::create_directories(versions() / "X" / "X.jar");  // a folder is no jar
  write_bytes(versions() / "X" / "X.jar" / "inside.png", skin_png());
  // A good jar, but its name isn't that of its folder "Y".
  write_bytes(versions() / "Y" / "other.jar", zip_bytes(all_pictures()));
  write_bytes(env.root() / "elsewhere.jar", zip_bytes(all_pictures()));
  fs::create_directories(versions() / "Z");
  // The name fits and the target is a good jar, yet a symbolic link isn't accepted in place of a
  // file.
  fs::create_symlink(env.root() / "elsewhere.jar", versions() / "Z" / "Z.jar");
  EXPECT_TRUE(answer().empty());
}

}  // namespace
}  // namespace cv::test
