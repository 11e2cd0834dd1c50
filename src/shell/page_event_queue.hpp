#pragma once
// The page's events in one order from any thread: every event joins one FIFO
// queue, drained on the main loop's thread, which alone may hand them to the
// page. A main-thread send goes at once only when nothing waits before it;
// else it goes behind what a worker queued earlier. GLib only, display-free.
// The queue's own mutex is held for one push or pop, never while delivering.
#include <functional>
#include <string>

#include "base/events.hpp"

namespace cv::shell {

// Hands one event's script to the page; called on the main loop's thread,
// one at a time, in the order the events were sent.
using DeliverScript = std::function<void(const std::string& script)>;

// The event sink that queues each event's script (event_script) for deliver.
// Events sent after the loop has ended are never delivered.
EventSink ordered_page_sink(DeliverScript deliver);

}  // namespace cv::shell
