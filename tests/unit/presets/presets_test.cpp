// Look presets on this PC: the names, the limit, which skins are kept, the
// list file as the client mod reads it, and which files a delete may remove.
#include <gtest/gtest.h>

#include "fakes/skin_pictures.hpp"
#include "base/digest.hpp"
#include "base/paths.hpp"
#include "presets/commands.hpp"
#include "presets/presets.hpp"
#include "support/files.hpp"
#include "support/temp_env.hpp"

namespace cv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Uses the exact prefix that preset_skin looks for, so the PNG bytes can be checked unchanged
// after a save.
std::string data_url(const std::string& png) {
  return "data:image/png;base64," + encode_base64(as_bytes(png));
}

// The raw text, for checks that a file was left untouched or written in an exact form, which a
// parsed list would not show.
std::string list_file() { return test::read_file(presets::presets_path()); }

// A preset object as the file holds one.
json stored(const std::string& id, const std::string& skin = "") {
  // Built by hand so that a test can store ids and skin paths that preset_save would not produce.
  return {{"id", id},       {"name", "N " + id}, {"variant", "classic"}, {"skin", skin},
          {"cape", nullptr}, {"wings", nullptr}, {"head", nullptr},     {"created", 1}};
}

// Replaces the whole list without going through preset_save, so neither the limit nor the skin
// check applies.
void write_list(const json& list) { test::write_file(presets::presets_path(), list.dump(2)); }

class Presets : public ::testing::Test {
 protected:
  // The body runs after env has been constructed, so the paths are reset with the temporary
  // environment already in place.
  Presets() { reset_paths_for_tests(); }
  test::TempEnv env;
};

// Controls and outer blanks go first and the cut to 32 comes last, without a second trim: 31 x's
// and " tail" end in a space. An argument with nothing left is numbered one past the count, so 3
// presets give "Preset 4".
TEST(PresetName, TrimmedWithoutControlsCutToThirtyTwoCharacters) {
  const std::string e = "\xC3\xA9";  // two bytes, one character
  std::string forty_e;
  // Makes 80 bytes for 40 characters. The expected 64 bytes are 32 characters; a cut counted in
  // bytes would keep only 16.
  for (int i = 0; i < 40; ++i) forty_e += e;
  struct Case {
    std::string argument;
    std::size_t count;
    std::string name;
  } cases[] = {
      {"   ", 3, "Preset 4"},
      {"\t\x01\x7f", 0, "Preset 1"},
      {"\xC2\x85\xC2\x90", 0, "Preset 1"},  // NEL and a C1 control
      {"  Night  ", 0, "Night"},
      {"a\tb", 0, "ab"},
      {std::string(40, 'x'), 0, std::string(32, 'x')},
      {forty_e, 0, forty_e.substr(0, 64)},
      {std::string(31, 'x') + " tail", 0, std::string(31, 'x') + " "},
      {"a\x01" + std::string(32, 'b'), 0, "a" + std::string(31, 'b')},
  };
  for (const auto& c : cases)
    EXPECT_EQ(presets::preset_name(c.argument, c.count), c.name) << c.argument;
}

