#include "host_server.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "bridge_script.hpp"
#include "support/http_library.hpp"
#include "http_connection.hpp"
#include "base/events.hpp"
#include "base/json_records.hpp"
#include "shell/assets.hpp"
#include "shell/bridge_calls.hpp"
#include "shell/bridge_rules.hpp"
#include "shell/page_script.hpp"
#include "shots/shot_scheme.hpp"

namespace cv::test {

namespace {

// One open /events stream: the texts waiting to be written to it.
struct Stream {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::string> pending;
  bool closed = false;
};

// Every open stream; an event is formatted once and queued on each.
class EventHub {
 public:
  std::shared_ptr<Stream> open() {
    auto stream = std::make_shared<Stream>();
    std::lock_guard lock(mutex_);
    streams_.push_back(stream);
    return stream;
  }

  void drop(const std::shared_ptr<Stream>& stream) {
    std::lock_guard lock(mutex_);
    std::erase(streams_, stream);
  }

  void publish(std::string_view event, const ordered_json& payload) {
    std::string text = "event: " + std::string(event) + "\ndata: " + to_compact(payload) + "\n\n";
    std::lock_guard lock(mutex_);
    for (auto& stream : streams_) {
      std::lock_guard stream_lock(stream->mutex);
      stream->pending.push_back(text);
      stream->wake.notify_one();
    }
  }

  void close_all() {
    std::lock_guard lock(mutex_);
    for (auto& stream : streams_) {
      std::lock_guard stream_lock(stream->mutex);
      stream->closed = true;
      stream->wake.notify_one();
    }
  }

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<Stream>> streams_;
};

// Answers the HTTP request once, when the responder fires; a call whose every
// responder copy is dropped unanswered still gets a sentence instead of a hang.
struct ReplySlot {
  std::promise<app::Reply> promise;
  std::once_flag once;
  void answer(app::Reply reply) {
    std::call_once(once, [&] { promise.set_value(std::move(reply)); });
  }
  ~ReplySlot() { answer({app::Reply::Kind::Error, "The command ended without an answer."}); }
};

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

}  // namespace

struct TestHost::State {
  Dispatcher dispatcher;
  // Calls enter the dispatch one at a time, as they do from the window's
  // main thread: synchronous commands may rely on it.
  std::mutex dispatch_mutex;
  EventHub hub;
  // Only the main frame of a page the host served holds it.
  std::string frame_key = shell::make_frame_key();
  std::string bridge = host_bridge_script(frame_key);
  HostHttpServer server;
  std::thread thread;
  EventSink previous_sink;
  bool running = false;

  void route();
  void serve_ipc(const httplib::Request& req, httplib::Response& res);
  void serve_events(httplib::Response& res);
  void serve_asset(const httplib::Request& req, httplib::Response& res);
};

void TestHost::State::route() {
  server.Post(R"(/ipc/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
    serve_ipc(req, res);
  });
  server.Get("/events", [this](const httplib::Request&, httplib::Response& res) {
    serve_events(res);
  });
  // Test infrastructure for the browser tests: sends one event with the body
  // as its payload, through the same sink the backend's events take.
  server.Post(R"(/test/emit/([a-z-]+))", [](const httplib::Request& req, httplib::Response& res) {
    auto payload = parse_strict(req.body);
    if (!payload) {
      res.status = 400;
      return;
    }
    emit(req.matches[1].str(), ordered_json(*payload));
    res.status = 204;
  });
  // The window's "cvshot" scheme, here a path of the page's own origin. The
  // raw target, not the path the server already decoded once.
  server.Get(R"(/cvshot/.*)", [](const httplib::Request& req, httplib::Response& res) {
    auto shot = shots::serve_screenshot(std::string_view(req.target).substr(kShotRoute.size()));
    res.status = shot.status;
    std::string type;
    for (auto& [name, value] : shot.headers) {
      if (name == "Content-Type") type = value;
      else res.set_header(name, value);
    }
    res.set_content(std::move(shot.body), type);
  });
  server.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    serve_asset(req, res);
  });
}

namespace {

// A browser names where a request comes from (curl and the tests' own
// clients do not); a browser's call must then carry its main frame's key.
bool from_a_page(const httplib::Request& req) {
  return req.has_header("Origin") || req.has_header("Sec-Fetch-Site");
}

}  // namespace

