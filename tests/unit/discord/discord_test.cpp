// Discord presence against a fake Discord listening on a Unix socket in a
// temporary runtime folder: the frames byte for byte, nonces, the kept
// connection, refusals, retries and the latest activity winning.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "discord/frames.hpp"
#include "discord/presence.hpp"
#include "discord/socket.hpp"
#include "discord/writer.hpp"
#include "fakes/discord_ipc.hpp"
#include "support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;
using cv::json;
using cv::test::FakeDiscord;
using cv::test::IpcRecord;

// Expected text is written out by hand instead of being built with the JSON library, so a change
// in key order or spacing shows up as a failure.
std::string handshake_text() {
  return R"({"client_id":")" + std::string(FakeDiscord::kAppId) + R"(","v":1})";
}

// The activity is inserted as ready JSON text, which lets callers pass "null" for a cleared one.
// The pid is this process's own, and the nonce is a quoted string, not a number.
std::string update_text(const std::string& activity, int nonce) {
  return R"({"args":{"activity":)" + activity + R"(,"pid":)" + std::to_string(::getpid()) +
         R"(},"cmd":"SET_ACTIVITY","nonce":")" + std::to_string(nonce) + R"("})";
}

// Keys out of byte order on purpose: the frame must sort them.
json activity(const std::string& details) {
  // Built as ordered_json so that the keys are handed over in the order written here: state,
  // details, timestamps, assets.
  return json(cv::ordered_json{{"state", "Fabric 1.21.1"},
                               {"details", details},
                               {"timestamps", {{"start", 1700000000}}},
                               {"assets", {{"large_text", "Corvane"}, {"large_image", "logo"}}}});
}

// The same activity as activity() builds, with its keys sorted. The details go in unescaped, so
// they must not contain quotes or backslashes.
std::string activity_text(const std::string& details) {
  return R"({"assets":{"large_image":"logo","large_text":"Corvane"},"details":")" + details +
         R"(","state":"Fabric 1.21.1","timestamps":{"start":1700000000}})";
}

// One frame the fake should have received. Connections are numbered from 0 in the order they were
// made, so a reconnect shows as 1.
struct Expected {
  int connection;
  std::uint32_t opcode;
  std::string payload;
};

void expect_frames(const FakeDiscord& fake, const std::vector<Expected>& expected) {
  auto got = fake.frames();
  // Stops before the loop when the counts differ, since the loop indexes both lists. It leaves
  // this helper only; the calling test carries on.
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    EXPECT_EQ(got[i].connection, expected[i].connection);
    EXPECT_EQ(got[i].opcode, expected[i].opcode);
    EXPECT_EQ(got[i].payload, expected[i].payload);
  }
}

