// The MPRIS media source against fake players on a private session bus, and
// one bridge cycle through it.
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <sys/stat.h>

#include <mutex>
#include <vector>

#include "base/json_records.hpp"
#include "platform/media_source.hpp"
#include "play/now_playing.hpp"
#include "support/files.hpp"
#include "support/hang_guard.hpp"
#include "support/session_bus.hpp"
#include "support/temp_env.hpp"

namespace cv::platform {
namespace {

namespace fs = std::filesystem;

// The part of the player interface that the fakes offer. GDBus checks calls and property types
// against it, so the callbacks below must return the types named here.
constexpr const char* kPlayerXml =
    "<node><interface name='org.mpris.MediaPlayer2.Player'>"
    "<method name='PlayPause'/><method name='Next'/><method name='Previous'/>"
    "<property name='PlaybackStatus' type='s' access='read'/>"
    "<property name='Metadata' type='a{sv}' access='read'/>"
    "<property name='Position' type='x' access='read'/>"
    "</interface></node>";

// One player as it answers on the bus.
struct FakePlayer {
  std::string status;
  std::string title;
  std::string art_url;
  // Guards calls, which on_call fills as requests arrive and seen() copies for the test.
  std::mutex lock;
  std::vector<std::string> calls;

  // GDBus takes plain function pointers, so the player comes back through the user data given when
  // the object was registered.
  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                      GVariant*, GDBusMethodInvocation* invocation, gpointer self) {
    auto* player = static_cast<FakePlayer*>(self);
    {
      std::lock_guard guard(player->lock);
      // Recorded before the reply goes out, so a caller that has waited for its reply finds the
      // call in seen().
      player->calls.emplace_back(method);
    }
    // The methods return nothing, but the reply must still be sent or the caller would wait until
    // its time-out. This call also gives up the invocation.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* on_get(GDBusConnection*, const char*, const char*, const char*,
                          const char* property, GError**, gpointer self) {
    auto* player = static_cast<FakePlayer*>(self);
    std::string name(property);
    if (name == "PlaybackStatus") return g_variant_new_string(player->status.c_str());
    // MPRIS counts in microseconds: this is 42 seconds, which the source reports as 42,000 ms.
    if (name == "Position") return g_variant_new_int64(42'000'000);
    // Metadata is the one property left, since the interface declares three and the other two have
    // returned above.
    GVariantBuilder metadata;
    g_variant_builder_init(&metadata, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&metadata, "{sv}", "xesam:title",
                          g_variant_new_string(player->title.c_str()));
    // The null ends the list, as the length of -1 below asks for. Two names show how several
    // artists are joined.
    const char* artists[] = {"Ada", "Bo", nullptr};
    g_variant_builder_add(&metadata, "{sv}", "xesam:artist", g_variant_new_strv(artists, -1));
    g_variant_builder_add(&metadata, "{sv}", "xesam:album", g_variant_new_string("Live"));
    g_variant_builder_add(&metadata, "{sv}", "mpris:length", g_variant_new_int64(180'000'000));
    // With no address set the key is left out altogether, not sent as an empty text.
    if (!player->art_url.empty())
      g_variant_builder_add(&metadata, "{sv}", "mpris:artUrl",
                            g_variant_new_string(player->art_url.c_str()));
    return g_variant_builder_end(&metadata);
  }

  std::vector<std::string> seen() {
    std::lock_guard guard(lock);
    return calls;
  }
};

// The last entry would be the property setter; the interface declares its properties as readable
// only.
const GDBusInterfaceVTable kPlayerVtable = {FakePlayer::on_call, FakePlayer::on_get, nullptr};

class MprisPlayers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bus.started());
    // The space in the name becomes %20 in the URI, so the cover is found only if the address is
    // decoded back to a path.
    cover = env.root() / "art" / "cover one.jpg";
    // The four bytes that open a JPEG file and 100 of filler, 104 in all.
    test::write_file(cover, "\xFF\xD8\xFF\xE0" + std::string(100, 'j'));
    playing.status = "Playing";
    playing.title = "Song";
    gchar* uri = g_filename_to_uri(cover.c_str(), nullptr, nullptr);
    playing.art_url = uri;
    // The URI was allocated by GLib and has been copied into art_url by now.
    g_free(uri);
    paused.status = "Paused";
    paused.title = "Other";
    paused.art_url = "https://covers.example.net/a.jpg";
    // Listed first, but paused.
    served.push_back(std::make_unique<test::BusObject>(bus.address(),
                                                       "org.mpris.MediaPlayer2.audacious",
                                                       "/org/mpris/MediaPlayer2", kPlayerXml,
                                                       kPlayerVtable, &paused));
    served.push_back(std::make_unique<test::BusObject>(
        bus.address(), "org.mpris.MediaPlayer2.spotify.instance_1_7", "/org/mpris/MediaPlayer2",
        kPlayerXml, kPlayerVtable, &playing));
    // A fake that failed to take its name would look like a player that is not running, so the
    // set-up stops here.
    for (const auto& object : served) ASSERT_TRUE(object->ok());
  }

  test::TempEnv env;
  test::PrivateSessionBus bus;
  FakePlayer playing, paused;
  fs::path cover;
  // Declared last and so destroyed first: the objects hold pointers to the two players and are
  // connected to the bus, which must both outlive them.
  std::vector<std::unique_ptr<test::BusObject>> served;
};

