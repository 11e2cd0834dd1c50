/*
 * Tests the single slot in which a downloaded update waits for its install. Looking at the slot
 * leaves it full, taking empties it and hands the installer file to the taker, and storing or
 * discarding removes the folder of the installer that was waiting. The slot belongs to the
 * process, so each test has to leave it empty for the next.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "support/files.hpp"
#include "support/temp_env.hpp"
#include "update/pending.hpp"

namespace {

namespace fs = std::filesystem;
using namespace cv::update;

// The address and signature are fixed, as these tests look at the version, the notes and the
// installer alone.
PendingUpdate waiting(std::string version, std::optional<std::string> notes, fs::path installer) {
  return PendingUpdate{UpdateRecord{std::move(version), std::move(notes), std::nullopt, "u", "s"},
                       std::move(installer)};
}

TEST(PendingUpdate, KeepsOneUpdateUntilTakenOut) {
  cv::test::TempEnv env;
  // Installers as the download leaves them: each alone in its folder.
  fs::path first = env.root() / "first" / "installer";
  fs::path second = env.root() / "second" / "installer";
  cv::test::write_file(first, "1");
  cv::test::write_file(second, "2");

  // An empty slot answers with nothing, to a look and to a take alike.
  EXPECT_FALSE(pending_summary());
  EXPECT_FALSE(take_pending());

  store_pending(waiting("0.6.0", std::nullopt, first));
  auto summary = pending_summary();
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->version, "0.6.0");
  // Missing notes appear in the summary as empty text.
  EXPECT_EQ(summary->notes, "");
  EXPECT_TRUE(pending_summary()) << "looking does not empty the slot";

  // A later store replaces the earlier one, whose installer goes with its folder.
  store_pending(waiting("0.7.0", "Notes", second));
  EXPECT_EQ(pending_summary()->notes, "Notes");
  EXPECT_FALSE(fs::exists(first.parent_path()));
  auto taken = take_pending();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->update.version, "0.7.0");
  EXPECT_EQ(taken->installer, second);
  EXPECT_EQ(cv::test::read_file(second), "2") << "taking it out leaves the file to the taker";
  EXPECT_FALSE(pending_summary());
  EXPECT_FALSE(take_pending());
}

TEST(PendingUpdate, NothingWaitingOutlivesTheProcess) {
  cv::test::TempEnv env;
  fs::path called = env.root() / "called" / "installer";
  cv::test::write_file(called, "1");
  store_pending(waiting("0.6.0", std::nullopt, called));
  discard_pending_update();
  EXPECT_FALSE(pending_summary());
  EXPECT_FALSE(fs::exists(called.parent_path()));
  discard_pending_update();  // nothing waits: nothing to do

  // An ending that runs static destructors, as std::exit does, without the call.
  fs::path exited = env.root() / "exited" / "installer";
  cv::test::write_file(exited, "2");
  // std::exit has to run in a child, as it would end the test program. The child fills its own
  // copy of the slot, and the parent's stays empty.
  pid_t child = ::fork();
  if (child == 0) {
    store_pending(waiting("0.7.0", std::nullopt, exited));
    std::exit(0);
  }
  // A failed fork gives -1, which waitpid would take to mean any child. The wait itself makes sure
  // the child's cleanup is over before the folder is looked for.
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(fs::exists(exited.parent_path()));
}

}  // namespace