void TestHost::State::serve_ipc(const httplib::Request& req, httplib::Response& res) {
  app::Call call;
  call.name = req.matches[1];
  for (const auto& [name, value] : req.headers)
    if (starts_with_ignoring_case(name, "x-")) call.headers.push_back({name, value});
  if (!shell::take_frame_key(call.headers, frame_key) && from_a_page(req)) {
    res.status = 403;
    res.set_content(shell::json_string(shell::acl_refusal_text(call.name)), "application/json");
    return;
  }
  auto payload = shell::call_payload(req.get_header_value("Content-Type"), req.body);
  if (!payload) {
    res.status = 400;
    res.set_content(shell::json_string(payload.error().message), "application/json");
    return;
  }
  call.payload = std::move(*payload);

  auto slot = std::make_shared<ReplySlot>();
  auto answer = slot->promise.get_future();
  call.responder = [slot](app::Reply reply) { slot->answer(std::move(reply)); };
  std::string name = call.name;
  bool known;
  {
    std::lock_guard lock(dispatch_mutex);
    known = dispatcher(std::move(call));
  }
  slot.reset();
  if (!known) {
    res.status = 404;
    res.set_content(app::unknown_command_text(name), "text/plain");
    return;
  }
  app::Reply reply = answer.get();  // async commands answer from a worker
  switch (reply.kind) {
    case app::Reply::Kind::Json:
      res.set_content(reply.body, "application/json");
      break;
    case app::Reply::Kind::Bytes:
      res.set_content(reply.body, "application/octet-stream");
      break;
    case app::Reply::Kind::Error:
      res.status = 400;
      res.set_content(shell::json_string(reply.body), "application/json");
      break;
  }
}

void TestHost::State::serve_events(httplib::Response& res) {
  // Opened before the headers go out, so a client that saw the stream open
  // receives every later event.
  auto stream = hub.open();
  res.set_header("Cache-Control", "no-cache");
  res.set_chunked_content_provider(
      "text/event-stream",
      [stream](std::size_t, httplib::DataSink& sink) {
        std::unique_lock lock(stream->mutex);
        stream->wake.wait_for(lock, std::chrono::seconds(1),
                              [&] { return stream->closed || !stream->pending.empty(); });
        if (stream->closed) return false;
        // A quiet second gets a comment line: only a write notices a client
        // that went away, and each open stream holds one of the server's threads.
        std::string text = stream->pending.empty() ? ":\n\n" : "";
        while (!stream->pending.empty()) {
          text += stream->pending.front();
          stream->pending.pop_front();
        }
        lock.unlock();
        return sink.write(text.data(), text.size());
      },
      [this, stream](bool) { hub.drop(stream); });
}

void TestHost::State::serve_asset(const httplib::Request& req, httplib::Response& res) {
  auto asset = find_asset(req.path);
  if (!asset) {
    res.status = 404;
    res.set_content("Not found", "text/plain");
    return;
  }
  if (asset->path == "/index.html" && gets_bridge(req.get_header_value("Sec-Fetch-Dest")))
    asset->bytes = with_bridge(std::move(asset->bytes), bridge);
  res.set_content(std::move(asset->bytes), asset->content_type);
}

TestHost::TestHost(Dispatcher dispatcher) {
  prime_http_library();
  state_ = std::make_unique<State>();
  state_->dispatcher = std::move(dispatcher);
  state_->route();
}

TestHost::~TestHost() { stop(); }

Result<std::uint16_t> TestHost::start(std::uint16_t port) {
  auto& server = state_->server;
  int bound = port == 0 ? server.bind_to_any_port("127.0.0.1")
                        : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) return fail("Couldn't listen on 127.0.0.1:" + std::to_string(port) + ".");
  State* state = state_.get();
  state->previous_sink = set_event_sink(
      [state](std::string_view event, const ordered_json& payload) { state->hub.publish(event, payload); });
  state->running = true;
  state->thread = serve_on_thread(state->server);
  return static_cast<std::uint16_t>(bound);
}

void TestHost::stop() {
  if (!state_->running) return;
  state_->running = false;
  set_event_sink(std::move(state_->previous_sink));
  state_->hub.close_all();
  state_->server.stop();
  if (state_->thread.joinable()) state_->thread.join();
}

}  // namespace cv::test
