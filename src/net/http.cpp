#include "net/http.hpp"

#include <curl/curl.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <stdexcept>

#include "base/endpoints.hpp"
#include "base/runtime.hpp"
#include "net/trust_store.hpp"
#include "net/url.hpp"
#include "platform/proxy.hpp"

namespace cv::net {
namespace {

using Clock = std::chrono::steady_clock;

// Every idle handle holds at most one live connection, so the idle handles
// of a host are its idle connections: as many as the download queue is wide.
constexpr std::size_t kIdlePerHost = 48;
constexpr auto kIdleLimit = std::chrono::seconds(90);

// A transfer slower than this for this long is abandoned: a trickling
// server must not hold an install until the total time-out.
constexpr long kStallBytesPerSecond = 1;
constexpr long kStallSeconds = 30;

struct RoutingTable {
  std::shared_mutex lock;
  std::map<std::string, std::uint16_t> routes;
  std::string ca_file;
  long stall_bytes_per_second = kStallBytesPerSecond;
  long stall_seconds = kStallSeconds;
};

RoutingTable& routing() {
  static RoutingTable table;
  return table;
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string user_agent() {
  return "CorvaneLauncher/" + std::string(kVersion) + " (+" + std::string(endpoints().maker_site) +
         ")";
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool has_header(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (iequals(key, name)) return true;
  return false;
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

void append(Slist& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown) {
    (void)list.release();
    list.reset(grown);
  }
}

// What one transfer has seen so far; the curl callbacks fill it in.
struct Transfer {
  const HeadFn* on_head;
  const PieceFn* on_piece;
  ResponseHead head;
  bool location = false;
  bool head_done = false;
  bool stopped = false;
  bool redirected = false;
  bool bad_length = false;     // a Content-Length past 64 bits
  std::optional<std::string> fault;  // what an exception in a callback meant
};

// Digits only; a value past 64 bits is none.
std::optional<std::uint64_t> parse_length(std::string_view value) {
  if (value.empty()) return std::nullopt;
  std::uint64_t n = 0;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (n > (kMax - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

bool all_digits(std::string_view value) {
  return !value.empty() && value.find_first_not_of("0123456789") == std::string_view::npos;
}

void parse_header_line(Transfer& t, std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return;
  std::string_view name = line.substr(0, colon);
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (iequals(name, "location")) t.location = true;
  if (iequals(name, "content-length")) {
    if (auto n = parse_length(value)) t.head.content_length = n;
    else if (all_digits(value)) t.bad_length = true;
  }
  t.head.headers.emplace_back(std::string(name), std::string(value));
}

// A head is final unless it is informational or a redirect curl will follow.
bool head_is_final(Transfer& t, CURL* easy) {
  long code = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
  if (code >= 100 && code < 200) return false;
  if (code >= 300 && code < 400 && t.location) {
    t.redirected = true;
    return false;
  }
  t.head.status = static_cast<int>(code);
  return true;
}

struct Callbacks {
  CURL* easy;
  Transfer* t;
};

std::size_t read_header(Callbacks& cb, std::string_view line) {
  Transfer& t = *cb.t;
  if (t.head_done) return line.size();  // trailers
  if (line.starts_with("HTTP/")) {
    t.head = ResponseHead{};
    t.location = false;
    t.bad_length = false;
    return line.size();
  }
  if (line == "\r\n" || line == "\n") {
    // A length that does not fit is no length curl or a caller could hold to.
    if (t.bad_length) return 0;
    if (!head_is_final(t, cb.easy)) return line.size();
    t.head_done = true;
    if (*t.on_head && !(*t.on_head)(t.head)) {
      t.stopped = true;
      return 0;
    }
    return line.size();
  }
  parse_header_line(t, line);
  return line.size();
}

std::size_t read_piece(Transfer& t, std::string_view piece) {
  if (!t.head_done) return piece.size();  // body of a followed redirect
  if (*t.on_piece && !(*t.on_piece)(piece)) {
    t.stopped = true;
    return 0;
  }
  return piece.size();
}

// Nothing may unwind through curl's C frames: an exception ends the transfer
// with a sentence instead.
template <class Fn>
std::size_t guarded(Transfer& t, Fn&& fn) {
  try {
    return fn();
  } catch (const std::bad_alloc&) {
    t.fault = "not enough memory for the answer";
  } catch (const std::length_error&) {
    t.fault = "not enough memory for the answer";
  } catch (...) {
    t.fault = "error decoding response body";
  }
  return 0;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& cb = *static_cast<Callbacks*>(user);
  return guarded(*cb.t, [&] { return read_header(cb, std::string_view(data, size * count)); });
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Callbacks*>(user)->t;
  return guarded(t, [&] { return read_piece(t, std::string_view(data, size * count)); });
}

std::string effective_url(CURL* easy, const std::string& fallback) {
  char* url = nullptr;
  curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
  return redact_url(url ? std::string_view(url) : std::string_view(fallback));
}

HttpError describe(CURLcode code, const Transfer& t, CURL* easy, const std::string& url) {
  if (t.fault) return {ErrorKind::body, *t.fault};
  if (t.stopped) return {ErrorKind::stopped, "stopped by the caller"};
  if (t.head_done) return {ErrorKind::body, "error decoding response body"};
  bool redirect_fault = code == CURLE_TOO_MANY_REDIRECTS ||
                        (t.redirected && (code == CURLE_UNSUPPORTED_PROTOCOL ||
                                          code == CURLE_URL_MALFORMAT));
  std::string where = " for url (" + effective_url(easy, url) + ")";
  if (redirect_fault) return {ErrorKind::redirect, "error following redirect" + where};
  return {ErrorKind::request, "error sending request" + where};
}

// curl leaves the upper-case HTTP_PROXY alone (a CGI server sets it from a
// request header); a desktop program has no such caller, so it counts too.
void set_upper_case_http_proxy(CURL* easy, const std::string& url) {
  if (!url.starts_with("http://") || std::getenv("http_proxy")) return;
  if (const char* proxy = std::getenv("HTTP_PROXY"); proxy && *proxy)
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy);
}

bool environment_names_a_proxy() {
  for (const char* name :
       {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    if (const char* value = std::getenv(name); value && *value) return true;
  return false;
}

// The environment's proxy variables win, as curl reads them (NO_PROXY too,
// which curl also holds against a proxy set here); without any, the
// desktop's settings answer for this URL.
void set_proxy(CURL* easy, const std::string& url) {
  if (environment_names_a_proxy()) {
    set_upper_case_http_proxy(easy, url);
    return;
  }
  auto source = platform::proxy_source();
  std::string proxy = source ? source(url) : std::string(platform::kNoProxy);
  // The empty text is curl's "no proxy".
  curl_easy_setopt(easy, CURLOPT_PROXY, proxy == platform::kNoProxy ? "" : proxy.c_str());
}

// The routing table as one transfer uses it, copied under one lock.
struct Routing {
  Slist routes;
  std::string ca_file;
  long stall_bytes_per_second;
  long stall_seconds;
};

Routing current_routing() {
  Routing out;
  auto& table = routing();
  std::shared_lock guard(table.lock);
  for (const auto& [host, port] : table.routes) {
    // "host" matches every port; "host:port" only that one.
    std::string from = host.find(':') == std::string::npos ? host + ":" : host;
    append(out.routes, from + ":127.0.0.1:" + std::to_string(port));
  }
  out.ca_file = table.ca_file;
  out.stall_bytes_per_second = table.stall_bytes_per_second;
  out.stall_seconds = table.stall_seconds;
  return out;
}

// Name lookups shared by a client's transfers, on whatever thread they run.
// TLS sessions are not: libcurl before 8.10 hands the one SSL_SESSION it
// caches to every connection that resumes it, and OpenSSL does not allow one
// session in use on two threads, locks or not. Each pooled handle keeps its
// own session cache instead (libcurl's default), used by one thread at a
// time like the handle itself. Nor are connections, which libcurl does not
// support sharing across threads: each handle holds its own.
struct Share {
  CURLSH* handle = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  Share() {
    handle = curl_share_init();
    auto lock = [](CURL*, curl_lock_data data, curl_lock_access, void* user) {
      static_cast<Share*>(user)->locks[data].lock();
    };
    auto unlock = [](CURL*, curl_lock_data data, void* user) {
      static_cast<Share*>(user)->locks[data].unlock();
    };
    curl_share_setopt(handle, CURLSHOPT_LOCKFUNC, static_cast<curl_lock_function>(lock));
    curl_share_setopt(handle, CURLSHOPT_UNLOCKFUNC, static_cast<curl_unlock_function>(unlock));
    curl_share_setopt(handle, CURLSHOPT_USERDATA, this);
    curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }
  ~Share() { curl_share_cleanup(handle); }
  Share(const Share&) = delete;
  Share& operator=(const Share&) = delete;
};

// A pooled handle with its live connection and its TLS sessions; it stays
// with the share it was attached to, which must outlive it.
struct Handle {
  CURL* easy = nullptr;
  std::shared_ptr<Share> share;
};

void clean_up(std::vector<Handle>& handles) {
  for (auto& h : handles) curl_easy_cleanup(h.easy);
  handles.clear();  // the shares go after their handles
}

}  // namespace

struct Client::Shared {
  ClientOptions options;

  struct Idle {
    Handle handle;
    Clock::time_point since;
  };
  std::mutex pool_lock;
  // By "scheme://host:port trust-generation": a connection or TLS session
  // (each handle keeps its own) verified under other roots is never reused.
  std::map<std::string, std::vector<Idle>> idle;
  std::shared_ptr<Share> share;

  Handle take(const std::string& key);
  void give_back(const std::string& key, Handle handle);
};

Handle Client::Shared::take(const std::string& key) {
  std::vector<Handle> stale;
  Handle found;
  {
    std::lock_guard guard(pool_lock);
    auto now = Clock::now();
    for (auto& [k, handles] : idle) {
      std::vector<Idle> kept;
      for (auto& h : handles) {
        if (now - h.since < kIdleLimit) kept.push_back(std::move(h));
        else stale.push_back(std::move(h.handle));
      }
      handles.swap(kept);
    }
    auto it = idle.find(key);
    if (it != idle.end() && !it->second.empty()) {
      found = std::move(it->second.back().handle);
      it->second.pop_back();
    } else {
      if (!share) share = std::make_shared<Share>();
      found.share = share;
    }
  }
  clean_up(stale);
  if (!found.easy) found.easy = curl_easy_init();
  return found;
}

void Client::Shared::give_back(const std::string& key, Handle handle) {
  {
    std::lock_guard guard(pool_lock);
    auto& handles = idle[key];
    if (handles.size() < kIdlePerHost) {
      handles.push_back({std::move(handle), Clock::now()});
      return;
    }
  }
  std::vector<Handle> extra;
  extra.push_back(std::move(handle));
  clean_up(extra);
}

Client::Client(ClientOptions options) : shared_(std::make_unique<Shared>()) {
  shared_->options = options;
  global_init();
}

Client::~Client() { close_idle_connections(); }

void Client::close_idle_connections() {
  std::map<std::string, std::vector<Shared::Idle>> idle;
  {
    std::lock_guard guard(shared_->pool_lock);
    idle.swap(shared_->idle);
  }
  std::vector<Handle> handles;
  for (auto& [key, entries] : idle)
    for (auto& entry : entries) handles.push_back(std::move(entry.handle));
  clean_up(handles);
}

namespace {

void set_common_options(CURL* easy, CURLSH* share, const ClientOptions& options) {
  const char* protocols = options.https_only ? "https" : "http,https";
  curl_easy_setopt(easy, CURLOPT_SHARE, share);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 15L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT, 600L);
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, 90L);
  curl_easy_setopt(easy, CURLOPT_MAXCONNECTS, 1L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, 15L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPINTVL, 15L);
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 128L * 1024);
  static const std::string agent = user_agent();
  curl_easy_setopt(easy, CURLOPT_USERAGENT, agent.c_str());
}

Slist request_headers(const Request& request) {
  Slist list;
  if (!has_header(request.headers, "accept")) append(list, "accept: */*");
  // curl would otherwise add these on its own for bodies.
  if (!has_header(request.headers, "content-type")) append(list, "Content-Type:");
  append(list, "Expect:");
  for (const auto& [name, value] : request.headers)
    append(list, value.empty() ? name + ";" : name + ": " + value);
  return list;
}

void set_method(CURL* easy, const Request& request) {
  if (request.method == "GET" && request.body.empty()) return;
  if (request.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    return;
  }
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                   static_cast<curl_off_t>(request.body.size()));
  curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, request.body.c_str());
  if (request.method != "POST")
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
}

}  // namespace

// One transfer set up on a pooled handle: what curl points into stays here,
// in place, until the transfer has ended.
struct Client::Active {
  Handle handle;
  std::string key;
  std::string url;
  Routing table;
  Trust trust;
  Slist headers;
  Transfer transfer;
  Callbacks callbacks{nullptr, &transfer};

