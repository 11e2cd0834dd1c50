/*
 * Covers the marks that say which jobs hold an instance, and the install wrapper built on them. A
 * mark is a guard object: taking one may be refused, and ending it removes that job from the list
 * and sends a "jobs" event. The first tests use bare ids with no instance behind them, since marks
 * need none. The Preparation tests create a real instance and pass their own installer function,
 * so nothing is downloaded and the order of mark, installer, final progress event and release can
 * be watched.
 */
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "base/events.hpp"
#include "base/paths.hpp"
#include "mc/commands.hpp"
#include "mc/instance_lifecycle.hpp"
#include "mc/instance_store.hpp"
#include "mc/preparation.hpp"
#include "support/events.hpp"
#include "support/hang_guard.hpp"
#include "support/temp_env.hpp"

namespace {

using Ids = std::vector<std::string>;

TEST(BusyGuard, OnePreparationPerIdUntilItsGuardEnds) {
  auto first = cv::mc::mark_busy("a", "A test job");
  ASSERT_TRUE(first);
  auto again = cv::mc::mark_busy("a", "A test job");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "This instance is already getting ready.");
  {
    auto other = cv::mc::mark_busy("b", "A test job");
    ASSERT_TRUE(other);
    // The guard for "b" lives only in this block, so the list is back to "a" right after it.
    EXPECT_EQ(cv::mc::getting_ready_ids(), (Ids{"a", "b"}));
    EXPECT_FALSE(cv::mc::is_getting_ready("A"));  // byte for byte
  }
  EXPECT_EQ(cv::mc::getting_ready_ids(), Ids{"a"});

  // A moved guard releases once, from its new owner.
  std::optional<cv::mc::BusyGuard> moved(std::move(*first));
  // This destroys the guard that was moved from. It no longer owns the mark, so "a" has to stay
  // marked.
  first = cv::fail("gone");
  EXPECT_TRUE(cv::mc::is_getting_ready("a"));
  moved->release();
  moved->release();
  EXPECT_TRUE(cv::mc::getting_ready_ids().empty());
  // The guard is a temporary here and ends with the statement, so nothing stays marked.
  EXPECT_TRUE(cv::mc::mark_busy("a", "A test job"));
}

// Content jobs share an instance with each other and with the game files'
// install; a job that needs it alone shares with none; the game files are
// installed once at a time.
TEST(BusyGuard, JobsShareAnInstanceByWhatTheyWrite) {
  using cv::mc::JobKind;
  constexpr JobKind kAlone = JobKind::alone, kContent = JobKind::content,
                    kGameFiles = JobKind::game_files;
  // All nine ordered pairs of the three kinds. The table reads the same both ways: content with
  // game files is allowed whichever came first.
  struct Case {
    JobKind held, next;
    bool shares;
  } cases[] = {
      {kAlone, kAlone, false},        {kAlone, kContent, false},
      {kAlone, kGameFiles, false},    {kContent, kAlone, false},
      {kContent, kContent, true},     {kContent, kGameFiles, true},
      {kGameFiles, kAlone, false},    {kGameFiles, kContent, true},
      {kGameFiles, kGameFiles, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.held)) + " then " + std::to_string(int(c.next)));
    // The rule is checked on its own and again through real marks, so the two can't drift apart.
    EXPECT_EQ(cv::mc::jobs_share(c.held, c.next), c.shares);
    auto held = cv::mc::mark_busy_as("a", c.held, "A test job");
    ASSERT_TRUE(held);
    auto next = cv::mc::mark_busy_as("a", c.next, "A test job");
    ASSERT_EQ(bool(next), c.shares);
    if (!next) {
      EXPECT_EQ(next.error().message, "This instance is already getting ready.");
    }
    // A refusal belongs to the id, not to the kind. This guard ends with its statement and the
    // other two with the round, so each row starts with no marks.
    EXPECT_TRUE(cv::mc::mark_busy_as("b", c.next, "A test job")) << "another instance is free";
  }
  EXPECT_TRUE(cv::mc::getting_ready_ids().empty());
}

