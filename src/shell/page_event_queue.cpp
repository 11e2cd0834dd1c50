#include "shell/page_event_queue.hpp"

#include <deque>
#include <memory>
#include <mutex>

#include <glib.h>

#include "shell/page_script.hpp"

namespace cv::shell {
namespace {

struct EventQueue {
  DeliverScript deliver;
  std::mutex mutex;
  std::deque<std::string> waiting;
  bool draining = false;  // a drain is queued on the main loop, or running
};

// Delivers until the queue is empty, taking each event out under the lock and
// delivering it without: a sink called from a delivery only queues behind.
void drain(EventQueue& queue) {
  std::unique_lock lock(queue.mutex);
  while (!queue.waiting.empty()) {
    std::string script = std::move(queue.waiting.front());
    queue.waiting.pop_front();
    lock.unlock();
    queue.deliver(script);
    lock.lock();
  }
  queue.draining = false;
}

gboolean drain_on_main(gpointer data) {
  drain(**static_cast<std::shared_ptr<EventQueue>*>(data));
  return G_SOURCE_REMOVE;
}

void send(const std::shared_ptr<EventQueue>& queue, std::string script) {
  // The running loop's own thread, when nothing is waiting or being
  // delivered, delivers at once; so an event keeps its place before a reply
  // sent after it.
  bool on_main = g_main_context_is_owner(g_main_context_default());
  {
    std::lock_guard lock(queue->mutex);
    if (!on_main || queue->draining) {
      queue->waiting.push_back(std::move(script));
      if (queue->draining) return;
      queue->draining = true;
      // The queue lives as long as the sink; the drain holds it too.
      g_idle_add_full(G_PRIORITY_DEFAULT, drain_on_main, new std::shared_ptr<EventQueue>(queue),
                      [](gpointer data) { delete static_cast<std::shared_ptr<EventQueue>*>(data); });
      return;
    }
    queue->draining = true;
  }
  queue->deliver(script);
  drain(*queue);
}

}  // namespace

EventSink ordered_page_sink(DeliverScript deliver) {
  auto queue = std::make_shared<EventQueue>();
  queue->deliver = std::move(deliver);
  return [queue](std::string_view event, const ordered_json& payload) {
    send(queue, event_script(event, payload));
  };
}

}  // namespace cv::shell
