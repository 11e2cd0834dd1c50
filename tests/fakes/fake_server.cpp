/*
 * Runs an HTTP or HTTPS server on a loopback port from a background thread and answers from
 * handler tables that can change while it runs. The constructor finishes the socket set-up before
 * it starts that thread. Requests pass through dispatch(), which records them and picks a handler
 * under lock_, then waits and answers with the lock released. The serve functions all end in on().
 * Routes and the trusted CA file belong to the process's HTTP client, not to one server, so the
 * list of routed hosts has a mutex of its own.
 */
#include "fakes/fake_server.hpp"

#include <sys/socket.h>

#include <atomic>
#include <stdexcept>

#include "fakes/test_ca.hpp"
#include "support/http_library.hpp"
#include "base/digest.hpp"
#include "net/http.hpp"

namespace cv::test {
namespace {

// Each constructor reads this once, so a change leaves running servers as they are.
std::atomic<long> keep_alive_seconds{1};

// Cuts at the first "?", so "/a?x=1?y" gives "x=1?y".
std::string query_of(const httplib::Request& request) {
  auto at = request.target.find('?');
  return at == std::string::npos ? std::string() : request.target.substr(at + 1);
}

}  // namespace

// The name matches in any letter case, because httplib's Headers compares its keys that way. A
// missing header and an empty one both give an empty string.
std::string RecordedRequest::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

// Hash and size are taken from file.content, since the content parameter has been moved from by
// then.
FakeFile make_file(std::string path, std::string content) {
  FakeFile file{std::move(path), std::move(content)};
  file.sha1 = cv::sha1_hex(cv::as_bytes(file.content));
  file.size = file.content.size();
  return file;
}

Handler half_then(std::string content, std::function<bool()> go_on) {
  return [content = std::move(content), go_on = std::move(go_on)](const httplib::Request&,
                                                                  httplib::Response& response) {
    // The provider runs after the handler has returned, so it captures its own copies of content
    // and go_on.
    response.set_content_provider(
        content.size(), "application/octet-stream",
        [content, go_on](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          // httplib calls again with the offset moved on by what was written: of 5 bytes, 2 go out
          // at offset 0 and the other 3 at offset 2.
          if (offset == 0) return sink.write(content.data(), content.size() / 2);
          return go_on() && sink.write(content.data() + offset, content.size() - offset);
        });
  };
}

FakeServer::FakeServer() : FakeServer(Options{}) {}

FakeServer::FakeServer(Options options) : options_(std::move(options)) {
  prime_http_library();
  if (options_.tls) {
    auto cert = make_server_cert(options_.hosts);
    auto tls = std::make_unique<httplib::SSLServer>(cert.cert_file.c_str(), cert.key_file.c_str());
    // SSLServer reports a bad certificate or key through is_valid(), not by throwing.
    if (!tls->is_valid()) throw std::runtime_error("fake server: TLS set-up failed");
    server_ = std::move(tls);
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  int threads = options_.threads;
  // httplib calls this when it starts to listen and then owns the pool. A kept-alive connection
  // holds its thread while it is open, so the thread count limits how many connections are
  // answered at once.
  server_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  server_->set_keep_alive_max_count(100000);
  // Stopping waits for kept-alive connections to go quiet; clients other than
  // the shared one (the updater's) cannot be told to let go, so keep it short.
  server_->set_keep_alive_timeout(keep_alive_seconds.load());
  // Head and body go out in separate writes; without this each small answer
  // waits for the delayed ACK.
  server_->set_tcp_nodelay(true);
  // One catch-all per method leaves httplib's own routing fixed once the thread runs; later
  // handlers go into the tables behind lock_. httplib sends HEAD requests through Get too, but
  // their method stays "HEAD", so a handler set for "GET" does not match them.
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res); };
  const std::string any = ".*";
  server_->Get(any, handler);
  server_->Post(any, handler);
  server_->Put(any, handler);
  server_->Patch(any, handler);
  server_->Delete(any, handler);
  server_->Options(any, handler);
  int listener = -1;
  // Setting this callback replaces httplib's default, hence the explicit call to it. It runs
  // inside bind_to_any_port(), while listener is still in scope, and gives the descriptor that
  // listen() needs below.
  server_->set_socket_options([&listener](socket_t sock) {
    httplib::default_socket_options(sock);
    listener = sock;
  });
  int port = server_->bind_to_any_port("127.0.0.1");
  if (port <= 0) throw std::runtime_error("fake server: no free port");
  // The library listens with a backlog of 5; 48 connections at once would
  // overflow it and wait a second for the SYN to be sent again.
  ::listen(listener, 512);
  port_ = static_cast<std::uint16_t>(port);
  thread_ = serve_on_thread(*server_);
}