// Each guard takes away its own mark only: the id stays marked, and listed
// once, while any job holds it.
TEST(BusyGuard, SharedMarksEndOneByOne) {
  using cv::mc::JobKind;
  auto first = cv::mc::mark_busy_as("a", JobKind::content, "A test job");
  auto files = cv::mc::mark_busy_as("a", JobKind::game_files, "A test job");
  auto second = cv::mc::mark_busy_as("a", JobKind::content, "A test job");
  ASSERT_TRUE(first && files && second);
  EXPECT_EQ(cv::mc::getting_ready_ids(), Ids{"a"});
  first->release();
  files->release();
  EXPECT_TRUE(cv::mc::is_getting_ready("a"));
  // One content job is still holding the id, which is enough to refuse a job that needs it alone.
  // The game files' mark on the next line is accepted because the earlier one of that kind has
  // ended.
  EXPECT_FALSE(cv::mc::mark_busy("a", "A test job"));
  EXPECT_TRUE(cv::mc::mark_busy_as("a", JobKind::game_files, "A test job"));
  second->release();
  EXPECT_FALSE(cv::mc::is_getting_ready("a"));
  EXPECT_TRUE(cv::mc::mark_busy("a", "A test job"));
}

// The page follows jobs by what the marks say: each change sends the names of
// the jobs holding the instance, oldest first; a refused mark sends nothing.
TEST(BusyGuard, EveryChangeOfAnInstancesMarksNamesTheJobsHoldingIt) {
  using cv::mc::JobKind;
  // Made before the first mark, so that no event is missed.
  cv::test::EventRecorder events;
  auto jobs = [](std::vector<std::string> names) {
    // The comparison of ordered JSON also minds the order of members: id first, then jobs.
    return cv::ordered_json{{"id", "a"}, {"jobs", names}};
  };
  auto sodium = cv::mc::mark_busy_as("a", JobKind::content, "Installing Sodium");
  auto lithium = cv::mc::mark_busy_as("a", JobKind::content, "Installing Lithium");
  ASSERT_TRUE(sodium && lithium);
  EXPECT_FALSE(cv::mc::mark_busy("a", "Getting ready"));
  sodium->release();
  // A second release changes nothing and so sends nothing.
  sodium->release();
  lithium->release();
  // Two marks and two releases make four events. The last has an empty list, which tells the page
  // that the instance is free.
  EXPECT_EQ(events.payloads("jobs"),
            (std::vector<cv::ordered_json>{jobs({"Installing Sodium"}),
                                           jobs({"Installing Sodium", "Installing Lithium"}),
                                           jobs({"Installing Lithium"}), jobs({})}));
}

// A page that starts while jobs run asks what holds each instance now: the
// same names its "jobs" events give, oldest first; a let-go mark is gone.
TEST(BusyGuard, ListJobsAnswersWhatHoldsEachInstanceNow) {
  using cv::mc::JobKind;
  EXPECT_EQ(cv::mc::list_jobs().value(), cv::ordered_json::object());
  // "b" is marked before "a", and the answer keeps that order instead of sorting the ids.
  auto sodium = cv::mc::mark_busy_as("b", JobKind::content, "Installing Sodium");
  auto pack = cv::mc::mark_busy("a", "Installing Tray Pack");
  auto files = cv::mc::mark_busy_as("b", JobKind::game_files, cv::mc::kJobGameFiles);
  auto lithium = cv::mc::mark_busy_as("b", JobKind::content, "Installing Lithium");
  ASSERT_TRUE(sodium && pack && files && lithium);
  // Compared as text, so the order of the instances counts as well as the order of the names.
  EXPECT_EQ(cv::mc::list_jobs().value().dump(),
            R"({"b":["Installing Sodium","Getting the game files","Installing Lithium"],)"
            R"("a":["Installing Tray Pack"]})");
  sodium->release();
  pack->release();
  // An instance with no jobs left is dropped from the answer, while its last event gives it an
  // empty list.
  EXPECT_EQ(cv::mc::list_jobs().value().dump(),
            R"({"b":["Getting the game files","Installing Lithium"]})");
}

