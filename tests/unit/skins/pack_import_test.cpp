// Importing a zip of skins as a pack: which entries become skins and under
// what names, archives that are no zip or hold no skin, and hostile archives
// refused without unpacking them.
#include "skins_fixture.hpp"
#include "zip_bytes.hpp"

#include "skins/files.hpp"
#include "skins/pack_import.hpp"

namespace cv::test {
namespace {

using Shape = std::vector<std::pair<std::string, std::vector<std::string>>>;
constexpr const char* kNoSkins = "No Minecraft skins (64 by 64 PNGs) in that file.";

// Packs the entries into a zip and imports it in one step. Most tests keep the default name, which
// is why they look in the folder "Pack".
Result<std::vector<skins::SkinPack>> import(const std::vector<RawEntry>& entries,
                                            std::string name = "Pack") {
  return skins::import_skin_zip(body_of(zip_bytes(entries)), name);
}

// The path inside the zip is dropped and only the file name kept, with its ending in any case. An
// entry needs both a ".png" ending and a skin's content: skin.jpg holds a good skin but is left
// out, although the library listing goes by content alone.
TEST_F(SkinsTest, ImportTakesEverySkinPngWhateverItsFolder) {
  auto got = import({
      {"Steve.PNG", skin_png(1)},
      {"assets/minecraft/textures/entity/player/wide/alex.png", png_picture(64, 32, 2), 0},
      {"skins/cool.png.png", skin_png(3)},
      {"skins/", ""},
      {"skins/.png", skin_png(4)},
      {"back\\slash.png", skin_png(5)},
      {"readme.txt", "hello"},
      {"notes.png", "not a picture"},
      {"huge.png", png_picture(128, 128)},
      {"skin.jpg", skin_png(6)},
  });
  ASSERT_TRUE(got) << got.error().message;
  // One ending is removed before the name is cleaned, so "cool.png.png" becomes "cool_png.png".
  // The entry ".png" has no name left and becomes "Skin.png". A backslash is a character to
  // replace here, not a folder separator.
  EXPECT_EQ(files_in(skins() / "Pack"), (std::vector<std::string>{
                                            "Skin.png", "Steve.png", "alex.png",
                                            "back_slash.png", "cool_png.png"}));
  EXPECT_EQ(read_bytes(skins() / "Pack" / "Steve.png"), skin_png(1));
  EXPECT_EQ(read_bytes(skins() / "Pack" / "alex.png"), png_picture(64, 32, 2));
  EXPECT_EQ(read_bytes(skins() / "Pack" / "cool_png.png"), skin_png(3));
  EXPECT_EQ(shape(*got).size(), 1u);
}

TEST_F(SkinsTest, ImportSkipsEntriesThatCannotBeReadAndKeepsTheRest) {
  // The true checksum with one bit flipped, so it can't match the data.
  auto bad_crc = crc32_of(skin_png(2)) ^ 1;
  // The number after the bytes is the zip compression method: 0 is stored, 8 deflate, 12 bzip2 and
  // 14 LZMA. Damage is tested both stored and deflated. One unreadable entry costs only itself,
  // and the two good ones at the end still come in.
  auto got = import({
      {"locked.png", skin_png(1), 0, true},
      {"damaged.png", skin_png(2), 0, false, bad_crc},
      {"damaged-deflate.png", skin_png(2), 8, false, bad_crc},
      {"bzip.png", skin_png(3), 12},
      {"lzma.png", skin_png(3), 14},
      {"plain.png", skin_png(4), 0},
      {"packed.png", skin_png(5), 8},
  });
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(files_in(skins() / "Pack"), (std::vector<std::string>{"packed.png", "plain.png"}));
}

// An archive can be a proper zip and still fail for want of skins. The pack folder must not be
// left behind empty.
TEST_F(SkinsTest, ImportWithoutSkinsFailsAndLeavesNoFolder) {
  struct Case {
    const char* what;
    std::vector<RawEntry> entries;
  } cases[] = {
      {"empty archive", {}},
      {"only a large picture", {{"big.png", png_picture(128, 128)}}},
      {"only a folder", {{"skins/", ""}}},
  };
  for (const auto& c : cases) {
    auto got = import(c.entries);
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error().message, kNoSkins) << c.what;
    EXPECT_FALSE(std::filesystem::exists(skins() / "Pack")) << c.what;
  }
}

// The clean-up after a failed import must not touch a pack that was there before.
TEST_F(SkinsTest, ImportWithoutSkinsKeepsAnExistingPack) {
  write_bytes(skins() / "Pack" / "old.png", skin_png());
  auto got = import({{"big.png", png_picture(128, 128)}});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, kNoSkins);
  EXPECT_EQ(files_in(skins() / "Pack"), (std::vector<std::string>{"old.png"}));
}

