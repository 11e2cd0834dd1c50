// The now-playing bridge against a fake media source and a fake clock: when
// it works at all, what it writes, the mod's commands and the cover files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "base/json_records.hpp"
#include "play/now_playing.hpp"
#include "support/files.hpp"
#include "support/temp_env.hpp"

namespace cv {
namespace {

namespace fs = std::filesystem;
using platform::MediaAction;
using platform::MediaState;
using platform::MediaTimeline;
using std::chrono::milliseconds;

// Milliseconds since the epoch. The fake clock starts here and moves on only when a test adds to
// `now`.
constexpr std::int64_t kNow = 1'700'000'000'000;

// Answers with whatever its public fields hold at that moment, so changing a field between two
// cycles looks to the bridge like the player changing. All four methods raise `calls`, which lets
// a test prove that an idle bridge left the player alone.
class FakeMedia : public platform::MediaSource {
 public:
  std::optional<std::string> current_session() override {
    ++calls;
    return session;
  }
  // Records the action and changes nothing else: a toggle doesn't flip `playing` in `state`.
  void act(const std::string& on, MediaAction action) override {
    ++calls;
    actions.emplace_back(on, action);
  }
  std::optional<MediaState> read(const std::string&) override {
    ++calls;
    return state;
  }
  std::optional<std::string> cover(const std::string&, std::size_t limit) override {
    ++calls;
    ++covers_asked;
    cover_limit = limit;
    return cover_bytes;  // whole, so the bridge's own cut shows
  }

  std::optional<std::string> session = "player";
  // The trailing {} is the timeline, so this player reports no position until a test sets one.
  std::optional<MediaState> state = MediaState{"spotify", "Song", "Band", "Album", true, {}};
  std::optional<std::string> cover_bytes;
  std::vector<std::pair<std::string, MediaAction>> actions;
  int calls = 0;
  int covers_asked = 0;
  std::size_t cover_limit = 0;
};

class NowPlaying : public ::testing::Test {
 protected:
  fs::path folder() { return env.home() / ".corvane"; }
  fs::path state_file() { return folder() / "now-playing.json"; }
  // The bridge holds pointers into the fixture, so it must not outlive the test. A sleep is only
  // noted down: a cycle takes no real time and `now` stays put.
  play::NowPlayingBridge bridge() {
    return play::NowPlayingBridge({folder(), &media, [this] { return now; },
                             [this](milliseconds pause) { sleeps.push_back(pause.count()); }});
  }
  // Touches the want file `age` milliseconds before now.
  void want(std::int64_t age = 0) {
    auto path = folder() / "now-playing-want";
    // Writing stamps the file with the real time, so the fake time has to be set after this.
    test::write_file(path, "");
    std::int64_t at = now - age;
    // Splits milliseconds into seconds and nanoseconds: an age of 7900 gives 1'699'999'992'100,
    // which is 1'699'999'992 s and 100'000'000 ns.
    timespec time{at / 1000, (at % 1000) * 1'000'000};
    timespec times[2] = {time, time};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  void command(const std::string& text) { test::write_file(folder() / "media-command.json", text); }
  json written() { return json::parse(test::read_file(state_file())); }
  // Directory order isn't fixed, so compare the result directly only where at most one cover is
  // expected.
  std::vector<std::string> covers() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder())) {
      auto name = entry.path().filename().string();
      if (name.ends_with(".png") || name.ends_with(".jpg")) names.push_back(name);
    }
    return names;
  }

  test::TempEnv env;
  FakeMedia media;
  std::int64_t now = kNow;
  std::vector<std::int64_t> sleeps;
};