// A sink may take a mark itself while it hears one (a test's does, to act at
// that moment): it waits for nothing, and its events follow in order.
TEST(BusyGuard, ASinkThatTakesAMarkAsItHearsOneWaitsForNothing) {
  // Run under a time limit, because a lock held while the sink is called would make the inner mark
  // wait forever.
  auto heard = cv::test::finishes_within([] {
    auto events = std::make_shared<std::vector<cv::ordered_json>>();
    auto previous = cv::set_event_sink([events](std::string_view name, const cv::ordered_json& payload) {
      if (name != "jobs") return;
      events->push_back(payload);
      // Only the first event for "a" takes the inner mark; without the count, the event for its
      // release would take another. The inner guard is dropped at once, so both events for "b"
      // come before "a" is let go.
      if (payload["id"] == "a" && events->size() == 1) (void)cv::mc::mark_busy("b", "Inner");
    });
    (void)cv::mc::mark_busy("a", "Outer");
    // The outer guard ended with its own statement, so its release has already been heard when the
    // sink is put back.
    cv::set_event_sink(previous);
    return *events;
  });
  ASSERT_TRUE(heard) << "a mark taken by the sink waited for itself";
  auto jobs = [](const char* id, std::vector<std::string> names) {
    return cv::ordered_json{{"id", id}, {"jobs", names}};
  };
  EXPECT_EQ(*heard, (std::vector<cv::ordered_json>{jobs("a", {"Outer"}), jobs("b", {"Inner"}),
                                                   jobs("b", {}), jobs("a", {})}));
}

// Marks taken and let go on many threads at once: whatever order their events
// raced in, the last one sent says what the list holds at the end.
TEST(BusyGuard, TheLastJobsEventOfARaceIsTheListAsItEnds) {
  using cv::mc::JobKind;
  cv::test::EventRecorder events;
  // Held throughout, so the list ends with one known name. Content jobs share, so none of the
  // marks below is refused because of it.
  auto kept = cv::mc::mark_busy_as("a", JobKind::content, "Kept");
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i)
        (void)cv::mc::mark_busy_as("a", JobKind::content, "Job " + std::to_string(t));
    });
  for (auto& thread : threads) thread.join();
  auto sent = events.payloads("jobs");
  ASSERT_FALSE(sent.empty());
  // An event built from an older state but sent last would still name one of the threads' jobs
  // here.
  EXPECT_EQ(sent.back(), (cv::ordered_json{{"id", "a"}, {"jobs", {"Kept"}}}));
}

// The event's members, whatever their order.
std::string progress(const std::string& id, const std::string& stage) {
  return cv::json{{"id", id}, {"stage", stage}, {"done", 0}, {"total", 0}}.dump();
}

// Makes one vanilla instance and keeps each progress event as text. The installs under test get
// their work from the test as a function.
class Preparation : public ::testing::Test {
 protected:
  void SetUp() override {
    cv::reset_paths_for_tests();
    previous = cv::set_event_sink([this](std::string_view event, const cv::ordered_json& p) {
      // An install may run on another thread while the test reads the list.
      std::lock_guard lock(mutex);
      // Parsing into plain JSON sorts the members, so the text matches what the helper above
      // builds. The "jobs" events sent by marks are left out.
      if (event == "progress") events.push_back(cv::json::parse(p.dump()).dump());
    });
    auto made = cv::mc::new_instance("Pack", "1.20.1", "vanilla", "");
    ASSERT_TRUE(made);
    id = made->id;
  }
  void TearDown() override {
    cv::set_event_sink(previous);
    cv::reset_paths_for_tests();
  }
  // Hands out a copy made under the lock, so the caller can compare it while an install goes on.
  Ids seen() {
    std::lock_guard lock(mutex);
    return events;
  }

  cv::test::TempEnv env;
  cv::EventSink previous;
  std::mutex mutex;
  Ids events;
  std::string id;
};

