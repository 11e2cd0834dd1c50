// The instance tools over HTTP through the loopback test host: data packs,
// mod sets, screenshots, storage and the file browser, each command posted as
// the page posts it, with the Trash and the opener recorded.
#include <gtest/gtest.h>
#include <httplib.h>

#include "host_case.hpp"
#include "base/paths.hpp"
#include "mc/instance.hpp"
#include "mc/running_games.hpp"
#include "support/desktop_fakes.hpp"
#include "support/files.hpp"

namespace cv {
namespace {

namespace fs = std::filesystem;

// Every test starts with a vanilla instance of its own. Files go straight to disk under `game`,
// commands go through the host, and the whole status and body pair is compared, so an added or
// changed field in an answer fails the test too.
class ToolsThroughHost : public test::HostCase {
 protected:
  // The base set-up comes first, then the instance. An empty id ends the set-up, and with it the
  // test, before the result of `game_dir` is dereferenced.
  void SetUp() override {
    HostCase::SetUp();
    id = create_instance({.name = "Tools", .version = "1.21.1", .loader = "vanilla",
                          .loader_version = ""});
    ASSERT_FALSE(id.empty());
    game = *mc::game_dir(id);
  }

  // Both helpers build the pair that `call` returns. A command with nothing to report answers 200
  // with JSON null, hence the default; a refusal is 400 with its sentence as a bare JSON string,
  // not an object.
  std::pair<int, json> ok(json value = nullptr) { return {200, std::move(value)}; }
  std::pair<int, json> refused(const std::string& sentence) { return {400, json(sentence)}; }

