#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "main/events.hpp"
#include "main/paths.hpp"
#include "mc/instance_lifecycle.hpp"
#include "mc/instance_store.hpp"
#include "mc/preparation.hpp"
#include "support/temp_env.hpp"

namespace {

using Ids = std::vector<std::string>;

TEST(BusyGuard, OnePreparationPerIdUntilItsGuardEnds) {
  auto first = cv::mark_busy("a");
  ASSERT_TRUE(first);
  auto again = cv::mark_busy("a");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "This instance is already getting ready.");
  {
    auto other = cv::mark_busy("b");
    ASSERT_TRUE(other);
    EXPECT_EQ(cv::getting_ready_ids(), (Ids{"a", "b"}));
    EXPECT_FALSE(cv::is_getting_ready("A"));  // byte for byte
  }
  EXPECT_EQ(cv::getting_ready_ids(), Ids{"a"});

  // A moved guard releases once, from its new owner.
  std::optional<cv::BusyGuard> moved(std::move(*first));
  first = cv::fail("gone");
  EXPECT_TRUE(cv::is_getting_ready("a"));
  moved->release();
  moved->release();
  EXPECT_TRUE(cv::getting_ready_ids().empty());
  EXPECT_TRUE(cv::mark_busy("a"));
}

// The event's members, whatever their order.
std::string progress(const std::string& id, const std::string& stage) {
  return cv::json{{"id", id}, {"stage", stage}, {"done", 0}, {"total", 0}}.dump();
}

class Preparation : public ::testing::Test {
 protected:
  void SetUp() override {
    cv::reset_paths_for_tests();
    previous = cv::set_event_sink([this](std::string_view event, const cv::ordered_json& p) {
      std::lock_guard lock(mutex);
      if (event == "progress") events.push_back(cv::json::parse(p.dump()).dump());
    });
    auto made = cv::new_instance("Pack", "1.20.1", "vanilla", "");
    ASSERT_TRUE(made);
    id = made->id;
  }
  void TearDown() override {
    cv::set_event_sink(previous);
    cv::reset_paths_for_tests();
  }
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
  auto failed = cv::install_instance_with(id, [](cv::Instance&) -> cv::Result<> {
    return cv::fail("Could not reach piston-meta.mojang.com (offline)");
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Could not reach piston-meta.mojang.com (offline)");
  EXPECT_EQ(seen(), Ids{progress(id, "Stopped")});
  EXPECT_TRUE(cv::getting_ready_ids().empty());

  std::string installed_version;
  auto ready = cv::install_instance_with(id, [&](cv::Instance& instance) -> cv::Result<> {
    installed_version = instance.version;
    return {};
  });
  EXPECT_TRUE(ready);
  EXPECT_EQ(installed_version, "1.20.1");
  EXPECT_EQ(seen(), (Ids{progress(id, "Stopped"), progress(id, "Ready")}));
  EXPECT_TRUE(cv::getting_ready_ids().empty());
}

TEST_F(Preparation, ASecondPreparationIsRefusedAndSoIsDeletingMeanwhile) {
  std::promise<void> started, finish;
  auto finish_now = finish.get_future().share();
  auto first = std::async(std::launch::async, [&] {
    return cv::install_instance_with(id, [&](cv::Instance&) -> cv::Result<> {
      started.set_value();
      finish_now.wait();
      return {};
    });
  });
  started.get_future().wait();

  bool second_ran = false;
  auto second = cv::install_instance_with(id, [&](cv::Instance&) -> cv::Result<> {
    second_ran = true;
    return {};
  });
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "This instance is already getting ready.");
  EXPECT_FALSE(second_ran);
  EXPECT_TRUE(seen().empty());
  auto deleted = cv::delete_instance(id);
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().message, "Close Minecraft before deleting this instance.");

  finish.set_value();
  EXPECT_TRUE(first.get());
  EXPECT_EQ(seen(), Ids{progress(id, "Ready")});
  EXPECT_TRUE(cv::load_instance(id));
}

TEST_F(Preparation, RefusalsBeforeInstallingSendNoEventAndLeaveTheListAsItWas) {
  auto held = cv::mark_busy("other");
  ASSERT_TRUE(cv::update_instance(id, [](cv::Instance& i) { i.dev = "/home/me/client"; }));
  bool ran = false;
  auto never = [&](cv::Instance&) -> cv::Result<> {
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
    auto answer = cv::install_instance_with(c.id, never);
    ASSERT_FALSE(answer) << c.id;
    EXPECT_EQ(answer.error().message, c.message);
    EXPECT_EQ(cv::getting_ready_ids(), Ids{"other"}) << c.id;
  }
  EXPECT_FALSE(ran);
  EXPECT_TRUE(seen().empty());
}

TEST_F(Preparation, AnInstallerThatThrowsStillReleasesTheGuard) {
  EXPECT_ANY_THROW((void)cv::install_instance_with(
      id, [](cv::Instance&) -> cv::Result<> { throw std::runtime_error("boom"); }));
  EXPECT_TRUE(cv::getting_ready_ids().empty());
}

}  // namespace