  Active(const HeadFn* on_head, const PieceFn* on_piece) : transfer{on_head, on_piece} {}
};

namespace {

// Called by curl at least once a second, whether bytes move or not: the end
// of the runtime stops every transfer, a stalled one included.
int on_progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return stopping() ? 1 : 0; }

}  // namespace

HttpResult<std::unique_ptr<Client::Active>> Client::begin(const Request& request,
                                                          const HeadFn& on_head,
                                                          const PieceFn& on_piece) {
  auto target = parse_url(request.url);
  if (!target) return std::unexpected(target.error());

  auto active = std::make_unique<Active>(&on_head, &on_piece);
  active->url = target->url;
  active->table = current_routing();
  active->trust = current_trust(active->table.ca_file);
  active->key = target->origin + " " + std::to_string(active->trust.generation);
  active->handle = shared_->take(active->key);
  CURL* easy = active->handle.easy;
  if (!easy) return std::unexpected(HttpError{ErrorKind::builder, "builder error"});
  active->callbacks.easy = easy;
  const Routing& table = active->table;
  curl_easy_reset(easy);
  set_common_options(easy, active->handle.share->handle, shared_->options);
  curl_easy_setopt(easy, CURLOPT_URL, active->url.c_str());
  set_proxy(easy, active->url);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, table.stall_bytes_per_second);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, table.stall_seconds);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress);

  active->headers = request_headers(request);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, active->headers.get());
  set_method(easy, request);
  if (table.routes) curl_easy_setopt(easy, CURLOPT_CONNECT_TO, table.routes.get());
  // The shared store holds the default roots and the extra CA: curl reads no file itself.
  curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, use_trust_store);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, active->trust.roots.get());

  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &active->callbacks);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &active->callbacks);
  return active;
}