TEST_F(Preparation, EndsReadyOrStoppedAndAcceptsTheNextAttempt) {
  // The installer's own message comes back unchanged, and the wrapper adds the "Stopped" event.
  auto failed = cv::mc::install_instance_with(id, [](cv::mc::Instance&) -> cv::Result<> {
    return cv::fail("Could not reach piston-meta.mojang.com (offline)");
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Could not reach piston-meta.mojang.com (offline)");
  EXPECT_EQ(seen(), Ids{progress(id, "Stopped")});
  EXPECT_TRUE(cv::mc::getting_ready_ids().empty());

  std::string installed_version;
  auto ready = cv::mc::install_instance_with(id, [&](cv::mc::Instance& instance) -> cv::Result<> {
    // The installer is handed the instance's stored record, so it sees the version given at
    // creation.
    installed_version = instance.version;
    return {};
  });
  EXPECT_TRUE(ready);
  EXPECT_EQ(installed_version, "1.20.1");
  // The list is never cleared, so it still begins with the first attempt's event.
  EXPECT_EQ(seen(), (Ids{progress(id, "Stopped"), progress(id, "Ready")}));
  EXPECT_TRUE(cv::mc::getting_ready_ids().empty());
}

// Two promises fix the order: the first installer reports that it is running, then waits until the
// test lets it finish.
TEST_F(Preparation, ASecondPreparationIsRefusedAndSoIsDeletingMeanwhile) {
  std::promise<void> started, finish;
  auto finish_now = finish.get_future().share();
  auto first = std::async(std::launch::async, [&] {
    return cv::mc::install_instance_with(id, [&](cv::mc::Instance&) -> cv::Result<> {
      started.set_value();
      finish_now.wait();
      return {};
    });
  });
  // From here on the first install holds the mark, so the refusals below don't depend on timing.
  started.get_future().wait();

  bool second_ran = false;
  auto second = cv::mc::install_instance_with(id, [&](cv::mc::Instance&) -> cv::Result<> {
    second_ran = true;
    return {};
  });
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "This instance is already getting ready.");
  EXPECT_FALSE(second_ran);
  // The refused attempt must not send "Stopped", which would look like the end of the install
  // still running.
  EXPECT_TRUE(seen().empty());
  auto deleted = cv::mc::delete_instance(id);
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().message, "Close Minecraft before deleting this instance.");

  // The first install can't return before this, so it has to come before its result is asked for.
  finish.set_value();
  EXPECT_TRUE(first.get());
  EXPECT_EQ(seen(), Ids{progress(id, "Ready")});
  EXPECT_TRUE(cv::mc::load_instance(id));
}

TEST_F(Preparation, RefusalsBeforeInstallingSendNoEventAndLeaveTheListAsItWas) {
  // A mark on another id shows that a refused install takes away nothing but its own.
  auto held = cv::mc::mark_busy("other", "A test job");
  // A dev path alone turns the install down, although the instance exists and its version is
  // valid.
  ASSERT_TRUE(cv::mc::update_instance(id, [](cv::mc::Instance& i) { i.dev = "/home/me/client"; }));
  bool ran = false;
  // Stands in for the installer and only notes that it was called; each of these refusals has to
  // come before that.
  auto never = [&](cv::mc::Instance&) -> cv::Result<> {
    ran = true;
    return {};
  };
  struct Case {
    std::string id;
    const char* message;
  };
  const Case cases[] = {
      {id, "The dev client builds from its own project when you press Play."},
      {"missing", "That instance no longer exists."},
      {"a|b", "\"a|b\" can't be used as a name."},
  };
  for (const auto& c : cases) {
    auto answer = cv::mc::install_instance_with(c.id, never);
    ASSERT_FALSE(answer) << c.id;
    EXPECT_EQ(answer.error().message, c.message);
    EXPECT_EQ(cv::mc::getting_ready_ids(), Ids{"other"}) << c.id;
  }
  EXPECT_FALSE(ran);
  EXPECT_TRUE(seen().empty());
}

TEST_F(Preparation, AnInstallerThatThrowsStillReleasesTheGuard) {
  // The exception goes on to the caller instead of becoming a failed result, and the guard lets
  // the mark go on the way out.
  EXPECT_ANY_THROW((void)cv::mc::install_instance_with(
      id, [](cv::mc::Instance&) -> cv::Result<> { throw std::runtime_error("boom"); }));
  EXPECT_TRUE(cv::mc::getting_ready_ids().empty());
}

}  // namespace
