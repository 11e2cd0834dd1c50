// How calls are run and answered: sync before returning, async in finishing
// order, exactly one answer whatever the handler does.
#include <gtest/gtest.h>

#include <latch>
#include <stdexcept>
#include <thread>

#include "calls.hpp"
#include "app/command_table.hpp"

namespace cv::app {
namespace {

// The responder writes to locals by reference and they are read without a lock. That works only
// because the answer comes on this same thread before dispatch_command returns.
TEST(Dispatch, SyncCommandAnswersOnTheCallingThreadBeforeReturning) {
  auto caller = std::this_thread::get_id();
  int answers = 0;
  std::thread::id answered_on;
  app::Reply reply;
  ASSERT_TRUE(app::dispatch_command(app::Call{"features", json::object(), {}, [&](app::Reply r) {
                                      ++answers;
                                      answered_on = std::this_thread::get_id();
                                      reply = std::move(r);
                                    }}));
  // Counted instead of kept as a flag, so a second answer would be noticed too.
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(answered_on, caller);
  EXPECT_EQ(reply, test::ok(R"({"curseforge":false})"));
}

// install_instance stands in for any command marked Async; its refusal of the id is produced on
// the worker, so even an early error does not come back on the caller's thread.
TEST(Dispatch, AsyncCommandAnswersFromTheTaskPool) {
  auto caller = std::this_thread::get_id();
  std::promise<std::thread::id> answered_on;
  auto future = answered_on.get_future();
  // An id that can't be a folder name is refused without touching the disk.
  ASSERT_TRUE(app::dispatch_command(app::Call{"install_instance", json{{"id", ".a"}}, {}, [&](app::Reply r) {
                                      EXPECT_EQ(r, test::error("\".a\" can't be used as a name."));
                                      // Set after the check above, so the test wakes only once the
                                      // reply has been compared.
                                      answered_on.set_value(std::this_thread::get_id());
                                    }}));
  // The limit turns a lost answer into a failure instead of a test that hangs.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_NE(future.get(), caller);
}

// A latch fixes the finishing order without sleeping: "slow" is sent first but cannot return until
// the answer of "fast" is recorded. The pool must therefore run at least two tasks at once, as
// "slow" holds its worker while it waits.
TEST(Dispatch, AsyncAnswersComeBackInTheOrderTheyFinish) {
  // Shared, so the workers may still be leaving the responder when the test ends.
  struct State {
    std::latch second_done{1};
    // Guards order, which is written from the workers and read by the test.
    std::mutex lock;
    std::vector<std::string> order;
    std::promise<void> both;
  };
  auto state = std::make_shared<State>();
  const app::CommandTable table({
      command("slow", "test", app::Runs::Async, args(text("tag")),
              [state](std::string tag) -> Result<std::string> {
                // Blocks the worker until record has stored the first answer, which can only be
                // that of "fast".
                state->second_done.wait();
                return tag;
              }),
      command("fast", "test", app::Runs::Async, args(text("tag")),
              [](std::string tag) -> Result<std::string> { return tag; }),
  });
  auto record = [state](app::Reply r) {
    std::lock_guard guard(state->lock);
    state->order.push_back(r.body);
    // Lets "slow" go on. Its own answer still waits for the lock held here, so the two entries
    // cannot mix.
    if (state->order.size() == 1) state->second_done.count_down();
    // Reached for the second answer only; setting a promise twice would throw.
    if (state->order.size() == 2) state->both.set_value();
  };
  auto both = state->both.get_future();
  ASSERT_TRUE(app::dispatch_with(table, app::Call{"slow", json{{"tag", "first call"}}, {}, record}));
  ASSERT_TRUE(app::dispatch_with(table, app::Call{"fast", json{{"tag", "second call"}}, {}, record}));
  ASSERT_EQ(both.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  std::lock_guard guard(state->lock);
  // Bodies are JSON, so the returned strings carry their quotes.
  EXPECT_EQ(state->order, (std::vector<std::string>{"\"second call\"", "\"first call\""}));
}

// Has no std::exception base, so a handler that catches only std::exception would let it through.
struct NotStd {};

// An exception becomes an error reply with its what() text in brackets, for both ways of running.
// One without such a text gets the same sentence without the brackets.
TEST(Dispatch, AnEscapingExceptionIsStillAnsweredOnce) {
  const app::CommandTable table({
      command("throws_sync", "test", app::Runs::Sync, args(),
              []() -> Result<> { throw std::runtime_error("disk on fire"); }),
      command("throws_async", "test", app::Runs::Async, args(),
              []() -> Result<> { throw std::runtime_error("disk on fire"); }),
      command("throws_other", "test", app::Runs::Async, args(), []() -> Result<> { throw NotStd{}; }),
  });
  for (const char* name : {"throws_sync", "throws_async"}) {
    // New for each command, because the promise inside can be fulfilled just once.
    auto answers = std::make_shared<test::Answers>();
    auto future = answers->first.get_future();
    ASSERT_TRUE(app::dispatch_with(table, test::make_call(name, json::object(), {}, answers)));
    ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(future.get(), test::error("Something went wrong in the launcher (disk on fire)."));
    // The future shows only the first answer; the counter is what would reveal another.
    EXPECT_EQ(answers->count.load(), 1);
  }
  EXPECT_EQ(test::invoke("throws_other", json::object(), {}, table),
            test::error("Something went wrong in the launcher."));
}

// One command for each form of result: nothing becomes null, bytes stay raw, a record becomes
// JSON, and a failure becomes an error whatever the success type is.
TEST(Dispatch, AnswersByForm) {
  const app::CommandTable table({
      command("nothing", "test", app::Runs::Sync, args(), []() -> Result<> { return {}; }),
      command("bytes", "test", app::Runs::Sync, args(),
              []() -> Result<ByteBody> {
                // The leading zero and the 0xff, which is not valid UTF-8, show that the bytes are
                // not treated as text. The expected string needs its explicit length of 3, or it
                // would end at the zero.
                return ByteBody{0, 'a', 0xff};
              }),
      command("record", "test", app::Runs::Sync, args(),
              []() -> Result<Quick> {
                // The absent server must appear as null, not be left out of the object.
                return Quick{"w", std::nullopt};
              }),
      command("refuses", "test", app::Runs::Sync, args(),
              []() -> Result<std::uint64_t> { return fail("Close Minecraft first."); }),
  });
  EXPECT_EQ(test::invoke("nothing", json::object(), {}, table), test::ok("null"));
  EXPECT_EQ(test::invoke("bytes", json::object(), {}, table),
            (app::Reply{app::Reply::Kind::Bytes, std::string("\0a\xff", 3)}));
  EXPECT_EQ(test::invoke("record", json::object(), {}, table),
            test::ok(R"({"world":"w","server":null})"));
  EXPECT_EQ(test::invoke("refuses", json::object(), {}, table),
            test::error("Close Minecraft first."));
}

// The command still counts as dispatched when its responder throws, and also when there is no
// responder to call.
TEST(Dispatch, AResponderThatThrowsDoesNotEscape) {
  EXPECT_TRUE(app::dispatch_command(
      app::Call{"features", json::object(), {}, [](app::Reply) { throw std::runtime_error("gone"); }}));
  EXPECT_TRUE(app::dispatch_command(app::Call{"features", json::object(), {}, nullptr}));
}

}  // namespace
}  // namespace cv::app