// Takes a ticket and uses it at once, so successive calls are never stale to one another. The
// update runs on the calling thread, which is why tests can read the frames right after it.
void update(const json& value) {
  cv::discord::discord_ipc_update(cv::discord::take_update_ticket(), value);
}

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  // Keeps the pointer and not a copy of the name, so the name must outlive the object; string
  // literals do.
  ScopedEnv(const char* name, const fs::path& value) : name_(name) {
    // Copied before setenv, which may invalidate the pointer getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  // A variable that was unset before is removed again rather than left empty, as the two are
  // different states to a reader of the environment.
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class Discord : public ::testing::Test {
 protected:
  // Points both variables into the temporary folder, so the search meets the fake's sockets ahead
  // of those in /tmp, which is searched last.
  void SetUp() override {
    fs::create_directories(runtime());
    fs::create_directories(tmp());
    runtime_env.emplace("XDG_RUNTIME_DIR", runtime());
    tmp_env.emplace("TMPDIR", tmp());
  }
  void TearDown() override {
    tmp_env.reset();
    runtime_env.reset();
  }
  fs::path runtime() const { return env.root() / "run"; }
  fs::path tmp() const { return env.root() / "tmp"; }
  fs::path pipe(int n) const { return runtime() / ("discord-ipc-" + std::to_string(n)); }

  cv::test::TempEnv env;
  // Optional because their values depend on env.root() and are set in SetUp. They are declared
  // after env, so they would also be destroyed before it.
  std::optional<ScopedEnv> runtime_env, tmp_env;
};

// Two updates, one handshake: opcode 0 opens the connection, opcode 1 carries the commands, and
// the nonce counts up from 0.
TEST_F(Discord, FirstUpdateShakesHandsAndLaterOnesReuseTheConnection) {
  FakeDiscord fake(pipe(0));
  update(activity("Survival"));
  update(activity("Creative"));
  expect_frames(fake, {{0, 0, handshake_text()},
                       {0, 1, update_text(activity_text("Survival"), 0)},
                       {0, 1, update_text(activity_text("Creative"), 1)}});
  EXPECT_EQ(fake.connections(), 1);
}

TEST_F(Discord, SocketLocations) {
  const fs::path places[] = {
      runtime(), runtime() / "app" / "com.discordapp.Discord", runtime() / "snap.discord",
      tmp(),     tmp() / "app" / "com.discordapp.Discord",     tmp() / "snap.discord",
  };
  for (const auto& place : places) {
    SCOPED_TRACE(place.string());
    // The fake lives for one pass, so exactly one of the six places has a listener at a time.
    FakeDiscord fake(place / "discord-ipc-0");
    update(activity("Survival"));
    update(nullptr);  // closes the connection for the next place
    ASSERT_TRUE(fake.wait_for_closed(1));
    // Handshake, activity and the clearing command.
    ASSERT_EQ(fake.frames().size(), 3u);
    EXPECT_EQ(fake.frames()[0].payload, handshake_text());
  }
}

TEST_F(Discord, FirstSocketThatAcceptsIsUsed) {
  // discord-ipc-0: a socket file nobody listens on; -1: a plain file; -2: a folder.
  {
    // Binding creates the socket file, and closing the descriptor does not remove it. Connecting
    // then fails because nobody listens, which is a different case from a path that does not
    // exist.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, pipe(0).c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  std::ofstream(pipe(1)) << "not a socket";
  fs::create_directories(pipe(2));
  // A lower number in a later folder comes before a higher number in an earlier one.
  FakeDiscord four(pipe(4));
  // The search takes all folders for one number before the next number, so tmp's discord-ipc-3
  // wins over runtime's discord-ipc-4 although runtime is searched first.
  FakeDiscord three(tmp() / "discord-ipc-3");
  update(activity("Survival"));
  // The handshake and the one activity, which shows that the three unusable entries before it did
  // not end the search.
  EXPECT_EQ(three.frames().size(), 2u);
  EXPECT_EQ(four.connections(), 0);
}

TEST_F(Discord, SocketOfAnotherUserIsRefused) {
  FakeDiscord fake(pipe(0));
  auto dirs = cv::discord::discord_socket_dirs();
  // The second argument is the user the socket must belong to. Passing a uid one higher makes the
  // test's own socket look foreign without needing a second account.
  auto refused = cv::discord::connect_discord(dirs, ::getuid() + 1);
  EXPECT_FALSE(refused);
  // The fake did see a connection, and it was closed without a byte sent: the owner is checked
  // after connecting and before the handshake.
  EXPECT_TRUE(fake.wait_for_closed(1));
  EXPECT_TRUE(fake.frames().empty());
  // The same folders with the real uid succeed, so the refusal above came from the owner check
  // alone.
  EXPECT_TRUE(cv::discord::connect_discord(dirs, ::getuid()));
}

TEST_F(Discord, SearchedFolders) {
  auto dirs = cv::discord::discord_socket_dirs();
  std::vector<fs::path> expected;
  // Three bases with three subfolders each give nine entries, in search order. The empty subfolder
  // is handled apart because base / "" would add a trailing slash.
  for (const fs::path& base : {runtime(), tmp(), fs::path("/tmp")})
    for (const fs::path& sub : {fs::path(), fs::path("app/com.discordapp.Discord"), fs::path("snap.discord")})
      expected.push_back(sub.empty() ? base : base / sub);
  EXPECT_EQ(dirs, expected);

  // Unset, empty and repeated folders are searched once or not at all.
  ::unsetenv("XDG_RUNTIME_DIR");
  ::setenv("TMPDIR", "/tmp/", 1);
  // "/tmp/" and the fixed "/tmp" count as one folder despite the slash, and the unset variable
  // adds nothing, so one base with its three entries is left.
  EXPECT_EQ(cv::discord::discord_socket_dirs(),
            (std::vector<fs::path>{"/tmp", "/tmp/app/com.discordapp.Discord", "/tmp/snap.discord"}));
  ::setenv("TMPDIR", "", 1);
  EXPECT_EQ(cv::discord::discord_socket_dirs().size(), 3u);
}

TEST_F(Discord, ClearingClosesTheConnectionAndTheNextActivityShakesHandsAgain) {
  FakeDiscord fake(pipe(0));
  update(activity("Survival"));
  update(nullptr);
  ASSERT_TRUE(fake.wait_for_closed(1));
  update(activity("Creative"));
  // Clearing sends an activity of null before the close. The nonce belongs to the process and not
  // to the connection: it goes on to 2 on the second one.
  expect_frames(fake, {{0, 0, handshake_text()},
                       {0, 1, update_text(activity_text("Survival"), 0)},
                       {0, 1, update_text("null", 1)},
                       {1, 0, handshake_text()},
                       {1, 1, update_text(activity_text("Creative"), 2)}});
}

TEST_F(Discord, RefusedHandshakeClosesThePipeAndDropsTheUpdate) {
  struct Case {
    const char* what;
    // What the fake sends back to a handshake. With nullopt it sends nothing and drops the
    // connection. The last row is a bare header whose length field reads 0x00100001, one byte more
    // than 1 MiB.
    std::optional<std::string> answer;
  } cases[] = {
      {"another event", FakeDiscord::frame(1, R"({"cmd":"DISPATCH","evt":"ERROR"})")},
      {"READY with opcode 0", FakeDiscord::frame(0, R"({"cmd":"DISPATCH","evt":"READY"})")},
      {"evt not a text", FakeDiscord::frame(1, R"({"evt":1})")},
      {"payload not an object", FakeDiscord::frame(1, R"(["READY"])")},
      {"payload not JSON", FakeDiscord::frame(1, "READY")},
      {"no answer", std::nullopt},
      {"header past 1 MiB", std::string("\x01\x00\x00\x00\x01\x00\x10\x00", 8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the handshake gets the bad answer. Commands would be answered normally, so a client
    // that wrongly went on would leave opcode 1 frames in the log.
    FakeDiscord fake(pipe(0), [&](const IpcRecord& record) -> std::optional<std::string> {
      if (record.opcode == 0) return c.answer;
      return FakeDiscord::standard_reply(record);
    });
    update(activity("Survival"));
    ASSERT_TRUE(fake.wait_for_closed(1));
    // Nothing kept: the next update connects and shakes hands again.
    update(activity("Survival"));
    ASSERT_TRUE(fake.wait_for_closed(2));
    // One handshake for each update: a refusal is not retried within the same update, unlike a
    // connection that breaks later, and no activity is sent after it.
    expect_frames(fake, {{0, 0, handshake_text()}, {1, 0, handshake_text()}});
  }
}

TEST_F(Discord, BrokenConnectionIsRetriedOnceOnAFreshOne) {
  // Counts commands across connections. The first is acknowledged, the second makes the fake hang
  // up, and the third, which is the retry, is answered again.
  int updates = 0;
  FakeDiscord fake(pipe(0), [&](const IpcRecord& record) -> std::optional<std::string> {
    // Discord restarts after the first acknowledged update.
    if (record.opcode == 1 && ++updates == 2) return std::nullopt;
    return FakeDiscord::standard_reply(record);
  });
  update(activity("Survival"));
  update(activity("Creative"));
  // The retry repeats the handshake on connection 1 and sends "Creative" as a new command, with
  // nonce 2 instead of the 1 already used.
  expect_frames(fake, {{0, 0, handshake_text()},
                       {0, 1, update_text(activity_text("Survival"), 0)},
                       {0, 1, update_text(activity_text("Creative"), 1)},
                       {1, 0, handshake_text()},
                       {1, 1, update_text(activity_text("Creative"), 2)}});
}

TEST_F(Discord, TwoFailedAttemptsEndTheUpdate) {
  FakeDiscord fake(pipe(0), [](const IpcRecord& record) -> std::optional<std::string> {
    if (record.opcode == 1) return std::nullopt;
    return FakeDiscord::standard_reply(record);
  });
  update(activity("Survival"));
  ASSERT_TRUE(fake.wait_for_closed(2));
  // Each attempt gets a fresh connection and its own nonce, 0 and then 1. After the second failure
  // the update is given up, so there is no third connection.
  expect_frames(fake, {{0, 0, handshake_text()},
                       {0, 1, update_text(activity_text("Survival"), 0)},
                       {1, 0, handshake_text()},
                       {1, 1, update_text(activity_text("Survival"), 1)}});
  EXPECT_EQ(fake.connections(), 2);
}

TEST_F(Discord, NoDiscordDropsTheUpdateQuietly) {
  update(activity("Survival"));
  FakeDiscord fake(pipe(0));
  update(activity("Creative"));
  // No command went out while Discord was away, so the nonce starts at 0.
  expect_frames(fake, {{0, 0, handshake_text()},
                       {0, 1, update_text(activity_text("Creative"), 0)}});
}

// Discord refuses a handshake without an application id, and the default
// build has none: then no update opens a connection or sends a byte.
TEST_F(Discord, WithoutAnApplicationIdNothingIsSent) {
  FakeDiscord fake(pipe(0));
  // The call returns the former id, which must be put back because later tests need it. Only
  // EXPECT checks stand in between, so a failed one cannot leave the test before the id is
  // restored.
  std::string kept = cv::discord::set_discord_app_id("");
  update(activity("Survival"));
  update(nullptr);
  EXPECT_EQ(fake.connections(), 0);
  EXPECT_TRUE(fake.frames().empty());
  cv::discord::set_discord_app_id(kept);
  // With an id the same fake is reached, and no command went out before: nonce 0.
  update(activity("Creative"));
  expect_frames(fake, {{0, 0, handshake_text()},
                       {0, 1, update_text(activity_text("Creative"), 0)}});
}

TEST_F(Discord, StaleUpdateNeverOvertakesANewerOne) {
  FakeDiscord fake(pipe(0));
  // The order in which tickets are taken decides, not the order of the calls. Once the newer
  // ticket has been used, the older update is dropped without a frame.
  auto older = cv::discord::take_update_ticket();
  auto newer = cv::discord::take_update_ticket();
  cv::discord::discord_ipc_update(newer, activity("Creative"));
  cv::discord::discord_ipc_update(older, activity("Survival"));
  expect_frames(fake, {{0, 0, handshake_text()},
                       {0, 1, update_text(activity_text("Creative"), 0)}});
}

// The activities in the order the fake received them, as JSON text. Handshakes are skipped, and a
// cleared activity appears as "null".
std::vector<std::string> shown_activities(const FakeDiscord& fake) {
  std::vector<std::string> out;
  for (const auto& frame : fake.frames()) {
    if (frame.opcode != 1) continue;
    auto payload = json::parse(frame.payload);
    out.push_back(payload["args"]["activity"].dump());
  }
  return out;
}

TEST_F(Discord, HandedOverActivitiesEndOnTheLatest) {
  FakeDiscord fake(pipe(0));
  // These calls hand the activity over without waiting for it to be written, so several writers
  // may be pending at once and some of the 20 activities may never be sent.
  for (int i = 0; i < 20; ++i) cv::discord::send_discord_activity(activity(std::to_string(i)));
  auto last = activity("19").dump();
  ASSERT_TRUE(fake.wait_until([&](const std::vector<IpcRecord>& frames) {
    return !frames.empty() && frames.back().payload.find(R"("details":"19")") != std::string::npos;
  }));
  // Any writer still waiting is stale; one more update goes after every live one.
  update(activity("final"));
  auto shown = shown_activities(fake);
  // At least "19" and "final" must be there. How many of the earlier ones got through depends on
  // timing.
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown[shown.size() - 2], last);
  EXPECT_EQ(shown.back(), activity("final").dump());
  // Activities appear in the order they were handed over, each at most once.
  int previous = -1;
  // Stops one short of the end because the last entry is "final", which is not a number.
  for (std::size_t i = 0; i + 1 < shown.size(); ++i) {
    int number = std::stoi(json::parse(shown[i])["details"].get<std::string>());
    // Strictly greater, so both a swapped pair and a repeat fail, while gaps from skipped
    // activities are allowed.
    EXPECT_GT(number, previous);
    previous = number;
  }
}

TEST_F(Discord, PresenceEntriesShowTheLastRunningGame) {
  FakeDiscord fake(pipe(0));
  using cv::discord::end_game_presence;
  using cv::discord::show_game_presence;
  show_game_presence({"alpha", activity("alpha")});
  show_game_presence({"beta", activity("beta")});
  // The order is now beta, alpha. That is why ending alpha below brings back beta, and why a
  // second end for alpha finds no entry.
  show_game_presence({"alpha", activity("alpha again")});  // replaces alpha's entry, now last
  EXPECT_EQ(end_game_presence("gamma"), std::nullopt);     // Discord was off for it
  EXPECT_EQ(end_game_presence("alpha"), activity("beta"));
  EXPECT_EQ(end_game_presence("alpha"), std::nullopt);
  // A JSON null means the last game has ended and the presence is to be cleared, while nullopt
  // above means that there was no entry to end.
  EXPECT_EQ(end_game_presence("beta"), json(nullptr));
  ASSERT_TRUE(fake.wait_until([](const std::vector<IpcRecord>& frames) {
    return !frames.empty() && frames.back().payload.find(R"("activity":null)") != std::string::npos;
  }));
  ASSERT_TRUE(fake.wait_for_closed(1));
}

// Loader names are matched exactly: "Fabric" with a capital is not recognised and falls back to
// "Minecraft", as do "vanilla" and an empty loader.
TEST(DiscordText, StateOfAnInstance) {
  struct Case {
    const char* loader;
    const char* version;
    const char* expected;
  } cases[] = {
      {"fabric", "1.21.11", "Fabric 1.21.11"}, {"quilt", "1.20.1", "Quilt 1.20.1"},
      {"forge", "1.12.2", "Forge 1.12.2"},     {"neoforge", "1.21.1", "NeoForge 1.21.1"},
      {"vanilla", "1.21.4", "Minecraft 1.21.4"}, {"", "1.8.9", "Minecraft 1.8.9"},
      {"Fabric", "1.21.1", "Minecraft 1.21.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.loader);
    EXPECT_EQ(cv::discord::presence_state_text({.version = c.version, .loader = c.loader}),
              c.expected);
  }
}

TEST(DiscordFrames, EncodedHeaderIsLittleEndianAndPayloadCompact) {
  // The 290 letters push the body past 255 bytes, so the length needs its second byte. The lone
  // \xff is not valid UTF-8 and must be replaced, not make the encoding fail.
  json payload = {{"b", std::string(290, 'x')}, {"a", "caf\xc3\xa9 \xff"}};
  auto frame = cv::discord::encode_frame(1, payload);
  std::string body = R"({"a":"café )" "\xef\xbf\xbd" R"(","b":")" + std::string(290, 'x') + R"("})";
  std::string header("\x01\x00\x00\x00", 4);
  // The body is 314 bytes, 0x013A, so the length field reads 3A 01 00 00. Two computed bytes are
  // enough for a body below 64 KiB.
  header += {char(body.size() & 0xff), char(body.size() >> 8), 0, 0};
  EXPECT_EQ(frame.substr(0, 8), header);
  EXPECT_EQ(frame.substr(8), body);
}

// The bytes go in from another thread, then the writing side is shut.
cv::Result<cv::discord::IpcFrame> read_from(const std::string& bytes) {
  int pair[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  // A frame of 1 MiB can exceed what the socket buffers hold. Sending it from the reading thread
  // could block before the first read.
  std::thread writer([&] {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      ssize_t n = ::send(pair[1], bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      // Happens when the reader gives up early and shuts its end. MSG_NOSIGNAL turns that into an
      // error here instead of a SIGPIPE.
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::shutdown(pair[1], SHUT_WR);
  });
  auto got = cv::discord::read_ipc_frame(pair[0]);
  ::shutdown(pair[0], SHUT_RDWR);
  // The shutdown just above wakes a writer still blocked in send, without which this join might
  // not return. The descriptors are closed after it because the thread uses one of them.
  writer.join();
  ::close(pair[0]);
  ::close(pair[1]);
  return got;
}

TEST(DiscordFrames, ReadingFrames) {
  // The two quotes count towards the limit: 1,048,574 letters plus 2 make a JSON text of exactly 1
  // MiB.
  std::string largest = "\"" + std::string(1024 * 1024 - 2, 'a') + "\"";
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<std::uint32_t> opcode;  // none: the read fails
    std::string failure;                  // checked when not empty
  } cases[] = {
      {"a reply", FakeDiscord::frame(1, R"({"evt":"READY"})"), 1u, ""},
      {"opcode read little-endian", FakeDiscord::frame(0x01020304, "{}"), 0x01020304u, ""},
      {"exactly 1 MiB", FakeDiscord::frame(1, largest), 1u, ""},
      {"one byte past 1 MiB", std::string("\x01\x00\x00\x00\x01\x00\x10\x00", 8) + largest + "x",
       std::nullopt, "Discord sent too much"},
      {"short header", std::string("\x01\x00\x00\x00\x02", 5), std::nullopt, ""},
      {"short payload", FakeDiscord::frame(1, R"({"evt":"READY"})").substr(0, 12), std::nullopt, ""},
      {"not JSON", FakeDiscord::frame(1, "{evt}"), std::nullopt, ""},
      {"nothing", "", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = read_from(c.bytes);
    // Rows without an opcode expect a failure. "short payload" keeps 12 bytes: the 8-byte header,
    // which announces 15, and only 4 of those.
    ASSERT_EQ(got.has_value(), c.opcode.has_value()) << (got ? "" : got.error().message);
    if (got) {
      EXPECT_EQ(got->opcode, *c.opcode);
    } else if (!c.failure.empty()) {
      EXPECT_EQ(got.error().message, c.failure);
    }
  }
  auto big = read_from(FakeDiscord::frame(1, largest));
  ASSERT_TRUE(big);
  // The length of the decoded string, without its quotes, shows that the largest allowed payload
  // arrived whole.
  EXPECT_EQ(big->payload.get<std::string>().size(), 1024u * 1024 - 2);
}

TEST(DiscordFrames, WritingToAClosedPeerFailsWithoutASignal) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  ::close(pair[1]);
  // Without MSG_NOSIGNAL the process would end here on SIGPIPE.
  auto written = cv::discord::write_ipc_frame(pair[0], 1, json{{"cmd", "SET_ACTIVITY"}});
  ::close(pair[0]);
  ASSERT_FALSE(written);
  // Error 32 is EPIPE on Linux, so the message carries the system's own reason for the failed
  // write.
  EXPECT_NE(written.error().message.find("(os error 32)"), std::string::npos);
}

}  // namespace