TEST_F(MprisPlayers, ReadsThePlayingPlayerAndSendsItsButtons) {
  auto media = mpris_media_source();
  auto session = media->current_session();
  // The session is the player's full bus name. Playing wins over being listed first.
  ASSERT_EQ(session, "org.mpris.MediaPlayer2.spotify.instance_1_7");

  auto state = media->read(*session);
  ASSERT_TRUE(state);
  // The bus name without the MPRIS prefix and without the ".instance_1_7" at its end.
  EXPECT_EQ(state->app_id, "spotify");
  EXPECT_EQ(state->title, "Song");
  EXPECT_EQ(state->artist, "Ada, Bo");
  EXPECT_EQ(state->album, "Live");
  EXPECT_TRUE(state->playing);
  ASSERT_TRUE(state->timeline);
  EXPECT_EQ(state->timeline->position_ms, 42'000);
  EXPECT_EQ(state->timeline->duration_ms, 180'000);
  // The player gives no time for its position, so the field stays empty.
  EXPECT_FALSE(state->timeline->updated_ms);

  media->act(*session, MediaAction::next);
  media->act(*session, MediaAction::toggle);
  media->act(*session, MediaAction::previous);
  // The list is read straight after the last act, so this also needs the call to have reached the
  // player by then. The order shows that toggle is sent as PlayPause.
  EXPECT_EQ(playing.seen(), (std::vector<std::string>{"Next", "PlayPause", "Previous"}));
  EXPECT_TRUE(paused.seen().empty());

  // The limit cuts the file and does not refuse it: of 104 bytes the first 10 come back, four of
  // the header and six of the filler.
  EXPECT_EQ(media->cover(*session, 10), "\xFF\xD8\xFF\xE0" + std::string(6, 'j'));
  // An address on the network is not fetched.
  EXPECT_FALSE(media->cover("org.mpris.MediaPlayer2.audacious", 1000));
  EXPECT_FALSE(media->read("org.mpris.MediaPlayer2.gone"));

  // A FIFO named as the cover is no picture, and nothing waits on it.
  const fs::path fifo = env.root() / "art" / "fifo.jpg";
  // Opening a FIFO for reading normally blocks until a writer comes, and here none does.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  gchar* uri = g_filename_to_uri(fifo.c_str(), nullptr, nullptr);
  // The player changes its address while the source is in use, so the next cover call must ask for
  // the metadata anew.
  paused.art_url = uri;
  g_free(uri);
  // Shared with the guarded task, so that the source stays alive for a read that is still stuck
  // when the test gives up on it.
  std::shared_ptr<MediaSource> source = std::move(media);
  auto fifo_cover = test::finishes_within(
      [source] { return source->cover("org.mpris.MediaPlayer2.audacious", 1000); });
  ASSERT_TRUE(fifo_cover) << "reading the cover waited on the FIFO";
  EXPECT_FALSE(*fifo_cover);
}

TEST_F(MprisPlayers, BridgeWritesWhatThePlayerPlays) {
  auto media = mpris_media_source();
  auto folder = env.home() / ".corvane";
  test::write_file(folder / "now-playing-want", "");
  // The bridge gets a raw pointer, so media has to outlive it. The clock is the real one in
  // milliseconds, and the wait function does nothing, so a cycle runs without pausing.
  play::NowPlayingBridge bridge({folder, media.get(), [] {
                             return std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                 .count();
                           },
                           [](std::chrono::milliseconds) {}});
  test::write_file(folder / "media-command.json", R"({"id": 1, "cmd": "next"})");
  // One cycle has to do both jobs: pass the waiting command to the player and write the state
  // file.
  bridge.cycle();
  EXPECT_EQ(playing.seen(), std::vector<std::string>{"Next"});
  auto state = json::parse(test::read_file(folder / "now-playing.json"));
  // The state file carries a display name, where the source's app_id was "spotify".
  EXPECT_EQ(state["app"], "Spotify");
  EXPECT_EQ(state["title"], "Song");
  EXPECT_EQ(state["artist"], "Ada, Bo");
  EXPECT_EQ(state["position"], 42'000);
  EXPECT_EQ(state["duration"], 180'000);
  auto art = state["art"].get<std::string>();
  // The art entry is a file name relative to the folder. The whole cover must have been copied
  // there, so the contents are compared.
  EXPECT_EQ(test::read_file(folder / art), test::read_file(cover));
}

TEST(MprisWithoutBus, NoPlayerWhenTheBusCannotBeReached) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/cv-bus", 1);
  // Making the source must work without a bus; its absence shows as empty results from the calls
  // below, not as a crash or an exception.
  auto media = mpris_media_source();
  EXPECT_FALSE(media->current_session());
  EXPECT_FALSE(media->read("org.mpris.MediaPlayer2.spotify"));
}

}  // namespace
}  // namespace cv::platform
