// The launched game's harder habits, shown by the stand-in client: multi-line
// log4j events with a throwable, a burst of more lines than one batch, a child
// process that a kill of the game alone would leave behind, and a crash report.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <mutex>

#include "app/commands.hpp"
#include "auth/sign_in.hpp"
#include "console/commands.hpp"
#include "console/game_log.hpp"
#include "fakes/corvane_service.hpp"
#include "fakes/fake_game.hpp"
#include "fakes/game_mirror.hpp"
#include "fakes/sign_in_services.hpp"
#include "base/paths.hpp"
#include "base/settings.hpp"
#include "base/state_files.hpp"
#include "mc/commands.hpp"
#include "mc/instance_lifecycle.hpp"
#include "mc/preparation.hpp"
#include "net/download.hpp"
#include "net/http.hpp"
#include "play/commands.hpp"
#include "play/launch.hpp"
#include "mc/running_games.hpp"
#include "play/session.hpp"
#include "support/events.hpp"
#include "support/fake_program.hpp"
#include "support/files.hpp"
#include "support/play_world.hpp"
#include "support/temp_env.hpp"

namespace cv {
namespace {

namespace fs = std::filesystem;

// The "game" ends and the "game-log" batches sent while a test runs.
struct Sent : test::EventRecorder {
  std::vector<ordered_json> taken_ends() {
    std::vector<ordered_json> out;
    for (auto& game : payloads("game"))
      if (!game["running"].get<bool>()) out.push_back(game);
    return out;
  }
  std::vector<std::vector<std::string>> taken_batches() {
    std::vector<std::vector<std::string>> out;
    for (auto& batch : payloads("game-log"))
      if (!batch.contains("reset")) out.push_back(batch["lines"].get<std::vector<std::string>>());
    return out;
  }
};

bool contains(const std::vector<std::string>& lines, std::string_view text) {
  return std::ranges::any_of(
      lines, [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// Gone, or a zombie nobody has reaped yet: either way no longer running.
bool process_gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

class FakeGame : public ::testing::Test, protected test::PlayWorld {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(set_up());
    auto made = app::create_instance("Tour", "1.20.1", "vanilla", "");
    ASSERT_TRUE(made) << made.error().message;
    id = (*made)["id"];
    ASSERT_TRUE(mc::install_instance(id));
    ASSERT_TRUE(auth::login_start());
    sign_in.queue_token(sign_in.grant());
    auto signed_in = auth::login_poll(sign_in.device_code, 5, 900);
    ASSERT_TRUE(signed_in) << signed_in.error().message;
    game = *mc::game_dir(id);
  }
  void TearDown() override {
    tear_down();
  }

  // Starts the game with the variants and the exit code, and waits for its end
  // unless it is told to wait.
  void play(const std::vector<std::string>& variants, const std::string& exit_code) {
    test::choose_game_variants(game, variants);
    test::write_file(game / "exit-code.txt", exit_code + "\n");
    auto launched = play::launch_instance(id, std::nullopt);
    ASSERT_TRUE(launched) << launched.error().message;
    if (exit_code != "wait") {
      ASSERT_TRUE(test::eventually([&] { return !sent.taken_ends().empty(); }));
      ASSERT_TRUE(test::eventually([&] {  // the launcher's closing line comes after the game's
        return contains(*console::get_game_log(id), "[Launcher] Minecraft closed") ||
               contains(*console::get_game_log(id), "[Launcher] Minecraft stopped with code");
      }));
    }
  }

  Sent sent;
  std::string id;
  fs::path game;
};

TEST_F(FakeGame, ABurstArrivesAsAFullBatchAndTheRestAndIsKeptWhole) {
  play({"burst"}, "0");
  std::vector<std::size_t> burst_sizes;
  for (const auto& batch : sent.taken_batches())
    if (contains(batch, "Burst line ")) burst_sizes.push_back(batch.size());
  EXPECT_EQ(burst_sizes, (std::vector<std::size_t>{500, 1}));

  std::vector<std::string> kept;
  // Held here: the loop would otherwise walk the log of a temporary already gone.
  auto log = *console::get_game_log(id);
  for (const auto& line : log)
    if (line.starts_with("Burst line ")) kept.push_back(line);
  ASSERT_EQ(kept.size(), 501u);
  EXPECT_EQ(kept.front(), "Burst line 1");
  EXPECT_EQ(kept.back(), "Burst line 501");
}

TEST_F(FakeGame, Log4jMessageAndThrowableBecomeConsoleLines) {
  play({"log4j-throwable"}, "0");
  auto lines = *console::get_game_log(id);
  auto first = std::ranges::find_if(lines, [](const std::string& line) {
    return line.find("[Worker-Main-1/ERROR]: Failed to load pack") != std::string::npos;
  });
  ASSERT_NE(first, lines.end());
  ASSERT_GE(lines.end() - first, 4);
  EXPECT_EQ(first[1], "second message line");
  EXPECT_EQ(first[2], "java.io.IOException: broken pack");
  EXPECT_EQ(first[3], "\tat net.minecraft.server.packs.Pack.load(Pack.java:42)");
  EXPECT_FALSE(contains(lines, "CDATA"));
  EXPECT_FALSE(contains(lines, "log4j:"));
}

TEST_F(FakeGame, StopKillsTheGameAndItsChild) {
  play({"child"}, "wait");
  ASSERT_TRUE(test::eventually([&] { return fs::exists(game / "child-pid.txt"); }));
  ASSERT_TRUE(test::eventually([&] { return test::read_file(game / "child-pid.txt").ends_with("\n"); }));
  const pid_t child = std::stoi(test::read_file(game / "child-pid.txt"));
  ASSERT_FALSE(process_gone(child));

  ASSERT_TRUE(play::stop_instance(id));
  ASSERT_TRUE(test::eventually([&] { return !sent.taken_ends().empty(); }));
  EXPECT_TRUE(sent.taken_ends().front()["forced"].get<bool>());
  EXPECT_TRUE(test::eventually([&] { return process_gone(child); }));
  if (!process_gone(child)) ::kill(child, SIGKILL);  // never leave it behind
}

TEST_F(FakeGame, ACrashReportIsLeftAfterANonZeroExit) {
  play({"crash"}, "1");
  EXPECT_EQ(sent.taken_ends().front()["code"].get<int>(), 1);
  EXPECT_TRUE(fs::exists(game / "crash-reports" / "crash-2026-01-01_00.00.00-client.txt"));
}

}  // namespace
}  // namespace cv