FakeServer::~FakeServer() {
  // The server's threads wait on kept-alive connections until the client lets go.
  cv::net::http_client().close_idle_connections();
  server_->stop();
  // The join must come before the members are destroyed, because the server's threads use the
  // tables and lock_ through dispatch().
  if (thread_.joinable()) thread_.join();
}

// The HTTPS form carries no port, so it reaches this server only after route() has been called.
std::string FakeServer::base_url() const {
  if (options_.tls && !options_.hosts.empty()) return "https://" + options_.hosts.front();
  return std::string(options_.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

namespace {
std::mutex routed_lock;
std::vector<std::pair<std::string, std::uint16_t>>& routed() {
  static std::vector<std::pair<std::string, std::uint16_t>> list;
  return list;
}
}  // namespace

std::vector<std::pair<std::string, std::uint16_t>> routed_hosts() {
  std::lock_guard guard(routed_lock);
  return routed();
}

// Routing a host twice keeps both entries in the list, in call order.
void route_host(const std::string& host, std::uint16_t port) {
  cv::net::set_route(host, port);
  {
    std::lock_guard guard(routed_lock);
    routed().emplace_back(host, port);
  }
  cv::net::set_test_ca_file(test_ca_file().string());
}

void FakeServer::route() const {
  for (const auto& host : options_.hosts) route_host(host, port_);
  // Repeated here so that a server without hosts also gets the test CA trusted.
  cv::net::set_test_ca_file(test_ca_file().string());
}

// A request that has already copied the old handler still finishes with it.
void FakeServer::on(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard guard(lock_);
  handlers_[{method, path}] = std::move(handler);
}

void FakeServer::otherwise(Handler handler) {
  std::lock_guard guard(lock_);
  otherwise_ = std::move(handler);
}

void FakeServer::on_prefix(const std::string& method, const std::string& prefix,
                           Handler handler) {
  std::lock_guard guard(lock_);
  prefix_handlers_[{method, prefix}] = std::move(handler);
}

void FakeServer::serve(const std::string& path, std::string body, std::string content_type) {
  on("GET", path, [body = std::move(body), content_type = std::move(content_type)](
                      const httplib::Request&, httplib::Response& res) {
    res.set_content(body, content_type.c_str());
  });
}

void FakeServer::serve_json(const std::string& path, const std::string& json_text) {
  serve(path, json_text, "application/json");
}

FakeFile FakeServer::serve_file(const std::string& path, std::string content) {
  FakeFile file = make_file(path, std::move(content));
  serve(path, file.content);
  return file;
}

void FakeServer::serve_status(const std::string& path, int status, std::string body) {
  on("GET", path, [status, body = std::move(body)](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    if (!body.empty()) res.set_content(body, "text/plain");
  });
}

void FakeServer::set_keep_alive_for_new_servers(std::chrono::seconds idle) {
  keep_alive_seconds = static_cast<long>(idle.count());
}

void FakeServer::set_delay(std::chrono::milliseconds delay) {
  std::lock_guard guard(lock_);
  delay_ = delay;
}

std::vector<RecordedRequest> FakeServer::requests() const {
  std::lock_guard guard(lock_);
  return requests_;
}

std::size_t FakeServer::count(const std::string& path) const {
  std::lock_guard guard(lock_);
  std::size_t n = 0;
  for (const auto& r : requests_)
    if (r.path == path) ++n;
  return n;
}

int FakeServer::peak_in_flight() const {
  std::lock_guard guard(lock_);
  return peak_;
}

// The handler is copied out and run without lock_, so it may call on() itself, as a skin upload in
// GameProfileService does through add_texture(), and slow handlers do not block each other.
void FakeServer::dispatch(const httplib::Request& request, httplib::Response& response) {
  Handler handler;
  std::chrono::milliseconds delay;
  {
    std::lock_guard guard(lock_);
    requests_.push_back(
        {request.method, request.path, request.target, query_of(request), request.headers,
         request.body});
    // Counted before the delay, so requests that are still waiting add to the peak.
    peak_ = std::max(peak_, ++in_flight_);
    auto it = handlers_.find({request.method, request.path});
    if (it != handlers_.end()) handler = it->second;
    // An empty Handler stored by on() counts as none and falls through to the prefixes.
    if (!handler) {
      std::size_t longest = 0;
      for (const auto& [key, candidate] : prefix_handlers_) {
        if (key.first != request.method || !request.path.starts_with(key.second)) continue;
        // For "/a/b/c" with prefixes "/a" and "/a/b", the first sets longest to 2 and the second,
        // with 4, replaces it.
        if (handler && key.second.size() < longest) continue;
        longest = key.second.size();
        handler = candidate;
      }
    }
    if (!handler) handler = otherwise_;
    delay = delay_;
  }
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
  if (handler) handler(request, response);
  else response.status = 404;
  std::lock_guard guard(lock_);
  --in_flight_;
}

}  // namespace cv::test
