// The skin library: which files are skins, the safe names, the order of the
// listing, storing without duplicates and deleting.
#include "skins_fixture.hpp"

#include <sys/stat.h>

#include "platform/trash.hpp"
#include "support/hang_guard.hpp"

namespace cv::test {
namespace {

using Shape = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Gives exactly the first size bytes of a picture with the given dimensions. The picture is first
// made at least 25 bytes long, with zeros if need be, and then cut, so a size of 24 yields a
// header that is one byte short.
std::string with_header(std::uint32_t width, std::uint32_t height, std::size_t size = 25) {
  std::string png = png_picture(width, height);
  png.resize(std::max<std::size_t>(size, 25));
  return png.substr(0, size);
}

// The decision rests on the signature, the length and the two dimensions. 25 bytes of header are
// enough without any pixel data, so passing doesn't mean the picture can be decoded.
TEST(SkinTest, AcceptsOnlySixtyFourWideSkinsOfTheTwoHeights) {
  std::string not_png = skin_png();
  // Spoils one byte of the PNG signature and leaves the dimensions right, so only the signature
  // check can refuse it.
  not_png[1] = 'Q';
  struct Case {
    const char* what;
    std::string bytes;
    bool skin;
  } cases[] = {
      {"64 by 64", skin_png(), true},
      {"64 by 32", png_picture(64, 32), true},
      {"header only, 25 bytes", with_header(64, 64, 25), true},
      {"24 bytes", with_header(64, 64, 24), false},
      {"128 by 128", png_picture(128, 128), false},
      {"64 by 128", png_picture(64, 128), false},
      {"32 by 64", png_picture(32, 64), false},
      {"64 by 0", with_header(64, 0), false},
      {"not a PNG signature", not_png, false},
      {"empty", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(skins::is_skin_png(c.bytes), c.skin) << c.what;
}

// Characters outside the allowed set turn into "_", outer spaces are trimmed, a name with nothing
// left becomes "Skin", and the result is cut to 48. Slashes, colons and dots are all replaced, so
// "a/b\\c:.." becomes "a_b_c___" and can't lead to another folder. In the last row 47 letters, two
// spaces and "b" make 50 characters; the cut at 48 keeps one space.
TEST(SkinFileNameTest, KeepsLettersDigitsDashesAndSpaces) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Steve", "Steve"},
      {"Cool Skin (1)!", "Cool Skin _1__"},
      {"  padded  ", "padded"},
      {"", "Skin"},
      {"   ", "Skin"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf_ _"},  // one "_" per character, not per byte
      {"a/b\\c:..", "a_b_c___"},
      {".hidden", "_hidden"},
      {"dash-and_under", "dash-and_under"},
      {std::string(60, 'x'), std::string(48, 'x')},
      // The cut comes after trimming, so a cut name may end in a space.
      {std::string(47, 'a') + "  b", std::string(47, 'a') + " "},
  };
  for (const auto& c : cases) EXPECT_EQ(skins::skin_file_name(c.in), c.out) << c.in;
}

// Listing only reads: it must not create the folder it looks for.
TEST_F(SkinsTest, NoSkinsFolderIsAnEmptyLibrary) {
  EXPECT_TRUE(skins::list_skin_packs().empty());
  EXPECT_FALSE(std::filesystem::exists(skins()));
}

// What counts as a skin is decided by content, so skin.txt is listed and big.png is not. A pack
// without any skin is still listed, with nothing in it.
TEST_F(SkinsTest, ListsSkinsByContentWithNamesAndSortedPacks) {
  for (const char* pack : {"zeta", "My skins", "alpha", "Beta", "my skins"})
    write_bytes(skins() / pack / "one.png", skin_png());
  // A name loses every ".png" at its end, so this one is shown as "Steve" and the file called just
  // ".png" as an empty name. Only the lower-case ending is dropped; "Alex.PNG" keeps its own.
  write_bytes(skins() / "alpha" / "Steve.png.png", skin_png(1));
  write_bytes(skins() / "alpha" / "Alex.PNG", skin_png(2));
  write_bytes(skins() / "alpha" / "skin.txt", png_picture(64, 32));
  write_bytes(skins() / "alpha" / "notes.txt", "hello");
  write_bytes(skins() / "alpha" / "big.png", png_picture(128, 128));
  write_bytes(skins() / "alpha" / ".png", skin_png(3));
  std::filesystem::create_directories(skins() / "alpha" / "folder.png");
  write_bytes(skins() / "only junk" / "big.png", png_picture(128, 128));
  write_bytes(skins() / "loose.png", skin_png());  // a file beside the packs is no pack

  auto packs = skins::list_skin_packs();
  // "My skins" leads, and the rest follow without regard to case, so "Beta" sits between "alpha"
  // and "my skins". Files are sorted the same way: by plain bytes "Steve.png.png" would come
  // before "one.png".
  Shape want = {{"My skins", {"one.png"}},
                {"alpha", {".png", "Alex.PNG", "one.png", "skin.txt", "Steve.png.png"}},
                {"Beta", {"one.png"}},
                {"my skins", {"one.png"}},
                {"only junk", {}},
                {"zeta", {"one.png"}}};
  EXPECT_EQ(shape(packs), want);

  const auto& alpha = packs[1].skins;
  std::vector<std::string> names;
  for (const auto& s : alpha) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"", "Alex.PNG", "one", "skin.txt", "Steve"}));
  // A file in the library doesn't record which arm variant it is for, so the field stays empty.
  EXPECT_EQ(alpha[4].variant, "");
  EXPECT_EQ(alpha[4].data, skins::png_data_url(skin_png(1)));
  // "iVBORw0KGgo" is how the PNG signature begins in base64, so the link carries the file's own
  // bytes.
  EXPECT_TRUE(alpha[4].data.starts_with("data:image/png;base64,iVBORw0KGgo"));
}

