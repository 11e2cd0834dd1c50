#pragma once
// A loopback web server for tests (cpp-httplib on 127.0.0.1, a free port),
// plain or HTTPS with a certificate of the test CA. Handlers may be added at
// any time; every request is recorded, with the peak number in flight.
// Stopped in the destructor.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace cv::test {

struct RecordedRequest {
  std::string method;
  std::string path;    // percent-decoded
  std::string target;  // as sent: path and query, still encoded
  std::string query;   // the raw text after "?", empty when none
  httplib::Headers headers;
  std::string body;

  std::string header(const std::string& name) const;
};

// A document of a fake and what a download of it must check.
struct FakeFile {
  std::string path;
  std::string content;
  std::string sha1;  // of content, 40 lower-case hex digits
  std::uint64_t size = 0;
};
FakeFile make_file(std::string path, std::string content);

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

// Serves content, its length announced, in two halves: before the second,
// go_on is called (a gate can hold the download there, with the first half
// on the client's disk); when it answers false the connection is cut off
// there, as a killed download leaves it.
Handler half_then(std::string content, std::function<bool()> go_on);

class FakeServer {
 public:
  struct Options {
    bool tls = false;
    std::vector<std::string> hosts;  // names the certificate holds and route() routes
    int threads = 96;                // more than the client's 48 at once
  };
  FakeServer();
  explicit FakeServer(Options options);
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:port", or "https://<first host>" for a routed HTTPS fake.
  std::string base_url() const;

  // Sends requests for every host of the options (each name, any port) here,
  // and trusts the test CA.
  void route() const;

  // A handler for one method and exact path; a later one replaces it.
  void on(const std::string& method, const std::string& path, Handler handler);
  // Answers every request no exact handler takes (else 404).
  void otherwise(Handler handler);
  // A handler for every path that begins with prefix and has no exact handler;
  // the longest matching prefix wins.
  void on_prefix(const std::string& method, const std::string& prefix, Handler handler);
  void serve(const std::string& path, std::string body,
             std::string content_type = "application/octet-stream");
  void serve_json(const std::string& path, const std::string& json_text);
  FakeFile serve_file(const std::string& path, std::string content);
  void serve_status(const std::string& path, int status, std::string body = "");

  // Each request waits this long before it is answered, so that requests overlap.
  void set_delay(std::chrono::milliseconds delay);

  // How long fakes made from now on keep an idle connection open (1 s by
  // default). Benchmarks that race another client lengthen it, so that client
  // never finds a connection it holds closed under it.
  static void set_keep_alive_for_new_servers(std::chrono::seconds idle);

  std::vector<RecordedRequest> requests() const;
  std::size_t count(const std::string& path) const;
  int peak_in_flight() const;

 private:
  void dispatch(const httplib::Request& request, httplib::Response& response);

  Options options_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::uint16_t port_ = 0;

  mutable std::mutex lock_;
  std::map<std::pair<std::string, std::string>, Handler> handlers_;
  Handler otherwise_;
  std::map<std::pair<std::string, std::string>, Handler> prefix_handlers_;
  std::vector<RecordedRequest> requests_;
  std::chrono::milliseconds delay_{0};
  int in_flight_ = 0;
  int peak_ = 0;
};

// Every (host, port) that a route() of this process has set, in order, so a
// program can hand its fakes' routes to another process.
std::vector<std::pair<std::string, std::uint16_t>> routed_hosts();
// Sends requests for host to 127.0.0.1:port (a fake's own front), recorded
// with the others, and trusts the test CA.
void route_host(const std::string& host, std::uint16_t port);

}  // namespace cv::test