// Unlike add_skin, which looks for a free name, an import overwrites a file of the same name.
// Files the zip doesn't mention, such as b.png, are left alone.
TEST_F(SkinsTest, ImportIntoAnExistingPackAddsAndReplacesByName) {
  write_bytes(skins() / "Pack" / "a.png", skin_png(1));
  write_bytes(skins() / "Pack" / "b.png", skin_png(2));
  auto got = import({{"a.png", skin_png(3)}, {"c.png", skin_png(4)}});
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(files_in(skins() / "Pack"), (std::vector<std::string>{"a.png", "b.png", "c.png"}));
  EXPECT_EQ(read_bytes(skins() / "Pack" / "a.png"), skin_png(3));
}

TEST_F(SkinsTest, ImportRefusesWhatIsNoZip) {
  std::string zip = zip_bytes({{"a.png", skin_png()}});
  // The third body has only the signature of a first entry. The last is a good zip short of its
  // final 10 bytes, which cuts into the closing record that a reader needs to find the entries.
  for (const auto& body : {skin_png(), std::string(), std::string("PK\x03\x04 broken"),
                           zip.substr(0, zip.size() - 10)}) {
    auto got = skins::import_skin_zip(body_of(body), "Pack");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "That isn't a .zip file.");
  }
  EXPECT_FALSE(std::filesystem::exists(skins()));
}

// A missing header gives "Skin pack", while one that is present but empty is cleaned like any name
// and gives "Skin". A value that isn't plain ASCII counts as missing here, not as empty.
TEST_F(SkinsTest, ImportNamesThePackFromTheCleanedHeader) {
  struct Case {
    std::vector<app::CallHeader> headers;
    std::string folder;
  } cases[] = {
      {{}, "Skin pack"},
      {{{"x-name", ""}}, "Skin"},
      {{{"X-Name", "Summer (2024)"}}, "Summer _2024_"},
      {{{"x-name", "Caf\xC3\xA9"}}, "Skin pack"},
  };
  for (const auto& c : cases) {
    std::optional<app::Reply> reply;
    app::Call call{"import_skin_pack", body_of(zip_bytes({{"a.png", skin_png()}})), c.headers,
              [&](app::Reply r) { reply = std::move(r); }};
    ASSERT_TRUE(app::dispatch_command(std::move(call)));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->kind, app::Reply::Kind::Json) << reply->body;
    EXPECT_TRUE(std::filesystem::exists(skins() / c.folder / "a.png")) << c.folder;
  }
  std::optional<app::Reply> reply;
  // A JSON body carries no file, so the command answers with a sentence and never gets to the zip
  // check.
  ASSERT_TRUE(app::dispatch_command({"import_skin_pack", json::object(), {}, [&](app::Reply r) { reply = r; }}));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "No file came through.");
}