// Works as a sorting rule, so a name must not come before itself, not even the favoured "My
// skins". Only that exact spelling is favoured; "my skins" takes its place by letter.
TEST_F(SkinsTest, PackOrderPutsMySkinsFirstThenLowerCaseBytes) {
  EXPECT_TRUE(skins::skin_pack_order("My skins", "a"));
  EXPECT_FALSE(skins::skin_pack_order("a", "My skins"));
  EXPECT_FALSE(skins::skin_pack_order("My skins", "My skins"));
  EXPECT_TRUE(skins::skin_pack_order("my skins", "zeta"));
  EXPECT_TRUE(skins::skin_pack_order("\xC3\x89t\xC3\xA9", "\xC3\xA9u"));  // Été before éu
  // By plain bytes "B" comes before "a"; compared in lower case it comes after.
  EXPECT_FALSE(skins::skin_pack_order("B", "a"));
}

// Each link leads to a real skin or to a folder with one, so following it would add to the list.
// Only own.png may appear.
TEST_F(SkinsTest, SymbolicLinksAndFifosAreNeitherPacksNorSkins) {
  write_bytes(env.root() / "outside" / "real.png", skin_png());
  std::filesystem::create_directories(skins() / "pack");
  std::filesystem::create_directory_symlink(env.root() / "outside", skins() / "linked pack");
  std::filesystem::create_symlink(env.root() / "outside" / "real.png", skins() / "pack" / "l.png");
  ASSERT_EQ(::mkfifo((skins() / "pack" / "fifo.png").c_str(), 0600), 0);
  write_bytes(skins() / "pack" / "own.png", skin_png());
  // Reading a FIFO without a writer never returns. The guard turns such a wait into a failed
  // check, so the test run doesn't hang.
  auto listed = finishes_within([] { return shape(skins::list_skin_packs()); });
  ASSERT_TRUE(listed) << "the listing waited on the FIFO";
  EXPECT_EQ(*listed, (Shape{{"pack", {"own.png"}}}));
}

// The five calls store three files: first takes the plain name, its repeat is dropped, second gets
// " 2", third gets " 3", and the last repeat of second is recognised although it sits under a
// numbered name. Sameness is judged by content.
TEST_F(SkinsTest, AddStoresUnderFreeNamesAndNeverTwice) {
  std::string first = skin_png(1), second = skin_png(2), third = png_picture(64, 32, 3);
  for (const auto& png : {first, first, second, third, second}) {
    auto got = skins::add_skin(body_of(png), "My skins", "Cool Skin (1)!");
    ASSERT_TRUE(got) << got.error().message;
  }
  const auto folder = skins() / "My skins";
  // The numbered names come first because a space sorts before a dot.
  EXPECT_EQ(files_in(folder), (std::vector<std::string>{"Cool Skin _1__ 2.png",
                                                        "Cool Skin _1__ 3.png",
                                                        "Cool Skin _1__.png"}));
  EXPECT_EQ(read_bytes(folder / "Cool Skin _1__.png"), first);
  EXPECT_EQ(read_bytes(folder / "Cool Skin _1__ 2.png"), second);
  EXPECT_EQ(read_bytes(folder / "Cool Skin _1__ 3.png"), third);
}

