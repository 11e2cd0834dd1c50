// The page's events leave in the order they were sent, whichever thread sent
// them, and reach the page only on the main loop's thread.
#include "shell/page_event_queue.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <glib.h>

namespace cv::shell {
namespace {

// A main loop on the default context, as the window runs it, with a delivery
// that records each event's name and whether it came on the loop's thread.
class PageEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    loop = g_main_loop_new(nullptr, FALSE);
    sink = ordered_page_sink([this](const std::string& script) {
      auto name_at = script.find("__deliver(\"") + 11;
      seen.push_back(script.substr(name_at, script.find('"', name_at) - name_at));
      on_loop.push_back(g_main_context_is_owner(g_main_context_default()) == TRUE);
      if (on_deliver) on_deliver(seen.back());
      if (seen.size() == wanted) g_main_loop_quit(loop);
    });
  }
  void TearDown() override { g_main_loop_unref(loop); }

  // Runs the loop until `count` events were delivered (or a bound passed,
  // which the caller's check then shows), with start run on it once what was
  // queued before has gone.
  void run(std::size_t count, std::function<void()> start) {
    wanted = count;
    auto* work = new std::function<void()>(std::move(start));
    g_idle_add_full(G_PRIORITY_LOW, [](gpointer data) -> gboolean {
      (*static_cast<std::function<void()>*>(data))();
      return G_SOURCE_REMOVE;
    }, work, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    guint bound = g_timeout_add_seconds(10, [](gpointer data) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(data));
      return G_SOURCE_REMOVE;
    }, loop);
    g_main_loop_run(loop);
    g_source_remove(bound);
  }

  void send_from_worker(const char* name) {
    std::thread worker([&] { sink(name, ordered_json::object()); });
    worker.join();
  }

  GMainLoop* loop = nullptr;
  EventSink sink;
  std::vector<std::string> seen;
  std::vector<bool> on_loop;
  std::size_t wanted = 0;
  std::function<void(const std::string&)> on_deliver;
};

using Names = std::vector<std::string>;

// A worker's "jobs" list still waiting for the loop, then a newer one sent on
// the main thread (a switch pressed as another job ends): the newer one last.
TEST_F(PageEvents, AMainThreadEventGoesBehindAWorkersQueuedBeforeIt) {
  run(4, [this] {
    send_from_worker("older");
    sink("newer", ordered_json::object());
    send_from_worker("later");
    sink("last", ordered_json::object());
  });
  EXPECT_EQ(seen, (Names{"older", "newer", "later", "last"}));
  EXPECT_EQ(on_loop, std::vector<bool>(4, true));
}

// With nothing waiting, a main-thread event goes at once; one sent while an
// event is being delivered, or before the loop runs, waits its turn.
TEST_F(PageEvents, EventsSentDuringADeliveryOrBeforeTheLoopKeepTheirTurn) {
  send_from_worker("before the loop");
  sink("also before", ordered_json::object());
  on_deliver = [this](const std::string& name) {
    if (name == "at once") {
      sink("sent while delivering", ordered_json::object());
      send_from_worker("from a worker meanwhile");
    }
  };
  run(5, [this] {
    EXPECT_EQ(seen, (Names{"before the loop", "also before"}));
    sink("at once", ordered_json::object());
    EXPECT_EQ(seen.size(), 5u) << "delivered at once, with what was sent meanwhile";
  });
  EXPECT_EQ(seen, (Names{"before the loop", "also before", "at once", "sent while delivering",
                         "from a worker meanwhile"}));
  EXPECT_EQ(on_loop, std::vector<bool>(5, true));
}

}  // namespace
}  // namespace cv::shell