// The prefix is judged first. Without it the argument is no error and simply gives no skin; with
// it, undecodable base64 and a wrong size or format each have a message of their own.
TEST(PresetSkin, OnlyAPngDataUrlOfSkinSizeIsKept) {
  // Holds the bytes of a valid PNG, so only the prefix can be what turns it away.
  const std::string jpeg = "data:image/jpeg;base64," + encode_base64(as_bytes(test::png_picture(64, 64)));
  // In a PNG the width and height end at byte 24 (8 of signature, then 4 each for length, type,
  // width and height). The size could be read from this piece, and it is refused all the same.
  const std::string exact24 = test::png_picture(64, 64).substr(0, 24);
  struct Case {
    const char* what;
    std::string argument;
    std::string outcome;  // "kept", "none" or the refusal
  } cases[] = {
      {"64 by 64", data_url(test::png_picture(64, 64)), "kept"},
      {"64 by 32", data_url(test::png_picture(64, 32)), "kept"},
      {"with line breaks in the base64", "data:image/png;base64,\n" +
                                             encode_base64(as_bytes(test::png_picture(64, 64))),
       "kept"},
      {"128 by 128", data_url(test::png_picture(128, 128)), "A skin is a 64 by 64 PNG."},
      {"64 by 48", data_url(test::png_picture(64, 48)), "A skin is a 64 by 64 PNG."},
      {"24 bytes", data_url(exact24), "A skin is a 64 by 64 PNG."},
      {"nothing after the prefix", "data:image/png;base64,", "A skin is a 64 by 64 PNG."},
      {"not base64", "data:image/png;base64,iVBO*", "That skin couldn't be read."},
      {"not a PNG", data_url("GIF89a" + std::string(40, '\0')), "A skin is a 64 by 64 PNG."},
      {"a plain address", "https://textures.example/skin.png", "none"},
      {"a JPEG data URL", jpeg, "none"},
      {"the prefix in capitals", "DATA:image/png;base64,AAAA", "none"},
      {"empty", "", "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = presets::preset_skin(c.argument);
    // The result has two layers: an error outside, and inside a value that may be absent. The
    // outer one must be tested first, as *got is not valid on an error.
    std::string outcome = !got ? got.error().message : *got ? "kept" : "none";
    EXPECT_EQ(outcome, c.outcome);
  }
}

// A save gives back the stored entry plus a "picture" data URL. The test follows one preset
// through the picture file, the list file and the later listing, which must all agree.
TEST_F(Presets, ASaveKeepsTheSkinAndTheLookAsTheModReadsThem) {
  const std::string png = test::png_picture(64, 64, 7);
  auto view = presets::preset_save("  Night  ", data_url(png), "slim",
                                   {.cape = "aurora", .head = "crown"});
  ASSERT_TRUE(view) << view.error().message;
  const std::string id = (*view)["id"];
  ASSERT_TRUE(id.starts_with("p"));
  // The search starts at position 1, behind the "p", so everything after it must be a digit.
  EXPECT_EQ(id.find_first_not_of("0123456789", 1), std::string::npos);
  EXPECT_EQ(test::read_file(shared_dir() / "preset-skins" / (id + ".png")), png);

  // Ordered, because the file is compared as text below and the order of the keys counts. The
  // creation time is copied from the view, as it cannot be known in advance.
  ordered_json file = ordered_json::array({{{"id", id},
                                            {"name", "Night"},
                                            {"variant", "slim"},
                                            {"skin", "preset-skins/" + id + ".png"},
                                            {"cape", "aurora"},
                                            {"wings", nullptr},
                                            {"head", "crown"},
                                            {"created", (*view)["created"]}}});
  // Only a lower bound, enough to rule out 0 or a small counter.
  EXPECT_GT((*view)["created"].get<std::uint64_t>(), 1'600'000'000u);
  EXPECT_EQ(list_file(), to_pretty(file));
  ordered_json expected_view = file[0];
  expected_view["picture"] = data_url(png);
  EXPECT_EQ(*view, expected_view);
  // The listing is built from the files, so it shows that what was written reads back as what the
  // save returned.
  EXPECT_EQ(presets::presets_list().value(), ordered_json::array({expected_view}));
}

// Only the exact text "slim" is kept; anything else, "Slim" included, is stored as classic. A web
// address as skin is not an error, it just leaves the preset without one.
TEST_F(Presets, VariantAndSkinlessSaves) {
  struct Case {
    std::string variant;
    std::string stored;
  } cases[] = {{"slim", "slim"}, {"Slim", "classic"}, {"classic", "classic"}, {"", "classic"}};
  // The saves add up in one list, which is why the empty names come out as "Preset 1" to "Preset
  // 4" below.
  for (const auto& c : cases) {
    auto view = presets::preset_save("", "https://example.net/skin.png", c.variant, {});
    ASSERT_TRUE(view) << view.error().message;
    EXPECT_EQ((*view)["variant"], c.stored) << c.variant;
    EXPECT_EQ((*view)["skin"], "");
    EXPECT_EQ((*view)["picture"], "");
  }
  auto list = presets::read_presets();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].name, "Preset 1");
  EXPECT_EQ(list[3].name, "Preset 4");
  // The picture folder is made only once there is a picture to store.
  EXPECT_FALSE(fs::exists(shared_dir() / "preset-skins"));
}