HttpResult<> Client::finish(Active& active, int code) {
  CURL* easy = active.handle.easy;
  HttpResult<> result;
  if (code != CURLE_OK || !active.transfer.head_done) {
    result = std::unexpected(describe(static_cast<CURLcode>(code), active.transfer, easy, active.url));
  }
  // Detach the per-request lists and the store before the handle goes back to the pool.
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(easy, CURLOPT_CONNECT_TO, nullptr);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, nullptr);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, nullptr);
  shared_->give_back(active.key, std::move(active.handle));
  return result;
}

HttpResult<> Client::stream(const Request& request, const HeadFn& on_head,
                            const PieceFn& on_piece) {
  auto active = begin(request, on_head, on_piece);
  if (!active) return std::unexpected(active.error());
  return finish(**active, curl_easy_perform((*active)->handle.easy));
}

std::vector<HttpResult<>> Client::stream_all(const std::vector<Streamed>& transfers) {
  std::vector<HttpResult<>> results(transfers.size());
  std::vector<std::unique_ptr<Active>> actives(transfers.size());
  // A transfer that never ends in the loop below (the multi handle failed) counts as not sent.
  std::vector<int> codes(transfers.size(), CURLE_SEND_ERROR);
  CURLM* multi = curl_multi_init();
  for (std::size_t i = 0; i < transfers.size(); ++i) {
    auto active = begin(*transfers[i].request, transfers[i].on_head, transfers[i].on_piece);
    if (!active) {
      results[i] = std::unexpected(active.error());
      continue;
    }
    actives[i] = std::move(*active);
    if (!multi || curl_multi_add_handle(multi, actives[i]->handle.easy) != CURLM_OK) {
      results[i] = finish(*actives[i], CURLE_FAILED_INIT);
      actives[i].reset();
    }
  }
  for (int running = 1; multi && running > 0;) {
    if (curl_multi_perform(multi, &running) != CURLM_OK) break;
    if (running > 0 && curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) break;
  }
  int left = 0;
  while (CURLMsg* message = multi ? curl_multi_info_read(multi, &left) : nullptr) {
    if (message->msg != CURLMSG_DONE) continue;
    for (std::size_t i = 0; i < actives.size(); ++i)
      if (actives[i] && actives[i]->handle.easy == message->easy_handle) codes[i] = message->data.result;
  }
  for (const auto& active : actives)
    if (active) curl_multi_remove_handle(multi, active->handle.easy);
  // The transfers' connections, and the TLS sessions they use, stay in the
  // multi handle's cache after the removal: the handles go back to the pool,
  // where another thread may take them, only once the cleanup has closed them.
  if (multi) curl_multi_cleanup(multi);
  for (std::size_t i = 0; i < actives.size(); ++i)
    if (actives[i]) results[i] = finish(*actives[i], codes[i]);
  return results;
}

