/*
 * Tests the way a game's output goes from its two pipes to the log file, the kept console lines
 * and the events that carry batches of lines. The Batcher tests mostly feed batch_game_output from
 * a scripted source, so that pauses and the end of output come at chosen points without waiting.
 * The thread and reader tests use real pipes, where closing the writing end is what tells a reader
 * to finish. The last test leaves the pipes open and stops the runtime instead.
 */
#include "console/output.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "base/runtime.hpp"
#include "console/commands.hpp"
#include "console/game_log.hpp"
#include "console/redaction.hpp"
#include "console_support.hpp"
#include "support/temp_env.hpp"
#include "support/files.hpp"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using Step = cv::console::Taken;

using cv::test::read_file;

// Plays back what the channel gave, one step per wait, and keeps the waits asked for.
struct Script {
  // Given out front to back. Once they run out the source answers Ended, so a script needs no
  // closing step of its own.
  std::vector<Step> steps;
  std::size_t next = 0;
  std::vector<std::chrono::milliseconds> waits;

  // The returned callable keeps a pointer to this Script, so the Script must stay alive and in
  // place while the batcher runs.
  cv::console::NextLine source() {
    return [this](std::chrono::milliseconds wait) {
      waits.push_back(wait);
      return next < steps.size() ? steps[next++] : Step{Step::Ended, {}};
    };
  }
};

// The number in each line is its position, so lines(501) runs from l0 to l500 and a test can tell
// which line landed in which batch.
std::vector<Step> lines(int count, const std::string& prefix = "l") {
  std::vector<Step> out;
  for (int i = 0; i < count; ++i) out.push_back({Step::Line, prefix + std::to_string(i)});
  return out;
}

std::vector<std::size_t> batch_sizes(console_test::LogEvents& events) {
  std::vector<std::size_t> out;
  for (const auto& e : events.taken()) out.push_back(e["lines"].size());
  return out;
}

TEST(Batcher, HandsOverAt500ThenAfterAPause) {
  console_test::LogEvents events;
  // One line more than a full batch: l0 to l499 go out together, and l500 waits alone until the
  // first Quiet step hands it over.
  Script script{lines(501)};
  script.steps.push_back({Step::Quiet, {}});
  script.steps.push_back({Step::Quiet, {}});  // an empty batch sends nothing
  cv::console::batch_game_output(script.source(), "g", nullptr);

  EXPECT_EQ(batch_sizes(events), (std::vector<std::size_t>{500, 1}));
  auto sent = events.taken();
  EXPECT_EQ(sent[0]["lines"][499], "l499");
  EXPECT_EQ(sent[1]["lines"][0], "l500");
  // The batcher must ask for the same pause each time, whether or not lines are waiting in its
  // batch.
  for (auto wait : script.waits) EXPECT_EQ(wait, cv::console::kBatchPause);
}

TEST(Batcher, EndOfOutputHandsOverWhatIsLeft) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::size_t> batches;
  };
  auto quiet = Step{Step::Quiet, {}};
  auto join = [](std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The scripts end through the source's fallback to Ended. Exactly 500 lines must give one batch
  // with no empty one after it, and 1007 lines give 500, 500 and the remaining 7.
  const Case cases[] = {
      {"nothing at all", {}, {}},
      {"a few lines then the end", lines(3), {3}},
      {"exactly 500 then the end", lines(500), {500}},
      {"pauses split the stream", join(join(lines(2), {quiet}), lines(4)), {2, 4}},
      {"1000 then 7", lines(1007), {500, 500, 7}},
  };
  for (const auto& c : cases) {
    console_test::LogEvents events;
    Script script{c.steps};
    cv::console::batch_game_output(script.source(), "g", nullptr);
    EXPECT_EQ(batch_sizes(events), c.batches) << c.name;
  }
}