TEST_F(Presets, AFullListRefusesBeforeLookingAtTheSkin) {
  json list = json::array();
  for (int i = 0; i < 24; ++i) list.push_back(stored("p" + std::to_string(i)));
  write_list(list);
  const std::string before = list_file();
  // The skin here is broken base64 and would be refused with another message, so the message about
  // 24 presets proves that the limit is checked first.
  auto refused = presets::preset_save("One more", "data:image/png;base64,%%%", "slim", {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "You have 24 presets. Delete one to make room.");
  EXPECT_EQ(list_file(), before);
  // With 23 entries left there is room for exactly one more.
  list.erase(list.begin());
  write_list(list);
  EXPECT_TRUE(presets::preset_save("One more", "", "slim", {}));
}

// A name that is a number makes the whole list unreadable. Reading alone reports an empty list and
// no error; the old bytes are set aside when a save is about to replace them.
TEST_F(Presets, ADamagedListIsKeptAsideBeforeANewOneIsWritten) {
  test::write_file(presets::presets_path(), "[{\"id\": \"p1\", \"name\": 5}]");
  EXPECT_EQ(presets::presets_list().value(), ordered_json::array());
  ASSERT_TRUE(presets::preset_save("New", "", "classic", {}));
  EXPECT_EQ(test::read_file(shared_dir() / "presets.json.unreadable"),
            "[{\"id\": \"p1\", \"name\": 5}]");
  ASSERT_EQ(presets::read_presets().size(), 1u);
  EXPECT_EQ(presets::read_presets()[0].name, "New");
  // A readable list stays where it is.
  ASSERT_TRUE(presets::preset_save("Second", "", "classic", {}));
  EXPECT_EQ(presets::read_presets().size(), 2u);
  EXPECT_FALSE(fs::exists(shared_dir() / "presets.json.unreadable.2"));
}

// One bad entry empties the whole result, there is no partial list. A missing key is fine, but a
// null name is not.
TEST_F(Presets, TheListReadsStrictly) {
  struct Case {
    const char* what;
    std::string file;
    std::size_t presets;
  } cases[] = {
      {"a key twice", R"([{"id":"p1","id":"p2"}])", 0},
      {"a name that is null", R"([{"id":"p1","name":null}])", 0},
      {"a negative created", R"([{"id":"p1","created":-1}])", 0},
      {"a fractional created", R"([{"id":"p1","created":1.5}])", 0},
      {"not objects", R"(["p1"])", 0},
      {"text after the array", R"([{"id":"p1"}] x)", 0},
      {"an object", R"({"id":"p1"})", 0},
      {"missing keys take defaults, others are ignored", R"([{"id":"p1","extra":true}])", 1},
  };
  for (const auto& c : cases) {
    test::write_file(presets::presets_path(), c.file);
    EXPECT_EQ(presets::read_presets().size(), c.presets) << c.what;
  }
  // Reads the file left by the last case, so the entry with missing keys has to stay at the end of
  // the table.
  auto list = presets::presets_list().value();
  EXPECT_EQ(list, ordered_json::parse(
                      R"([{"id":"p1","name":"","variant":"","skin":"","cape":null,"wings":null,)"
                      R"("head":null,"created":0,"picture":""}])"));
}

// An entry whose picture cannot be used stays in the list with an empty "picture". The second path
// leads to the same valid file as the first and is still refused for its "..", the third is
// absolute.
TEST_F(Presets, PicturesAreReadOnlyFromTheSharedFolderAndOnlyPngs) {
  const std::string png = test::png_picture(64, 64);
  test::write_file(shared_dir() / "preset-skins" / "a.png", png);
  test::write_file(shared_dir() / "preset-skins" / "text.png", "not a png");
  test::write_file(env.home() / "outside.png", png);
  write_list(json::array({stored("p1", "preset-skins/a.png"), stored("p2", "preset-skins/../preset-skins/a.png"),
                          stored("p3", (env.home() / "outside.png").string()),
                          stored("p4", "preset-skins/text.png"), stored("p5", "preset-skins/gone.png")}));
  std::vector<std::string> pictures;
  // Kept in a variable, since looping straight over presets_list().value() would use a destroyed
  // temporary before C++23.
  auto views = presets::presets_list().value();
  for (const auto& view : views)
    pictures.push_back(view["picture"].get<std::string>());
  EXPECT_EQ(pictures, (std::vector<std::string>{data_url(png), "", "", "", ""}));
}

TEST_F(Presets, ADeleteRemovesOnlyThePresetsOwnPicture) {
  const std::string png = test::png_picture(64, 64);
  auto made = presets::preset_save("Mine", data_url(png), "slim", {});
  ASSERT_TRUE(made);
  const std::string id = (*made)["id"];
  test::write_file(shared_dir() / "service.json", "for the mod");
  test::write_file(shared_dir() / "preset-skins" / "other.png", png);
  // Extends the list just saved instead of replacing it, so that the real preset is still there to
  // be deleted at the end.
  json list = json::parse(list_file());
  list.push_back(stored("p-dots", "preset-skins/../service.json"));
  list.push_back(stored("p-foreign", "service.json"));
  list.push_back(stored("p-other", "preset-skins/other.png"));
  // This skin path is just what the entry's id yields, "preset-skins/" plus "../service" plus
  // ".png", so it fits the naming of a saved picture while leading out of the folder.
  list.push_back(stored("../service", "preset-skins/../service.png"));
  write_list(list);

  for (const char* foreign : {"p-dots", "p-foreign", "p-other", "../service"})
    ASSERT_TRUE(presets::preset_delete(foreign)) << foreign;
  EXPECT_EQ(test::read_file(shared_dir() / "service.json"), "for the mod");
  EXPECT_TRUE(fs::exists(shared_dir() / "preset-skins" / "other.png"));
  // The four entries are gone from the list although their files were left alone.
  EXPECT_EQ(presets::read_presets().size(), 1u);

  const std::string before = list_file();
  // Deleting an unknown id counts as success and leaves the list text as it was.
  EXPECT_TRUE(presets::preset_delete("p-unknown"));
  EXPECT_EQ(list_file(), before);

  ASSERT_TRUE(presets::preset_delete(id));
  EXPECT_FALSE(fs::exists(shared_dir() / "preset-skins" / (id + ".png")));
  // The last delete leaves an empty array and not a missing file.
  EXPECT_EQ(list_file(), "[]");
}

// Here the damaged text stays in place under its own name, in contrast to a save, which sets it
// aside.
TEST_F(Presets, ADeleteOfAnUnreadableListWritesNothing) {
  test::write_file(presets::presets_path(), "{");
  EXPECT_TRUE(presets::preset_delete("p1"));
  EXPECT_EQ(list_file(), "{");
}

}  // namespace
}  // namespace cv