HttpResult<Response> Client::send(const Request& request) {
  Response response;
  bool too_large = false;
  auto done = stream(
      request,
      [&](const ResponseHead& head) {
        response.head = head;
        too_large = head.content_length && *head.content_length > kDocumentLimit;
        return !too_large;
      },
      [&](std::string_view piece) {
        too_large = piece.size() > kDocumentLimit - response.body.size();
        if (!too_large) response.body.append(piece);
        return !too_large;
      });
  if (too_large)
    return std::unexpected(
        HttpError{ErrorKind::body, "the answer is larger than " + size_text(kDocumentLimit)});
  if (!done) return std::unexpected(done.error());
  return response;
}

Client& http_client() {
  // Built by exactly one caller while the others wait; never torn down, so a
  // request still running while the process ends finds it intact.
  static Client* client = new Client;
  return *client;
}

void set_route(std::string_view host, std::uint16_t port) {
  auto& table = routing();
  std::unique_lock guard(table.lock);
  table.routes[std::string(host)] = port;
}

void set_test_ca_file(std::string path) {
  auto& table = routing();
  std::unique_lock guard(table.lock);
  table.ca_file = std::move(path);
}

void set_stall_limit(long bytes_per_second, long seconds) {
  auto& table = routing();
  std::unique_lock guard(table.lock);
  table.stall_bytes_per_second = bytes_per_second;
  table.stall_seconds = seconds;
}

void clear_routes() {
  auto& table = routing();
  std::unique_lock guard(table.lock);
  table.routes.clear();
  table.ca_file.clear();
  table.stall_bytes_per_second = kStallBytesPerSecond;
  table.stall_seconds = kStallSeconds;
}

}  // namespace cv::net
