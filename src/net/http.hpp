#pragma once
// The backend's HTTP client (libcurl): one shared client for every request,
// the process-wide test routing table, and the texts its failures are told
// with. Requests block the calling thread; any thread may send at once. Once
// the runtime stops (base/runtime.hpp), every transfer ends within a second.
// http_client() builds the shared client once (a once-flag); the routing table
// is read under a shared lock once per request, never across I/O; the trusted
// roots are read once, at the first TLS handshake (net/trust_store.hpp). No
// exception of a caller's callback crosses libcurl: it ends the transfer with
// a sentence.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cv::net {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Bodies read whole into memory (send, fetch_json) stop past this: answers
// of metadata and services are far smaller, and a larger one must not fill
// the memory.
inline constexpr std::uint64_t kDocumentLimit = 64ull * 1024 * 1024;

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;   // added to the client's own "accept" and "user-agent"
  std::string body;  // sent when not empty, or whenever the method is not GET
};

// The final answer's head, after redirects.
struct ResponseHead {
  int status = 0;
  Headers headers;  // names as the server wrote them
  std::optional<std::uint64_t> content_length;
};

struct Response {
  ResponseHead head;
  std::string body;
};

enum class ErrorKind {
  builder,   // the request could not be built (the URL does not parse)
  request,   // connecting, TLS, sending, or waiting for the head failed (a
             // length past 64 bits, a stall included)
  redirect,  // more than 10 redirects, or a target that cannot be followed
  body,      // the body broke off, stalled or ran out of time while arriving,
             // a callback of the caller threw, or send's body passed its cap
  stopped,   // a callback of the caller asked to stop
};

// A failure of the client; text is its description, as messages quote it:
// "error sending request for url (https://host/path)". URLs in it carry no
// user info and no query.
struct HttpError {
  ErrorKind kind;
  std::string text;
};

template <class T = void>
using HttpResult = std::expected<T, HttpError>;

// Streaming callbacks. Returning false stops the transfer (ErrorKind::stopped).
using HeadFn = std::function<bool(const ResponseHead&)>;
using PieceFn = std::function<bool(std::string_view piece)>;

// One transfer of stream_all: the request and its callbacks, as stream takes them.
struct Streamed {
  const Request* request;
  HeadFn on_head;
  PieceFn on_piece;
};

struct ClientOptions {
  // Refuse plain http, redirects included (the updater's manifest and installer).
  bool https_only = false;
};

class Client {
 public:
  explicit Client(ClientOptions options = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends the request; on_head runs once the final head has arrived, before
  // any of its body is read, then on_piece for each piece of the body.
  HttpResult<> stream(const Request& request, const HeadFn& on_head, const PieceFn& on_piece);

  // Every request at once on the calling thread (libcurl's multi interface,
  // no thread of its own), each as stream sends it; the results in their order.
  std::vector<HttpResult<>> stream_all(const std::vector<Streamed>& transfers);

  // Sends the request and reads the whole body into memory. A body past
  // kDocumentLimit fails (ErrorKind::body, "the answer is larger than 64 MiB").
  HttpResult<Response> send(const Request& request);

  // Closes every idle connection (a fake server that stops waits for them).
  void close_idle_connections();

 private:
  struct Shared;
  struct Active;
  HttpResult<std::unique_ptr<Active>> begin(const Request& request, const HeadFn& on_head,
                                            const PieceFn& on_piece);
  HttpResult<> finish(Active& active, int code);  // code: the transfer's CURLcode
  std::unique_ptr<Shared> shared_;
};

// The shared client of the process, built on first use.
Client& http_client();

// "404 Not Found"; a code without a standard phrase: "599 <unknown status code>".
std::string status_text(int code);

// A size limit as sentences name it: "64 MiB" for whole mebibytes, else "{n} bytes".
std::string size_text(std::uint64_t bytes);

// The text between the second and the third "/"; the whole text when it holds
// fewer than two. A view into the argument.
std::string_view url_host(std::string_view url);

// The host as url_host finds it, less any user info: messages never show it.
std::string message_host(std::string_view url);

// The URL without user info, query or fragment, for error texts; the rest of
// the text stays as written.
std::string redact_url(std::string_view url);

// The test routing table: requests for host (or host:port) connect to
// 127.0.0.1:port instead; the CA file is trusted in addition to the system's
// roots. Tests only.
void set_route(std::string_view host, std::uint16_t port);
void set_test_ca_file(std::string path);
// Every transfer slower than bytes_per_second for seconds on end fails (by
// default 1 byte/s for 30 s). Tests shorten it.
void set_stall_limit(long bytes_per_second, long seconds);
// No routes, no extra CA, the default stall limit.
void clear_routes();

}  // namespace cv::net