TEST(Batcher, RealChannelTellsALineAPauseAndTheEnd) {
  cv::console::LineChannel channel(1);
  channel.push("one");
  EXPECT_EQ(channel.take(cv::console::kBatchPause).line, "one");
  // Nothing is queued here and the writer has not finished, so the answer is Quiet. After
  // writer_done the same empty channel answers Ended, and that difference is what the batcher
  // relies on.
  EXPECT_EQ(channel.take(std::chrono::milliseconds(0)).kind, cv::console::Taken::Quiet);
  channel.writer_done();
  EXPECT_EQ(channel.take(cv::console::kBatchPause).kind, cv::console::Taken::Ended);
  channel.reader_gone();
  EXPECT_FALSE(channel.push("late"));
}

TEST(OutputLog, OpeningEmptiesTheOldLog) {
  cv::test::TempEnv env;
  auto game = env.root() / "game";
  fs::create_directories(game / "logs");
  // The stream is a temporary, so its text is written out and the file closed before
  // open_output_log touches the same path.
  std::ofstream(game / "logs" / "launcher-output.log") << "previous session\n";
  auto log = cv::console::open_output_log(game);
  ASSERT_TRUE(log);
  log->reset();
  EXPECT_EQ(read_file(game / "logs" / "launcher-output.log"), "");

  // A plain file stands where the game folder should be, so no logs folder can exist below it and
  // the open has to fail with the system's error.
  std::ofstream(env.root() / "file") << "x";
  auto refused = cv::console::open_output_log(env.root() / "file");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("(os error"), std::string::npos);
}

// A write may take fewer bytes than asked, so it continues from done. A pipe holds a limited
// amount, so long text needs a reader already running or this blocks.
void write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size())
    done += static_cast<std::size_t>(::write(fd, bytes.data() + done, bytes.size() - done));
}

// Both streams of a game through the real threads: every game line reaches
// the file and the console, launcher lines only the console.
TEST(OutputThreads, GameLinesGoToTheFileLauncherLinesDoNot) {
  cv::test::TempEnv env;
  console_test::FixedClock clock;
  console_test::LogEvents events;
  auto game = env.root() / "game";
  auto log = cv::console::open_output_log(game);
  ASSERT_TRUE(log);
  // Registered before the threads start, so the line that carries it is already redacted when it
  // reaches the file and the console.
  cv::console::add_secret("token-for-the-game-0123456789");

  int out[2], err[2];
  ASSERT_EQ(::pipe(out), 0);
  ASSERT_EQ(::pipe(err), 0);
  // Added before the threads start, so it must be the first kept line. The closing line is added
  // after done is ready, so it must be the last.
  cv::console::add_launcher_line("inst", "Starting Minecraft");
  auto done = cv::console::start_output_threads("inst", out[0], err[0], std::move(*log));
  // Three log4j lines that become one formatted line, a line ending in \r\n, and a line holding
  // the secret.
  write_all(out[1],
            "<log4j:Event level=\"INFO\" thread=\"Render thread\">\n"
            "<log4j:Message><![CDATA[Loaded]]></log4j:Message>\n</log4j:Event>\n"
            "plain out\r\nuses token-for-the-game-0123456789\n");
  ::close(out[1]);
  write_all(err[1], "on stderr\n");
  ::close(err[1]);
  ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  cv::console::add_launcher_line("inst", "Game closed");

  auto file = read_file(game / "logs" / "launcher-output.log");
  auto kept = *cv::console::get_game_log("inst");
  const Lines game_lines{"[06:03:53] [Render thread/INFO]: Loaded", "plain out", "uses <redacted>",
                         "on stderr"};
  // The two streams interleave freely; each keeps its own order.
  for (const auto& line : game_lines) {
    EXPECT_NE(file.find(line + "\n"), std::string::npos) << line;
    EXPECT_NE(std::find(kept.begin(), kept.end(), line), kept.end()) << line;
  }
  // Both lines came through stdout, so their order is fixed. The stderr line may fall anywhere and
  // is not compared.
  EXPECT_LT(file.find("Loaded"), file.find("plain out"));
  // Each line counts its length plus one for the line break. With every line found above, an equal
  // size means the file holds nothing more.
  EXPECT_EQ(file.size(), [&] {
    std::size_t n = 0;
    for (const auto& l : game_lines) n += l.size() + 1;
    return n;
  }());
  EXPECT_EQ(file.find("Launcher"), std::string::npos);
  EXPECT_EQ(file.find('\r'), std::string::npos);
  // Four game lines and two launcher lines.
  ASSERT_EQ(kept.size(), 6u);
  EXPECT_EQ(kept.front(), "[06:03:53] [Launcher] Starting Minecraft");
  EXPECT_EQ(kept.back(), "[06:03:53] [Launcher] Game closed");
}