// The age of the want file decides each cycle: 7900 ms is still fresh, 8000 ms is too old, and a
// time in the future counts as fresh. An idle cycle neither asks the player nor writes the state,
// and it sleeps 2000 ms instead of 1000.
TEST_F(NowPlaying, WorksOnlyWhileTheModWantsIt) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> want_age;  // none: no want file
    bool active;
  };
  const Case cases[] = {
      {"no want file", std::nullopt, false},
      {"touched 8 s ago", 8000, false},
      {"touched an hour ago", 3'600'000, false},
      {"touched 7.9 s ago", 7900, true},
      {"touched just now", 0, true},
      {"touched in the future", -60'000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A state file or a fresh want file left by the case before would decide this one.
    fs::remove_all(folder());
    fs::create_directories(folder());
    if (c.want_age) want(*c.want_age);
    media.calls = 0;
    sleeps.clear();
    auto b = bridge();
    b.cycle();
    b.cycle();
    EXPECT_EQ(fs::exists(state_file()), c.active);
    EXPECT_EQ(media.calls > 0, c.active);
    // The round brackets make a vector of two equal entries, one sleep for each of the two cycles.
    EXPECT_EQ(sleeps, (std::vector<std::int64_t>(2, c.active ? 1000 : 2000)));
  }
}

TEST_F(NowPlaying, WritesThePlayersStateWithSortedKeys) {
  want();
  // 61'000 was right 5 s ago, so the file has to say 66'000.
  media.state->timeline = MediaTimeline{61'000, 200'000, kNow - 5000};
  auto b = bridge();
  b.cycle();
  // Comparing the whole text pins the key order, the missing spaces and the explicit null for a
  // track without a cover.
  EXPECT_EQ(test::read_file(state_file()),
            R"({"album":"Album","app":"Spotify","art":null,"artist":"Band","at":1700000000000,)"
            R"("duration":200000,"playing":true,"position":66000,"title":"Song"})");
  EXPECT_FALSE(fs::exists(folder() / "now-playing.tmp"));
}

