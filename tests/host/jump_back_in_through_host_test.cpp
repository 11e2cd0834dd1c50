// The play view's "jump back in" row over HTTP through the loopback test
// host: `recents` of an instance made over HTTP, and `ping_server` of its
// servers against a fake status server, names answered by a fake resolver.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <future>

#include "fakes/fake_resolver.hpp"
#include "fakes/status_server.hpp"
#include "host_case.hpp"
#include "base/paths.hpp"
#include "mc/instance.hpp"
#include "support/fake_program.hpp"
#include "support/files.hpp"
#include "support/temp_env.hpp"

namespace cv {
namespace {

namespace fs = std::filesystem;

using JumpBackIn = test::HostCase;

// Works on files placed straight in the instance's game folder, so the row is checked against what
// is on disk, not against anything the host was told.
TEST_F(JumpBackIn, RecentsOfAnInstanceMadeOverHttp) {
  const std::string id = create_instance({.name = "Hub", .loader = "vanilla", .loader_version = ""});
  ASSERT_FALSE(id.empty());
  auto game = *mc::game_dir(id);
  for (int n = 1; n <= 7; ++n) {
    auto level = game / "saves" / ("World " + std::to_string(n)) / "level.dat";
    test::write_file(level, "level");
    // Each save gets its own modification second, World 1 at 1600000001 up to World 7 at
    // 1600000007. Without this, files written in quick succession could tie and the order checked
    // below would be left to chance.
    timespec times[2] = {{1'600'000'000 + n, 0}, {1'600'000'000 + n, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, level.c_str(), times, 0), 0);
  }
  fs::copy_file(fs::path(CV_FIXTURES_DIR) / "nbt" / "servers.dat", game / "servers.dat");

  auto [status, answer] = call("recents", {{"instance", id}});
  ASSERT_EQ(status, 200) << answer.dump();
  // Seven saves were written, so six shows the list is capped, and World 7 in front shows newest
  // first.
  ASSERT_EQ(answer["worlds"].size(), 6u);
  EXPECT_EQ(answer["worlds"][0],
            json({{"id", "World 7"}, {"icon", ""}, {"modified", 1600000007}, {"packs", 0}}));
  ASSERT_EQ(answer["servers"].size(), 6u);
  EXPECT_EQ(answer["servers"][0]["name"], "nyaacat");
  EXPECT_EQ(answer["servers"][0]["address"], "mc.nyaacat.com");

  // An instance name that doesn't exist is not an error: it gives 200 with both lists empty.
  // Leaving the name out is a bad request.
  EXPECT_EQ(call("recents", {{"instance", "Nobody"}}),
            std::make_pair(200, json::parse(R"({"worlds":[],"servers":[]})")));
  EXPECT_EQ(call("recents", json::object()).first, 400);
}

TEST_F(JumpBackIn, PingFollowsTheServiceRecordAndSaysWhatFailed) {
  test::StatusServer server(test::StatusServer::right_answer());
  test::FakeResolver names;
  // The record's port, 25599, differs from the loopback port the fake server listens on, which the
  // address entry below supplies. The handshake can therefore show which of the two was sent.
  names.service_record("_minecraft._tcp.play.example.net", "mc.example.net.", 25599);
  names.address("mc.example.net", server.port());

  auto [status, answer] = call("ping_server", {{"address", "play.example.net"}});
  ASSERT_EQ(status, 200) << answer.dump();
  EXPECT_EQ(answer["online"], 7);
  EXPECT_EQ(answer["max"], 100);
  // The round trip varies from run to run, so only its type is checked.
  EXPECT_TRUE(answer["ms"].is_number_unsigned());
  EXPECT_EQ(answer["motd"], "A fine server");
  EXPECT_EQ(answer["version"], "Paper 1.21");
  ASSERT_EQ(server.handshakes().size(), 1u);
  // The handshake names the record's target, not the typed play.example.net, and drops the
  // trailing dot of "mc.example.net.".
  EXPECT_EQ(server.handshakes()[0].host, "mc.example.net");
  EXPECT_EQ(server.handshakes()[0].port, 25599);

  EXPECT_EQ(call("ping_server", {{"address", " "}}), std::make_pair(400, json("No address")));
  EXPECT_EQ(call("ping_server", {{"address", "gone.example.net"}}),
            std::make_pair(400, json("Can't find that server")));
  // A number in place of the address string is refused too; only the status is checked.
  EXPECT_EQ(call("ping_server", {{"address", 25565}}).first, 400);
}

TEST_F(JumpBackIn, AWaitingPingHoldsNoOtherCommand) {
  // The server answers only once the other commands have been answered.
  test::StatusServer server(test::StatusServer::right_answer(),
                            test::StatusServer::AfterReply::answer_ping, true);
  test::FakeResolver names;
  names.address("slow.example.net", server.port());
  // The call blocks until its answer arrives, so it needs a thread of its own while this one sends
  // the other commands.
  auto ping = std::async(std::launch::async,
                         [&] { return call("ping_server", {{"address", "slow.example.net:1"}}); });
  // A handshake proves the ping is already under way; without this wait the commands below might
  // finish before it began.
  ASSERT_TRUE(test::eventually([&] { return !server.handshakes().empty(); }));

  EXPECT_EQ(call("recents", {{"instance", "Hub"}}).first, 200);
  EXPECT_EQ(call("list_instances", json::object()).first, 200);
  // Must come before get(), which would otherwise wait on a reply the server is still holding
  // back.
  server.release();
  auto [status, answer] = ping.get();
  ASSERT_EQ(status, 200) << answer.dump();
  EXPECT_EQ(answer["online"], 7);
}

}  // namespace
}  // namespace cv