// A bomb declares or unpacks to far more than a skin; it is passed over
// unread and the skins beside it still come in.
TEST_F(SkinsTest, ImportPassesOverEntriesLargerThanASkinCanBe) {
  std::string large(2u << 20, '\0');
  // The first 33 bytes of a PNG are its signature and header chunk, so the dimensions are those of
  // a real skin and only the size, 2 MiB and 33 bytes, speaks against it.
  std::string header_of_huge = skin_png().substr(0, 33) + large;
  // The last number is the unpacked size the entry claims. The first claims nearly 4 GiB, so the
  // claim alone rules it out. The second claims 100 bytes but holds over 2 MiB, so the limit must
  // also hold while unpacking.
  auto got = import({
      {"declared-huge.png", skin_png(1), 8, false, std::nullopt, 0xFFFFFFF0u},
      {"unpacks-huge.png", header_of_huge, 8, false, std::nullopt, 100},
      {"stored-huge.png", header_of_huge, 0},
      {"fine.png", skin_png(2)},
  });
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(files_in(skins() / "Pack"), (std::vector<std::string>{"fine.png"}));
}

// A "skin" padded past the cap is no skin, wherever it comes from, and one
// pack unpacks at most its budget, so the listings that carry every skin stay small.
TEST_F(SkinsTest, OversizedSkinsAreRefusedAndAPackUnpacksAtMostItsBudget) {
  // Makes a valid header followed by zeros up to the given size, so size is the only thing that
  // varies.
  auto padded = [](std::size_t size) {
    std::string png = skin_png().substr(0, 33);
    png.resize(size, '\0');
    return png;
  };
  // The limit itself is allowed; one byte more is not.
  EXPECT_TRUE(skins::is_skin_png(padded(skins::kMaxSkinBytes)));
  EXPECT_FALSE(skins::is_skin_png(padded(skins::kMaxSkinBytes + 1)));

  auto added = skins::add_skin(body_of(padded(skins::kMaxSkinBytes + 1)), "My skins", "big");
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().message, "That isn't a 64 by 64 Minecraft skin.");

  // Four entries of 1 MiB each are all over the limit for one skin, so the archive counts as
  // having no skins.
  std::vector<RawEntry> mebibyte_skins;
  for (int i = 0; i < 4; ++i)
    mebibyte_skins.push_back({"m" + std::to_string(i) + ".png", padded(1u << 20)});
  auto refused = import(mebibyte_skins);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, kNoSkins);

  // 200 KiB is 204800 bytes and within the limit for one skin, so here only the total can stop an
  // entry. Sixty of them come to 12288000 bytes.
  constexpr std::size_t kEach = 200u << 10;
  std::vector<RawEntry> many;
  for (int i = 0; i < 60; ++i) many.push_back({"s" + std::to_string(i) + ".png", padded(kEach)});
  auto got = import(many);
  ASSERT_TRUE(got) << got.error().message;
  // The exact number isn't fixed. The import has to succeed with at least one skin, and what it
  // keeps must fit the budget.
  auto kept = files_in(skins() / "Pack").size();
  EXPECT_GE(kept, 1u);
  EXPECT_LE(kept * kEach, skins::kMaxPackUnpackedBytes);
}

TEST_F(SkinsTest, ImportRefusesAnArchiveOfTooManyEntries) {
  std::vector<RawEntry> entries;
  // With "<=" the loop alone makes one entry more than allowed. The good skin added after it shows
  // that the whole archive is refused, not trimmed to the limit, and that no folder is made first.
  for (std::uint64_t i = 0; i <= skins::kMaxPackEntries; ++i)
    entries.push_back({"e" + std::to_string(i) + ".txt", "", 0});
  entries.push_back({"fine.png", skin_png()});
  auto got = import(entries);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "That .zip file holds too many files for a skin pack.");
  EXPECT_FALSE(std::filesystem::exists(skins()));
}

TEST_F(SkinsTest, ImportReportsTheSystemTextWhenThePackCannotBeMade) {
  // A file blocks the skins folder, so the archive is fine and the failure comes from the disk.
  // The message must carry the system's text and not claim that the zip was bad.
  write_bytes(skins(), "a file where the folder should be");
  auto got = import({{"a.png", skin_png()}});
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().message.find("(os error "), std::string::npos) << got.error().message;
}

}  // namespace
}  // namespace cv::test