// Time since the update is added only while playing, and only if the update lies after the epoch,
// not in the future and less than 21'600'000 ms back. The sum is then held between 0 and the
// duration: 190'000 plus 20'000 gives 210'000, which is cut to 200'000. A duration of 0 sets no
// upper bound, so 15'000 stays as it is.
TEST_F(NowPlaying, PositionCatchesUpOnlyWhilePlayingAndWithinReason) {
  struct Case {
    const char* name;
    bool playing;
    MediaTimeline timeline;
    std::int64_t position;
    std::int64_t duration;
  };
  const Case cases[] = {
      {"playing, updated 5 s ago", true, {10'000, 0, kNow - 5000}, 15'000, 0},
      {"paused", false, {10'000, 0, kNow - 5000}, 10'000, 0},
      {"read live", true, {10'000, 0, std::nullopt}, 10'000, 0},
      {"updated just under 6 hours ago", true, {0, 0, kNow - 21'599'999}, 21'599'999, 0},
      {"updated 6 hours ago", true, {0, 0, kNow - 21'600'000}, 0, 0},
      {"updated in the future", true, {10'000, 0, kNow + 1}, 10'000, 0},
      {"updated at the epoch", true, {10'000, 0, 0}, 10'000, 0},
      {"past the end", true, {190'000, 200'000, kNow - 20'000}, 200'000, 200'000},
      {"negative", false, {-5'000, -1, std::nullopt}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    want();
    media.state->playing = c.playing;
    media.state->timeline = c.timeline;
    auto b = bridge();
    b.cycle();
    auto state = written();
    EXPECT_EQ(state["playing"], c.playing);
    EXPECT_EQ(state["position"], c.position);
    EXPECT_EQ(state["duration"], c.duration);
  }
  // Without a timeline both numbers are still written, as 0.
  media.state->timeline.reset();
  auto b = bridge();
  b.cycle();
  EXPECT_EQ(written()["position"], 0);
  EXPECT_EQ(written()["duration"], 0);
}

TEST_F(NowPlaying, NothingPlayingWritesOnlyTheTime) {
  want();
  media.session.reset();
  auto b = bridge();
  b.cycle();
  EXPECT_EQ(test::read_file(state_file()), R"({"at":1700000000000})");

  media.session = "player";
  media.state.reset();  // its properties cannot be read
  // The later time shows that the second cycle wrote the file again. One second also keeps the
  // want file fresh.
  now += 1000;
  b.cycle();
  EXPECT_EQ(test::read_file(state_file()), R"({"at":1700000001000})");
}

// The bridge remembers the id it found when it was built and acts when a later file carries a
// different one. What matters is that the id differs, not that it grows.
TEST_F(NowPlaying, CarriesOutEachNewCommandOnce) {
  want();
  command(R"({"id": 7, "cmd": "next"})");
  auto b = bridge();  // 7 was there before the start
  b.cycle();
  EXPECT_TRUE(media.actions.empty());
  // A command that is not new costs no extra wait, just the normal pause of the cycle.
  EXPECT_EQ(sleeps, std::vector<std::int64_t>{1000});

  struct Step {
    const char* file;
    bool with_session;
    std::optional<MediaAction> acted;
  };
  // The rows run in order on one bridge, and each depends on the id used up before it. A
  // well-formed file uses up its id even when the command is unknown or no player is there. A
  // malformed id uses up nothing, so 11 still works after "11" and -11 were refused.
  const Step steps[] = {
      {R"({"id": 8, "cmd": "next"})", true, MediaAction::next},
      {R"({"id": 8, "cmd": "next"})", true, std::nullopt},
      {R"({"id": 9, "cmd": "previous"})", true, MediaAction::previous},
      {R"({"id": 10, "cmd": "play"})", true, std::nullopt},
      {R"({"id": 10, "cmd": "toggle"})", true, std::nullopt},  // 10 was used up by "play"
      {R"({"id": -11, "cmd": "toggle"})", true, std::nullopt},
      {R"({"id": "11", "cmd": "toggle"})", true, std::nullopt},
      {R"({"id": 11, "cmd": "toggle"})", true, MediaAction::toggle},  // the bad ones took no id
      {R"({"id": 12, "cmd": "next"})", false, std::nullopt},  // dropped without a player
      {R"({"id": 12, "cmd": "next"})", true, std::nullopt},
      {R"({"id": 1, "cmd": "next"})", true, MediaAction::next},  // another id, not a larger one
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.file);
    command(step.file);
    media.session = step.with_session ? std::optional<std::string>("player") : std::nullopt;
    media.actions.clear();
    sleeps.clear();
    b.cycle();
    if (step.acted) {
      ASSERT_EQ(media.actions.size(), 1u);
      EXPECT_EQ(media.actions[0].second, *step.acted);
    } else {
      EXPECT_TRUE(media.actions.empty());
    }
  }
  // A new command with a player waits a moment before the state is read.
  command(R"({"id": 13, "cmd": "shuffle"})");
  // This step checks the pauses alone: 250 ms after the command, then the 1000 ms that ends the
  // cycle.
  sleeps.clear();
  b.cycle();
  EXPECT_EQ(sleeps, (std::vector<std::int64_t>{250, 1000}));
}

TEST_F(NowPlaying, OneCoverFilePerTrackNamedByItsContent) {
  want();
  // The space after \xE0 is needed: "f" is a hex digit and would be read as part of the escape.
  std::string jpeg = "\xFF\xD8\xFF\xE0 first cover";
  std::string png = "\x89PNG\r\n\x1A\n second cover";
  media.cover_bytes = jpeg;
  auto b = bridge();
  b.cycle();
  auto first = written()["art"].get<std::string>();
  EXPECT_EQ(first, *play::cover_file_name(jpeg));
  EXPECT_TRUE(first.starts_with("now-playing-") && first.ends_with(".jpg"));
  // Twelve characters taken from the content stand between the prefix and the four of the
  // extension.
  EXPECT_EQ(first.size(), std::string("now-playing-").size() + 12 + 4);
  EXPECT_EQ(test::read_file(folder() / first), jpeg);

  b.cycle();  // the same track: the cover is not read again
  EXPECT_EQ(media.covers_asked, 1);

  // A new title makes it a new track, so the cover is asked for again.
  media.state->title = "Next song";
  media.cover_bytes = png;
  b.cycle();
  auto second = written()["art"].get<std::string>();
  EXPECT_TRUE(second.ends_with(".png"));
  // Writing the second cover also removed the first one's file.
  EXPECT_EQ(covers(), std::vector<std::string>{second});

  media.state->title = "No picture";
  // These bytes begin neither like a JPEG nor like a PNG, so no file is written and "art" is null.
  media.cover_bytes = "GIF89a";
  b.cycle();
  EXPECT_TRUE(written()["art"].is_null());
  b.cycle();
  // One request for each of the three titles; a retry in the last cycle would have made it four.
  EXPECT_EQ(media.covers_asked, 3);  // a failed cover is not tried again for the same track
}

TEST_F(NowPlaying, CoversAreCutAt4MiB) {
  want();
  // The first two bytes let it pass as a JPEG. With them it is 5 MiB and 2 bytes long, well over
  // the limit.
  std::string big = "\xFF\xD8" + std::string(5 * 1024 * 1024, 'x');
  media.cover_bytes = big;
  auto b = bridge();
  b.cycle();
  EXPECT_EQ(media.cover_limit, 4u * 1024 * 1024);
  auto name = written()["art"].get<std::string>();
  // The name comes from the bytes after the cut, so it matches what is in the file and not what
  // the player sent.
  EXPECT_EQ(name, *play::cover_file_name(big.substr(0, 4 * 1024 * 1024)));
  EXPECT_EQ(fs::file_size(folder() / name), 4u * 1024 * 1024);
}

// The id must be a whole number from 0 to the largest 64-bit value and the command a string, even
// an empty one. Extra keys are ignored, but text after the object makes the whole file count as
// unreadable.
TEST(MediaCommandFile, ReadsOnlyAnIdAndACommand) {
  struct Case {
    const char* text;  // nullptr: no file
    std::optional<std::uint64_t> id;
  };
  const Case cases[] = {
      {R"({"id": 7, "cmd": "next"})", 7},
      {R"({"id": 0, "cmd": "", "extra": true})", 0},
      {R"({"id": 18446744073709551615, "cmd": "toggle"})", 18446744073709551615u},
      {R"({"id": -1, "cmd": "next"})", std::nullopt},
      {R"({"id": 7.5, "cmd": "next"})", std::nullopt},
      {R"({"id": "7", "cmd": "next"})", std::nullopt},
      {R"({"id": 7, "cmd": 1})", std::nullopt},
      {R"({"cmd": "next"})", std::nullopt},
      {R"({"id": 7})", std::nullopt},
      {R"([7, "next"])", std::nullopt},
      {R"({"id": 7, "cmd": "next"} trailing)", std::nullopt},
      {nullptr, std::nullopt},
  };
  test::TempEnv env;
  auto path = env.root() / "media-command.json";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "no file");
    // Clears the file of the case before, so the nullptr row really finds none. Removing a missing
    // file is no error.
    fs::remove(path);
    if (c.text) test::write_file(path, c.text);
    auto got = play::read_media_command(path);
    ASSERT_EQ(got.has_value(), c.id.has_value());
    if (got) {
      EXPECT_EQ(got->id, *c.id);
    }
  }
}

TEST(AppDisplayName, KnownProgramsShortNamesAndNothingElse) {
  struct Case {
    const char* id;
    const char* name;
  };
  // Everything from "!" on is dropped, and known programs are found whatever their case.
  // "firefox.EXE.exe.exe" first loses both ".exe" endings, then ".EXE", and is known as Firefox.
  // "firefox.exe.EXE" loses only ".EXE", and the ".exe" left over keeps it from being recognised.
  // An unknown name is shown as it is up to 24 letters; with 25 the result is empty.
  const Case cases[] = {
      {"spotify", "Spotify"},
      {"Spotify.exe", "Spotify"},
      {"chrome", "Chrome"},
      {"MSEdge", "Edge"},
      {"firefox.EXE.exe.exe", "Firefox"},
      {"firefox.exe.EXE", "firefox.exe"},  // ".exe" goes first, then ".EXE"
      {"308046B0AF4A39CB", "Firefox"},
      {"Microsoft.ZuneMusic_8wekyb3d8bbwe!Microsoft.ZuneMusic", "Media Player"},
      {"vlc", "VLC"},
      {"MyPlayer.exe", "MyPlayer"},
      {"strawberry", "strawberry"},
      {"ABCDEFGHIJKLMNOPQRSTUVWX.exe", "ABCDEFGHIJKLMNOPQRSTUVWX"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXY.exe", ""},
      {"k\xC3\xB6nig!App", "k\xC3\xB6nig"},
      {".exe", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(play::app_display_name(c.id), c.name);
  }
}

}  // namespace
}  // namespace cv