// An empty pack and an empty name both become "Skin". The folder "Skin.png" blocks that name, so
// the skin is stored as "Skin 2.png" and the folder is neither replaced nor listed as a skin.
TEST_F(SkinsTest, AddPassesOverAFolderOfTheSkinsName) {
  std::filesystem::create_directories(skins() / "Skin" / "Skin.png");
  auto got = skins::add_skin(body_of(skin_png()), "", "");
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(read_bytes(skins() / "Skin" / "Skin 2.png"), skin_png());
  EXPECT_EQ(shape(*got), (Shape{{"Skin", {"Skin 2.png"}}}));
}

// The picture is checked before anything touches the disk, so a refusal leaves no skins folder and
// no empty pack.
TEST_F(SkinsTest, AddRefusesANonSkinBeforeMakingAnyFolder) {
  for (const auto& png : {png_picture(128, 128), std::string("not a picture at all, no")}) {
    auto got = skins::add_skin(body_of(png), "My skins", "x");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "That isn't a 64 by 64 Minecraft skin.");
  }
  EXPECT_FALSE(std::filesystem::exists(skins()));
}

TEST_F(SkinsTest, AddReportsTheSystemTextWhenThePackCannotBeMade) {
  // With a file in its place the skins folder can't be created, which forces a real error from the
  // system.
  write_bytes(skins(), "a file where the folder should be");
  auto got = skins::add_skin(body_of(skin_png()), "My skins", "x");
  ASSERT_FALSE(got);
  // Only the fixed part is looked for, as the system's wording and number may differ between
  // platforms.
  EXPECT_NE(got.error().message.find("(os error "), std::string::npos) << got.error().message;
}

// The command's headers: missing, empty or non-text values count as empty.
TEST_F(SkinsTest, AddToLibraryThroughTheCommandReadsItsHeaders) {
  // Header names match in any case. "Café" isn't plain ASCII, so it counts as empty and the pack
  // becomes "Skin"; a tab is accepted as text and then cleaned to "_".
  struct Case {
    std::vector<app::CallHeader> headers;
    std::string file;
  } cases[] = {
      {{}, "Skin/Skin.png"},
      {{{"X-Pack", "Mine"}, {"x-name", "Hero"}}, "Mine/Hero.png"},
      {{{"x-pack", "Caf\xC3\xA9"}, {"x-name", "tab\there"}}, "Skin/tab_here.png"},
  };
  for (const auto& c : cases) {
    std::optional<app::Reply> reply;
    app::Call call{"add_to_library", body_of(skin_png()), c.headers,
              [&](app::Reply r) { reply = std::move(r); }};
    ASSERT_TRUE(app::dispatch_command(std::move(call)));
    // The callback has to have run before dispatch_command returned; nothing here waits for a
    // later reply.
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->kind, app::Reply::Kind::Json) << reply->body;
    EXPECT_TRUE(std::filesystem::exists(skins() / c.file)) << c.file;
  }
  std::optional<app::Reply> reply;
  // A JSON body in place of raw bytes stands for a call without a picture.
  ASSERT_TRUE(app::dispatch_command({"add_to_library", json::object(), {}, [&](app::Reply r) { reply = r; }}));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->kind, app::Reply::Kind::Error);
  EXPECT_EQ(reply->body, "No picture came through.");
}