  std::string id;
  fs::path game;
};

TEST_F(ToolsThroughHost, DataPacksAreListedSwitchedAndRemoved) {
  // The content is just the word "zip", not an archive: the pack is still listed, with its title
  // taken from the file name. Commands name a data pack by world and file, as in
  // "World/speed.zip".
  test::write_file(game / "saves" / "World" / "datapacks" / "speed.zip", "zip");
  auto [status, listed] = call("list_datapacks", {{"instance", id}});
  ASSERT_EQ(status, 200) << listed.dump();
  EXPECT_EQ(listed, json::parse(R"([{"file": "World/speed.zip", "kind": "datapack", "enabled": true,
      "title": "speed", "icon": "", "version": "", "source": "", "project": "",
      "description": "In World", "authors": ""}])"));
  // Switching a pack off renames it with ".disabled" at the end, and that longer name is how the
  // removal below must address it. The bare "speed.zip" names no world and is refused.
  EXPECT_EQ(call("toggle_datapack", {{"instance", id}, {"file", "World/speed.zip"}}), ok());
  EXPECT_TRUE(fs::exists(game / "saves" / "World" / "datapacks" / "speed.zip.disabled"));
  EXPECT_EQ(call("toggle_datapack", {{"instance", id}, {"file", "speed.zip"}}),
            refused("Unknown data pack."));
  EXPECT_EQ(call("remove_datapack", {{"instance", id}, {"file", "World/speed.zip.disabled"}}), ok());
  EXPECT_EQ(call("list_datapacks", {{"instance", id}}), ok(json::array()));
  // The file is gone by now, and a removal that finds nothing gets the same sentence as one that
  // can't be carried out.
  EXPECT_EQ(call("remove_datapack", {{"instance", id}, {"file", "World/speed.zip.disabled"}}),
            refused("Couldn't remove it. Close Minecraft first if it's running."));
}

TEST_F(ToolsThroughHost, ModSetsAreSavedAppliedAndDeleted) {
  // One mod is on and one is off. The set records the enabled one, which gives "mods": 1, and it
  // is active because the folder still matches it. The blanks around the name are trimmed before
  // it is stored.
  test::write_file(game / "mods" / "a.jar", "a");
  test::write_file(game / "mods" / "b.jar.disabled", "b");
  EXPECT_EQ(call("save_set", {{"instance", id}, {"name", " Just A "}}), ok());
  EXPECT_EQ(call("list_sets", {{"instance", id}}),
            ok(json::parse(R"([{"name": "Just A", "mods": 1, "missing": 0, "active": true}])")));
  // Switching b on by hand takes the folder away from the saved set. Applying the set has one file
  // to rename, since a.jar is on already and b.jar has to go off again.
  fs::rename(game / "mods" / "b.jar.disabled", game / "mods" / "b.jar");
  EXPECT_EQ(call("apply_set", {{"instance", id}, {"name", "Just A"}}), ok(1));
  EXPECT_TRUE(fs::exists(game / "mods" / "b.jar.disabled"));
  // Being listed as running is enough for the refusal; no process is started. The entry is taken
  // out again before the set is deleted.
  mc::add_running_game({id, 1});
  EXPECT_EQ(call("apply_set", {{"instance", id}, {"name", "Just A"}}),
            refused("Close Minecraft before switching mod sets."));
  mc::remove_running_game(id);
  EXPECT_EQ(call("delete_set", {{"instance", id}, {"name", "Just A"}}), ok());
  EXPECT_EQ(call("list_sets", {{"instance", id}}), ok(json::array()));
  // A name of blanks trims to nothing, so it is refused like an empty one.
  EXPECT_EQ(call("save_set", {{"instance", id}, {"name", "  "}}),
            refused("Give the set a name (up to 32 letters)."));
}

TEST_F(ToolsThroughHost, ScreenshotsAreListedOpenedShownAndTrashed) {
  test::write_file(game / "screenshots" / "a.png", "png");
  // A fixed time lets the whole listing be compared below; the size of 3 is the length of "png".
  test::set_modified(game / "screenshots" / "a.png", 1'700'000'000);
  test::FakeTrash trash(env.root() / "bin");
  test::FakeOpener opener;
  EXPECT_EQ(call("list_screenshots", json::object()),
            ok(json::array({{{"instance", id},
                             {"instance_name", "Tools"},
                             {"file", "a.png"},
                             {"modified", 1'700'000'000},
                             {"size", 3}}})));
  const json shot = {{"instance", id}, {"file", "a.png"}};
  EXPECT_EQ(call("open_screenshot", shot), ok());
  EXPECT_EQ(call("reveal_screenshot", shot), ok());
  // Opening and revealing are recorded apart. One path in each list shows that neither command
  // also did the other's work.
  EXPECT_EQ(opener.opened(), std::vector<std::string>{(game / "screenshots" / "a.png").string()});
  EXPECT_EQ(opener.revealed(), std::vector<fs::path>{game / "screenshots" / "a.png"});
  EXPECT_EQ(call("delete_screenshot", shot), ok());
  EXPECT_EQ(trash.trashed(), std::vector<fs::path>{game / "screenshots" / "a.png"});
  // The first deletion moved the file out of the folder, so the same request now finds nothing and
  // the listing below is empty.
  EXPECT_EQ(call("delete_screenshot", shot), refused("That screenshot isn't there any more."));
  EXPECT_EQ(call("list_screenshots", json::object()), ok(json::array()));
}

TEST_F(ToolsThroughHost, StorageIsMeasuredAndClearedIntoTheTrash) {
  // The sizes differ so that each sum can be told apart: 3 bytes in latest.log and 40 in the old
  // log make 43 for the logs, and the cache holds 9. With one instance, its share of the logs
  // equals the total.
  test::write_file(game / "logs" / "latest.log", "now");
  test::write_file(game / "logs" / "old.log.gz", std::string(40, 'o'));
  test::write_file(cache_dir() / "x", std::string(9, 'x'));
  test::FakeTrash trash(env.root() / "bin");
  auto [status, usage] = call("storage_usage", json::object());
  ASSERT_EQ(status, 200) << usage.dump();
  EXPECT_EQ(usage["logs"], 43);
  EXPECT_EQ(usage["cache"], 9);
  ASSERT_EQ(usage["instances"].size(), 1u);
  EXPECT_EQ(usage["instances"][0]["id"], id);
  EXPECT_EQ(usage["instances"][0]["logs"], 43);

  // The answer is the number of bytes cleared: 40 and not 43, because latest.log stays where it
  // is.
  EXPECT_EQ(call("storage_clean", {{"what", "logs"}}), ok(40));
  EXPECT_EQ(call("storage_clean", {{"what", "cache"}}), ok(9));
  EXPECT_EQ(call("storage_clean", {{"what", "dust"}}), refused("Nothing to clear there."));
  // Paths are recorded in the order of the commands, logs before cache, so the first item in the
  // bin is the old log. Its 40 bytes are read back to show that it was moved whole.
  EXPECT_EQ(trash.trashed(),
            (std::vector<fs::path>{game / "logs" / "old.log.gz", cache_dir() / "x"}));
  EXPECT_EQ(test::read_file(trash.in_bin(0)), std::string(40, 'o'));
  EXPECT_EQ(test::tree(game / "logs"), std::set<std::string>{"latest.log"});
  // A missing argument is a different failure from an unknown value such as "dust": the message
  // names the argument and the command. It is searched for as a part of the text, so words around
  // it may change.
  auto [bad_status, bad] = call("storage_clean", json::object());
  EXPECT_EQ(bad_status, 400);
  EXPECT_NE(bad.get<std::string>().find("invalid args `what` for command `storage_clean`"),
            std::string::npos)
      << bad.dump();
}

TEST_F(ToolsThroughHost, TheFilesTabWalksAndOpensTheGameDirectory) {
  test::write_file(game / "config" / "a.toml", "abc");
  test::set_modified(game / "config" / "a.toml", 1'600'000'000);
  test::FakeOpener opener;
  EXPECT_EQ(call("list_dir", {{"instance", id}, {"rel", "config"}}),
            ok(json::parse(R"([{"name": "a.toml", "dir": false, "size": 3, "modified": 1600000000}])")));
  // The path would come out at the existing config folder once "a/.." is folded away, yet it is
  // refused as written, and the message repeats it unchanged.
  EXPECT_EQ(call("list_dir", {{"instance", id}, {"rel", "a/../config"}}),
            refused("Refused an unsafe path in the game files: a/../config"));
  EXPECT_EQ(call("list_dir", {{"instance", id}, {"rel", "nowhere"}}),
            refused("That folder isn't there any more."));
  // Nothing in this test creates shaderpacks, and the listing above refuses a folder that isn't
  // there. Opening is more lenient: afterwards the directory exists and its full path has gone to
  // the opener.
  EXPECT_EQ(call("open_dir", {{"instance", id}, {"rel", "shaderpacks"}}), ok());
  EXPECT_TRUE(fs::is_directory(game / "shaderpacks"));
  EXPECT_EQ(opener.opened(), std::vector<std::string>{(game / "shaderpacks").string()});
}

// The page reads pictures at /cvshot/<instance>/<file>, each part encoded
// once; the route hands serve_screenshot the path as it came, so "%2541"
// stays "%41" and never turns into "A".
TEST_F(ToolsThroughHost, ScreenshotsAreServedAtTheirEncodedAddress) {
  // The first name holds a space, a hash and a percent sign, which all need encoding in an
  // address. "%41.jpg" and "A.jpg" exist together with different contents, so decoding twice would
  // serve the wrong body instead of a plain 404.
  test::write_file(game / "screenshots" / "a b#%.png", "png bytes");
  test::write_file(game / "screenshots" / "%41.jpg", "jpeg bytes");
  test::write_file(game / "screenshots" / "A.jpg", "the other one");
  test::write_file(game / "screenshots" / "notes.txt", "text");
  // Links: one to a picture beside it is served, one out of the folder is not.
  test::write_file(env.root() / "secret.png", "not a screenshot of this instance");
  // A relative link target is resolved from the folder that holds the link, so this one leads to
  // the A.jpg beside it.
  fs::create_symlink("A.jpg", game / "screenshots" / "latest.jpg");
  fs::create_symlink(env.root() / "secret.png", game / "screenshots" / "out.png");
  httplib::Client client("127.0.0.1", port_);
  // For a 404 the body must be empty, and `type` is left unread.
  struct Case {
    std::string path;
    int status;
    std::string type, body;
  };
  // "a%20b%23%25.png" decodes to "a b#%.png". The content type follows the extension, .png or
  // .jpg. notes.txt is in the folder but is no picture, and the last address has no file part;
  // both answer 404.
  const Case cases[] = {
      {"/cvshot/" + id + "/a%20b%23%25.png", 200, "image/png", "png bytes"},
      {"/cvshot/" + id + "/%2541.jpg", 200, "image/jpeg", "jpeg bytes"},
      {"/cvshot/" + id + "/notes.txt", 404, "", ""},
      {"/cvshot/" + id + "/latest.jpg", 200, "image/jpeg", "the other one"},
      {"/cvshot/" + id + "/out.png", 404, "", ""},
      {"/cvshot/" + id, 404, "", ""},
  };
  for (const auto& c : cases) {
    // The result is empty when no response came back at all, so it is tested before anything is
    // read through it.
    auto answer = client.Get(c.path);
    ASSERT_TRUE(answer) << c.path;
    EXPECT_EQ(answer->status, c.status) << c.path;
    EXPECT_EQ(answer->body, c.body) << c.path;
    if (c.status == 200) {
      EXPECT_EQ(answer->get_header_value("Content-Type"), c.type) << c.path;
      EXPECT_EQ(answer->get_header_value("Cache-Control"), "max-age=3600") << c.path;
    }
  }
}

}  // namespace
}  // namespace cv