// Output without line breaks comes out in lines of at most 1 MiB, cut between
// characters, instead of one line that grows as long as the game writes.
TEST(OutputReader, LongOutputIsSplitAtOneMebibyteBetweenCharacters) {
  constexpr std::size_t MiB = 1024 * 1024;
  struct Case {
    std::string output;
    Lines expected;
  };
  const std::string e_acute = "\xC3\xA9";
  // In the third case the two-byte character would end one byte past the limit, so the cut comes
  // before it and it opens the next line. The last case has no line break, so its final 5 bytes
  // must come out at the end of the stream.
  const std::vector<Case> cases{
      {std::string(2 * MiB + 10, 'a') + "\nnext\n",
       {std::string(MiB, 'a'), std::string(MiB, 'a'), std::string(10, 'a'), "next"}},
      {std::string(MiB, 'b') + "\n", {std::string(MiB, 'b')}},
      {std::string(MiB - 1, 'c') + e_acute + "d\n", {std::string(MiB - 1, 'c'), e_acute + "d"}},
      {std::string(MiB + 5, 'f'), {std::string(MiB, 'f'), std::string(5, 'f')}},
  };
  for (const auto& c : cases) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    cv::console::LineChannel channel(1);
    // Reads while the test writes, because these outputs are larger than a pipe usually holds.
    std::thread reader([&] {
      cv::console::read_game_output(fds[0], channel);
      channel.writer_done();
    });
    write_all(fds[1], c.output);
    ::close(fds[1]);
    Lines got;
    for (;;) {
      auto taken = channel.take(std::chrono::seconds(30));
      if (taken.kind != cv::console::Taken::Line) break;
      got.push_back(std::move(taken.line));
    }
    // Joined before the assertion below: a failed ASSERT leaves the test, and destroying a thread
    // that is still joinable ends the whole program.
    reader.join();
    ASSERT_EQ(got.size(), c.expected.size());
    // Compared inside EXPECT_TRUE, so a mismatch prints the line's index and not two strings of up
    // to 1 MiB.
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i] == c.expected[i]) << "line " << i;
  }
}

TEST(OutputThreads, NoStreamsEndsAtOnce) {
  auto done = cv::console::start_output_threads("none", -1, -1, nullptr);
  EXPECT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

// The launcher's end stops the readers of a game that runs on: its pipe stays
// open, and the threads end and are joined all the same.
TEST(OutputThreadsDeathTest, TheEndStopsTheReadersOfAGameThatRunsOn) {
  // This style runs the test binary afresh for the child, so threads started by earlier tests play
  // no part in it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child keeps out[1] and err[1] open, so its readers never see an end of file. It exits with
  // 2 if the pipes can't be made, 1 if the runtime did not stop in time or the future was not
  // ready by then, and 0 otherwise.
  EXPECT_EXIT(
      {
        int out[2];
        int err[2];
        if (::pipe(out) != 0 || ::pipe(err) != 0) std::_Exit(2);
        auto done = cv::console::start_output_threads("inst", out[0], err[0], nullptr);
        bool ended = cv::stop_runtime(std::chrono::seconds(10));
        bool finished = done.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        std::_Exit(ended && finished ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