// "Solo" goes with its last file. "Mixed" stays because readme.txt is still in it, even though it
// has no skins left to list.
TEST_F(SkinsTest, DeleteSkinRemovesTheFileAndAnEmptiedPack) {
  write_bytes(skins() / "Solo" / "a.png", skin_png());
  write_bytes(skins() / "Mixed" / "a.png", skin_png());
  write_bytes(skins() / "Mixed" / "readme.txt", "not a skin");

  auto got = skins::delete_library_skin("Solo", "a.png");
  ASSERT_TRUE(got);
  EXPECT_FALSE(std::filesystem::exists(skins() / "Solo"));
  got = skins::delete_library_skin("Mixed", "a.png");
  ASSERT_TRUE(got);
  EXPECT_EQ(shape(*got), (Shape{{"Mixed", {}}}));
  got = skins::delete_library_skin("Mixed", "gone.png");  // already gone: no failure
  ASSERT_TRUE(got);
  EXPECT_EQ(shape(*got), (Shape{{"Mixed", {}}}));
}

// The Windows forms, a backslash and a drive letter, are refused as well, whatever the platform.
// The loose a.png beside the pack is what "../a.png" would reach, so its survival is checked too.
TEST_F(SkinsTest, DeleteSkinRefusesUnsafeIdsAndDeletesNothing) {
  write_bytes(skins() / "Pack" / "a.png", skin_png());
  write_bytes(skins() / "a.png", "outside the pack");
  for (std::string id : {".hidden", "..", "..\\a.png", "C:a.png", "../a.png", ""}) {
    auto got = skins::delete_library_skin("Pack", id);
    ASSERT_FALSE(got) << id;
    EXPECT_EQ(got.error().message, "Refused the file name " + id + ".");
  }
  EXPECT_TRUE(std::filesystem::exists(skins() / "Pack" / "a.png"));
  EXPECT_TRUE(std::filesystem::exists(skins() / "a.png"));
}

// The call succeeds but removes nothing: only files are deleted, so a folder with a skin's name
// keeps its contents.
TEST_F(SkinsTest, DeleteSkinLeavesAFolderOfTheSameName) {
  std::filesystem::create_directories(skins() / "Pack" / "sub.png");
  write_bytes(skins() / "Pack" / "sub.png" / "inner.png", skin_png());
  ASSERT_TRUE(skins::delete_library_skin("Pack", "sub.png"));
  EXPECT_TRUE(std::filesystem::exists(skins() / "Pack" / "sub.png" / "inner.png"));
}

class TrashTest : public SkinsTest {
 protected:
  TrashTest() {
    // The members are initialised before the constructor's body runs, so code is already 0 when
    // the function is installed. It captures this and must not outlive the fixture.
    previous = platform::set_trash([this](const std::filesystem::path& p) {
      trashed.push_back(p);
      // A code other than 0 means refusal: the path is still recorded, but the folder stays on
      // disk.
      if (code != 0) return code;
      std::filesystem::remove_all(p);
      return 0;
    });
  }
  // Puts the earlier function back, or later calls would go through a pointer to a destroyed
  // fixture.
  ~TrashTest() override { platform::set_trash(previous); }
  platform::TrashFn previous;
  std::vector<std::filesystem::path> trashed;
  int code = 0;
};

// The name is cleaned by the same rule used for storing, so "Old (1)" finds the folder "Old _1_".
// Only that folder is handed over, and the list returned is already without it.
TEST_F(TrashTest, DeletePackTrashesTheCleanedFolderOnly) {
  write_bytes(skins() / "Old _1_" / "a.png", skin_png());
  write_bytes(skins() / "Keep" / "a.png", skin_png());
  auto got = skins::delete_skin_pack("Old (1)");
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(trashed, (std::vector<std::filesystem::path>{skins() / "Old _1_"}));
  EXPECT_EQ(shape(*got), (Shape{{"Keep", {"a.png"}}}));

  // A pack that isn't there counts as deleted, and the Trash isn't asked at all: the count stays
  // at 1.
  got = skins::delete_skin_pack("Never there");
  ASSERT_TRUE(got);
  EXPECT_EQ(trashed.size(), 1u);
}

TEST_F(TrashTest, DeletePackPassesOnTheTrashRefusal) {
  write_bytes(skins() / "Pack" / "a.png", skin_png());
  code = 5;
  auto got = skins::delete_skin_pack("Pack");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "Couldn't move it to the Trash (code 5).");
  EXPECT_TRUE(std::filesystem::exists(skins() / "Pack" / "a.png"));
}

}  // namespace
}  // namespace cv::test
