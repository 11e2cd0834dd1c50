// The service client's commands over HTTP through the in-process test host,
// against the fakes: cosmetics, friends, look presets, clips and signing out.
#include <gtest/gtest.h>
#include <httplib.h>

#include "clips/clips.hpp"
#include "fakes/skin_pictures.hpp"
#include "fakes/update_site.hpp"
#include "host_case.hpp"
#include "base/digest.hpp"
#include "base/paths.hpp"
#include "base/state_files.hpp"
#include "online/service_sign_in.hpp"
#include "support/files.hpp"

namespace cv {
namespace {

using test::ServiceWorld;

// Posts commands to the host and then looks past each answer at the state behind it: the cosmetics
// file, the token file and the requests the service fake recorded. The update site is routed
// before the base fixture's set-up runs. The clips table goes back to nullopt after the base has
// torn down, so a table set by one test doesn't reach the next. Refusals are compared whole, as a
// 400 with a JSON string for its body.
class OnlineThroughHost : public test::SignedInHostCase {
 protected:
  void SetUp() override {
    site.route();
    SignedInHostCase::SetUp();
  }
  void TearDown() override {
    SignedInHostCase::TearDown();
    clips::set_clips_table(std::nullopt);
  }

  test::UpdateSite site;
};

TEST_F(OnlineThroughHost, CosmeticsAreSavedOnTheServiceAndOnThisPc) {
  // The array form goes by position: cape, wings, head. Null leaves a slot empty, so the answer
  // has wings as null and still names the slot.
  auto [saved_status, saved] = call("cosmetics_set", {{"look", {"aurora", nullptr, "crown"}}});
  ASSERT_EQ(saved_status, 200) << saved.dump();
  EXPECT_EQ(saved, json({{"look", {{"cape", "aurora"}, {"wings", nullptr}, {"head", "crown"}}},
                         {"shared", true},
                         {"owned", json::array()}}));
  auto [status, view] = call("cosmetics_get");
  ASSERT_EQ(status, 200) << view.dump();
  EXPECT_EQ(view["name"], "Steve");
  EXPECT_EQ(view["look"], saved["look"]);
  EXPECT_EQ(view["store"]["items"]["cape"][0]["id"], "aurora");
  EXPECT_EQ((*read_json_file(shared_dir() / "cosmetics-me.json"))["uuid"], ServiceWorld::kUuid);

  // The object form names its slots. The complaint is about the value 5, which has the wrong type
  // for a cape.
  auto [refused_status, refused] = call("cosmetics_set", {{"look", {{"cape", 5}}}});
  EXPECT_EQ(refused_status, 400);
  EXPECT_EQ(refused, "invalid args `look` for command `cosmetics_set`: invalid type: integer `5`, "
                     "expected a string");
}

TEST_F(OnlineThroughHost, FriendsAreAskedForAddedAndRemoved) {
  const std::string id = "ab12cd34ab12cd34ab12cd34ab12cd34";
  // The spaces around the ID must be trimmed, since the outgoing entry is compared with the bare
  // ID.
  auto [added_status, added] = call("friend_add", {{"name", " " + id + " "}});
  ASSERT_EQ(added_status, 200) << added.dump();
  EXPECT_EQ(added["outgoing"][0]["uuid"], id);
  EXPECT_EQ(call("friends_get").second, added);
  auto [removed_status, removed] = call("friend_remove", {{"uuid", id}});
  ASSERT_EQ(removed_status, 200);
  EXPECT_EQ(removed["outgoing"], json::array());
  EXPECT_EQ(call("friend_remove", {{"uuid", "nope"}}), (std::pair<int, json>{400, "That isn't a player ID."}));
}

TEST_F(OnlineThroughHost, PresetsAreSavedListedAndDeleted) {
  const std::string png = test::png_picture(64, 64, 3);
  auto [saved_status, saved] =
      call("preset_save", {{"name", "Night"},
                           {"skin", "data:image/png;base64," + encode_base64(as_bytes(png))},
                           {"variant", "slim"},
                           {"look", {{"cape", "aurora"}}}});
  ASSERT_EQ(saved_status, 200) << saved.dump();
  // The whole saved preset must come back from the list, including the ID that the delete below
  // depends on.
  EXPECT_EQ(call("presets_list").second, json::array({saved}));
  EXPECT_EQ(call("preset_delete", {{"id", saved["id"]}}), (std::pair<int, json>{200, nullptr}));
  EXPECT_EQ(call("presets_list").second, json::array());
  EXPECT_TRUE(world.service.requests().empty());  // presets never reach the service
}

TEST_F(OnlineThroughHost, AClipArrivesAsBytes) {
  const std::string bytes = "a small clip";
  // Size and digest are worked out from the same bytes the site serves, so changing the text keeps
  // the table and the download in step.
  clips::set_clips_table(ordered_json::array({{{"id", "aurora"},
                                               {"name", "Aurora"},
                                               {"file", "aurora.mp4"},
                                               {"size", bytes.size()},
                                               {"sha256", sha256_hex(as_bytes(bytes))}}})
                             .dump());
  site.serve_clip("aurora.mp4", bytes);
  // This posts directly because `call` hands back parsed JSON, and a clip's body is raw bytes.
  httplib::Client client("127.0.0.1", port_);
  auto answer = client.Post("/ipc/clip", R"({"id":"aurora"})", "application/json");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, bytes);
  // "Aurora" is the clip's display name. IDs match by exact case, so only "aurora" finds it.
  EXPECT_EQ(call("clip", {{"id", "Aurora"}}),
            (std::pair<int, json>{400, "There's no clip by that name."}));
}

TEST_F(OnlineThroughHost, SigningOutDropsTheServiceToken) {
  // A service command has to run first to put a token in the file. Without one, the empty check
  // after signing out would prove nothing.
  ASSERT_EQ(call("friends_get").first, 200);
  ASSERT_EQ(online::read_tokens().count(ServiceWorld::kUuid), 1u);
  auto [status, accounts] = call("remove_account", {{"uuid", ServiceWorld::kUuid}});
  ASSERT_EQ(status, 200) << accounts.dump();
  EXPECT_EQ(accounts, json::array());
  EXPECT_TRUE(online::read_tokens().empty());
  // The file stays behind as an empty object; it isn't deleted.
  EXPECT_EQ(test::read_file(online::tokens_path()), "{}");
}

}  // namespace
}  // namespace cv
