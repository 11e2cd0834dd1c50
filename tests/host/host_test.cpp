#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <filesystem>
// Ahead of the HTTP library, which includes <regex> too.
#include "base/regex.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include "bridge_script.hpp"
#include "host_options.hpp"
#include "host_program.hpp"
#include "host_server.hpp"
#include "app/data_folder.hpp"
#include "base/events.hpp"
#include "base/paths.hpp"
#include "base/runtime.hpp"
#include "shell/assets.hpp"
#include "support/hang_guard.hpp"
#include "support/temp_env.hpp"

extern char** environ;

namespace {

using cv::test::TestHost;
using cv::test::start_host_program;
using cv::test::stop_host_program;

std::string json_text(const std::string& sentence) { return cv::json(sentence).dump(); }

class HostTest : public testing::Test {
 protected:
  void start(cv::test::Dispatcher dispatcher = cv::app::dispatch_command) {
    cv::reset_paths_for_tests();
    host_ = std::make_unique<TestHost>(std::move(dispatcher));
    auto port = host_->start(0);
    ASSERT_TRUE(port) << port.error().message;
    port_ = *port;
  }
  void TearDown() override {
    if (host_) host_->stop();
    cv::reset_paths_for_tests();
  }
  httplib::Client client() {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(std::chrono::seconds(20));
    return c;
  }
  httplib::Result post(const std::string& command, const std::string& body,
                       const char* type = "application/json", httplib::Headers headers = {}) {
    return client().Post(("/ipc/" + command).c_str(), headers, body, type);
  }

  cv::test::TempEnv env_;
  std::unique_ptr<TestHost> host_;
  std::uint16_t port_ = 0;
};

TEST_F(HostTest, RunsTheRealDispatch) {
  start();
  struct Case {
    const char* command;
    const char* body;
    int status;
    std::string answer;  // empty: only the status is checked here
  };
  const Case cases[] = {
      {"x", "{}", 404, "Command x not found"},
      {"get_settings%20", "{}", 404, "Command get_settings  not found"},
      {"save_settings", "{}", 400,
       json_text("invalid args `settings` for command `save_settings`: "
                 "command save_settings missing required key settings")},
      {"get_settings", "{", 400, ""},
      {"", "{}", 404, "Command  not found"},
      {"features", "{}", 200, R"({"curseforge":false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto res = post(c.command, c.body);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    if (!c.answer.empty()) {
      EXPECT_EQ(res->body, c.answer);
    }
  }

  auto res = post("get_settings", "{}");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
  auto settings = cv::json::parse(res->body);
  EXPECT_EQ(settings["memory_mb"], 4096);
  EXPECT_EQ(settings["tray"], true);
}

TEST_F(HostTest, RefusesABodyThatIsNotJson) {
  start();
  // A reason that quotes bytes that are not UTF-8 still comes as a JSON string.
  for (const std::string body : {"{\"a\": 1, \"a\": 2}", "\"\xff\xfe\"", "{\"name\": \"\xc3\"}"}) {
    SCOPED_TRACE(body);
    auto res = post("get_settings", body);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(cv::json::parse(res->body).get<std::string>().rfind("The call's body isn't JSON (", 0), 0u);
  }
}

// A dispatch of our own: answers from another thread, later, as async commands do.
struct Recorded {
  std::string name;
  bool bytes = false;
  std::string payload;
  std::vector<cv::app::CallHeader> headers;
};

TEST_F(HostTest, AwaitsLateAnswersAndPassesBodiesAndHeaders) {
  auto seen = std::make_shared<std::vector<Recorded>>();
  start([seen](cv::app::Call call) {
    Recorded r{call.name, std::holds_alternative<cv::ByteBody>(call.payload), "", call.headers};
    if (r.bytes) {
      const auto& body = std::get<cv::ByteBody>(call.payload);
      r.payload.assign(body.begin(), body.end());
    } else {
      r.payload = std::get<cv::json>(call.payload).dump();
    }
    seen->push_back(r);
    if (call.name == "unknown") return false;
    if (call.name == "forgets") return true;  // the responder dies unanswered
    // Answered later from a task, as the dispatch answers an async command.
    cv::spawn_task([call = std::move(call)] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (call.name == "bytes")
        call.responder({cv::app::Reply::Kind::Bytes, std::string("\0\x01\xFF", 3)});
      else if (call.name == "refuses")
        call.responder({cv::app::Reply::Kind::Error, "No \"file\" came through."});
      else
        call.responder({cv::app::Reply::Kind::Json, R"({"ok":true})"});
    });
    return true;
  });

  auto res = post("echo", R"({"memoryMb": 2048})", "application/json",
                  {{"x-name", "Pack"}, {"X-Variant", "slim"}, {"Accept", "*/*"}, {"x-empty", ""},
                   {"x-file", "a%20b+c%zz"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, R"({"ok":true})");

  res = post("bytes", std::string("\x89PNG\0", 5), "application/octet-stream");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/octet-stream");
  EXPECT_EQ(res->body, std::string("\0\x01\xFF", 3));

  res = post("refuses", "{}");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(res->body, json_text("No \"file\" came through."));

  res = post("forgets", "{}");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(res->body, json_text("The command ended without an answer."));

  res = post("unknown", "{}");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  EXPECT_EQ(res->body, "Command unknown not found");

  ASSERT_EQ(seen->size(), 5u);
  EXPECT_EQ((*seen)[0].payload, R"({"memoryMb":2048})");
  // Only the x- headers, each as it was sent: an empty value is a value, and
  // nothing is percent-decoded.
  std::map<std::string, std::string> headers;
  for (const auto& h : (*seen)[0].headers) headers[h.name] = h.value;
  EXPECT_EQ(headers, (std::map<std::string, std::string>{
                         {"X-Variant", "slim"}, {"x-empty", ""}, {"x-file", "a%20b+c%zz"}, {"x-name", "Pack"}}));
  EXPECT_EQ((*seen)[0].headers.size(), 4u);
  EXPECT_TRUE((*seen)[1].bytes);
  EXPECT_EQ((*seen)[1].payload, std::string("\x89PNG\0", 5));
}

// Reads one /events stream on a thread until it has seen `count` events.
class EventReader {
 public:
  EventReader(std::uint16_t port, int count) : client_("127.0.0.1", port) {
    thread_ = std::thread([this, count] {
      client_.Get(
          "/events",
          [this](const httplib::Response&) {
            opened_.set_value();
            return true;
          },
          [this, count](const char* data, std::size_t size) {
            raw_.append(data, size);
            return events().second < count;
          });
      done_.set_value();
    });
  }
  ~EventReader() { thread_.join(); }
  bool wait_open() {
    return opened_.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  }
  std::string wait_text() {
    auto done = done_.get_future();
    if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) client_.stop();
    return events().first;
  }

 private:
  httplib::Client client_;
  std::promise<void> opened_, done_;
  // The complete events received so far and their number; comment lines
  // (the stream's keep-alives) left out.
  std::pair<std::string, int> events() const {
    std::pair<std::string, int> out;
    for (std::size_t at = 0, end; (end = raw_.find("\n\n", at)) != std::string::npos; at = end + 2) {
      if (raw_[at] == ':') continue;
      out.first += raw_.substr(at, end + 2 - at);
      ++out.second;
    }
    return out;
  }

  std::string raw_;
  std::thread thread_;
};

TEST_F(HostTest, StreamsEveryEmittedEventToEveryListener) {
  start();
  EventReader first(port_, 2), second(port_, 2);
  ASSERT_TRUE(first.wait_open());
  ASSERT_TRUE(second.wait_open());
  cv::emit("progress", cv::ordered_json{{"done", 1}, {"id", "pack"}, {"stage", "Line 1\nline 2"}, {"total", 3}});
  cv::emit("game", cv::ordered_json{{"id", "pack"}, {"running", true}});
  const std::string expected =
      "event: progress\ndata: {\"done\":1,\"id\":\"pack\",\"stage\":\"Line 1\\nline 2\",\"total\":3}\n\n"
      "event: game\ndata: {\"id\":\"pack\",\"running\":true}\n\n";
  EXPECT_EQ(first.wait_text(), expected);
  EXPECT_EQ(second.wait_text(), expected);
}

// Each open stream holds a server thread; streams whose clients went away
// must give theirs back, or a page reloaded often starves the commands.
TEST_F(HostTest, FreesTheThreadsOfAbandonedStreams) {
  start();
  std::vector<std::thread> clients;
  for (int i = 0; i < 40; ++i)
    clients.emplace_back([this] {
      httplib::Client c("127.0.0.1", port_);
      c.Get(
          "/events", [](const httplib::Response&) { return false; },  // leaves at once
          [](const char*, std::size_t) { return false; });
    });
  for (auto& t : clients) t.join();
  auto res = post("get_settings", "{}");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

// The frame key the page's bridge was given, read from the served page.
std::string frame_key_of(const std::string& page) {
  static const std::regex key(R"re("frame_key":"([0-9a-f]{32})")re");
  std::smatch found;
  return std::regex_search(page, found, key) ? found[1].str() : "";
}

TEST_F(HostTest, ServesThePageWithTheHttpBridge) {
  start();
  auto page = client().Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html");
  auto bridge = page->body.find("<script>");
  auto app = page->body.find("app.js");
  ASSERT_NE(bridge, std::string::npos);
  ASSERT_NE(app, std::string::npos);
  EXPECT_LT(bridge, app);
  EXPECT_NE(page->body.find("<title>Corvane Launcher</title>"), std::string::npos);
  EXPECT_NE(page->body.find(cv::find_asset("/page-bridge.js")->bytes), std::string::npos);
  EXPECT_NE(page->body.find(R"("calls":"/ipc/")"), std::string::npos);
  EXPECT_NE(page->body.find(R"("events":"/events","shell":false,"version":"0.5.0")"), std::string::npos);
  EXPECT_FALSE(frame_key_of(page->body).empty());

  auto script = client().Get("/app.js");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->status, 200);
  EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript");
  EXPECT_EQ(script->body, cv::find_asset("/app.js")->bytes);

  auto missing = client().Get("/nothing-here.js");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
}

// Only a top-level document gets the bridge and its key: a frame's document
// and a fetch of the page get the page alone.
TEST_F(HostTest, GivesTheBridgeOnlyToATopLevelDocument) {
  start();
  const std::pair<const char*, bool> cases[] = {
      {"document", true}, {"iframe", false}, {"frame", false}, {"empty", false}, {"object", false}};
  for (const auto& [dest, bridged] : cases) {
    SCOPED_TRACE(dest);
    auto page = client().Get("/", {{"Sec-Fetch-Dest", dest}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body.find("__CORVANE__") != std::string::npos, bridged);
    EXPECT_EQ(!frame_key_of(page->body).empty(), bridged);
  }
}

// A call a browser page makes must carry the key of a page the host served;
// a client that is no browser (curl, these tests) needs none.
TEST_F(HostTest, RefusesBrowserCallsWithoutTheMainFramesKey) {
  start();
  std::string key = frame_key_of(client().Get("/")->body);
  ASSERT_FALSE(key.empty());
  const std::string origin = "http://127.0.0.1:" + std::to_string(port_);
  struct Case {
    const char* name;
    httplib::Headers headers;
    int status;
  };
  const Case cases[] = {
      {"a page's call with the key", {{"Origin", origin}, {"x-cv-frame", key}}, 200},
      {"a page's call without it", {{"Origin", origin}}, 403},
      {"a frame's call, same site", {{"Sec-Fetch-Site", "same-origin"}}, 403},
      {"a wrong key", {{"Sec-Fetch-Site", "same-origin"}, {"x-cv-frame", std::string(32, '0')}}, 403},
      {"the key twice", {{"Origin", origin}, {"x-cv-frame", key}, {"X-CV-Frame", key}}, 403},
      {"curl", {}, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = post("get_settings", "{}", "application/json", c.headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    if (c.status == 403) {
      EXPECT_EQ(res->body, json_text("Command get_settings not allowed by ACL"));
    }
  }
}

// Commands answer while many event streams stay open: each stream holds a
// connection of its own, never the threads the commands need.
TEST_F(HostTest, AnswersCommandsWhileManyStreamsStayOpen) {
  start();
  std::vector<std::unique_ptr<EventReader>> readers;
  for (int i = 0; i < 40; ++i) readers.push_back(std::make_unique<EventReader>(port_, 1));
  for (auto& reader : readers) ASSERT_TRUE(reader->wait_open());
  auto res = post("get_settings", "{}");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  cv::emit("game", cv::ordered_json{{"id", "pack"}, {"running", false}});
  for (auto& reader : readers) EXPECT_EQ(reader->wait_text(), "event: game\ndata: {\"id\":\"pack\",\"running\":false}\n\n");
}

// Answers go out without waiting for the client's acknowledgement of the
// previous segment: the connection the host accepted has TCP_NODELAY.
TEST_F(HostTest, AcceptedConnectionsSendWithoutDelay) {
  start();
  httplib::Client c("127.0.0.1", port_);
  c.set_keep_alive(true);
  auto res = c.Post("/ipc/features", "{}", "application/json");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  // The server's end of the kept-alive connection lives in this process.
  int accepted = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(entry.path().filename().string());
    sockaddr_in local{}, peer{};
    socklen_t length = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET ||
        ntohs(local.sin_port) != port_)
      continue;
    length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) continue;  // the listener
    int on = 0;
    length = sizeof on;
    ASSERT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &length), 0);
    EXPECT_EQ(on, 1);
    ++accepted;
  }
  EXPECT_EQ(accepted, 1);
}

TEST(WithBridge, PutsTheScriptBeforeThePagesFirstScript) {
  const std::string tag = "<script>B()</script>\n";
  const std::pair<std::string, std::string> cases[] = {
      {"<head><script src=\"app.js\"></script></head>", "<head>" + tag + "<script src=\"app.js\"></script></head>"},
      {"<HEAD><SCRIPT src=app.js></SCRIPT>", "<HEAD>" + tag + "<SCRIPT src=app.js></SCRIPT>"},
      {"<head><title>t</title></head><body>", "<head><title>t</title>" + tag + "</head><body>"},
      {"<p>bare</p>", tag + "<p>bare</p>"},
  };
  for (const auto& [html, expected] : cases) EXPECT_EQ(cv::test::with_bridge(html, "B()"), expected);
}

TEST(HostOptions, ReadsPortsRoutesTheCaFileAndTheClientId) {
  auto options = cv::test::parse_host_options(
      {"--port", "8123", "--route", "api.modrinth.com=127.0.0.1:4001", "--route",
       "piston-meta.mojang.com:443=127.0.0.1:4002", "--ca-file", "/tmp/ca.pem", "--client-id",
       "app-id-1"});
  ASSERT_TRUE(options) << options.error().message;
  EXPECT_EQ(options->port, 8123);
  ASSERT_EQ(options->routes.size(), 2u);
  EXPECT_EQ(options->routes[0].host, "api.modrinth.com");
  EXPECT_EQ(options->routes[0].port, 4001);
  EXPECT_EQ(options->routes[1].host, "piston-meta.mojang.com:443");
  EXPECT_EQ(options->routes[1].port, 4002);
  EXPECT_EQ(options->ca_file, "/tmp/ca.pem");
  EXPECT_EQ(options->client_id, "app-id-1");

  auto defaults = cv::test::parse_host_options({});
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->port, 0);
  EXPECT_TRUE(defaults->routes.empty());
  EXPECT_TRUE(defaults->client_id.empty());
}

TEST(HostOptions, RefusesWhatItCannotUse) {
  const std::vector<std::vector<std::string>> cases = {
      {"--port"},
      {"--port", "65536"},
      {"--port", "80x"},
      {"--port", "-1"},
      {"--route", "api.modrinth.com=10.0.0.1:4001"},  // only the loopback fakes
      {"--route", "=127.0.0.1:4001"},
      {"--route", "api.modrinth.com=127.0.0.1:0"},
      {"--route", "api.modrinth.com"},
      {"--client-id"},
      {"--verbose"},
  };
  for (const auto& args : cases)
    EXPECT_FALSE(cv::test::parse_host_options(args)) << testing::PrintToString(args);
}

int thread_count(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return 0;
}

// The program itself: its first line names the port, and SIGTERM ends it.
TEST(HostProgram, PrintsItsPortAndServes) {
  cv::test::TempEnv env;
  auto program = start_host_program({"--port", "0"});
  ASSERT_NE(program.port, 0);

  httplib::Client client("127.0.0.1", program.port);
  auto res = client.Post("/ipc/get_settings", "{}", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(cv::json::parse(res->body)["memory_mb"], 4096);
  // The program's data folder is the one the environment names.
  EXPECT_TRUE(std::filesystem::exists(env.data() / "CorvaneLauncher"));

  EXPECT_EQ(stop_host_program(program.pid), 0);
}

// A stop while a command waits (a sign-in poll pauses 30 s between polls, for
// up to half an hour): the command is cancelled and answered, then the
// program ends with 0.
TEST(HostProgram, AStopCancelsACommandThatWaitsAndEnds) {
  cv::test::TempEnv env;
  auto program = start_host_program({"--port", "0", "--client-id", "test-client",
                                     "--route", "login.microsoftonline.com=127.0.0.1:9"});
  ASSERT_NE(program.port, 0);
  int idle = thread_count(program.pid);
  std::future<httplib::Result> poll = std::async(std::launch::async, [&] {
    httplib::Client client("127.0.0.1", program.port);
    return client.Post("/ipc/login_poll", R"({"deviceCode": "d", "interval": 30, "expiresIn": 1800})",
                       "application/json");
  });
  // A thread for the connection and one for the command's task.
  while (thread_count(program.pid) < idle + 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(stop_host_program(program.pid), 0);
  auto res = poll.get();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(res->body, "\"cancelled\"");
}

// A stop that comes at once after the start (as a SIGTERM right after the
// program named its port) still ends the server: the listening thread may not
// have begun yet.
TEST(HostStop, AStopRightAfterTheStartEnds) {
  cv::test::TempEnv env;
  auto ended = cv::test::finishes_within([] {
    for (int i = 0; i < 200; ++i) {
      TestHost host;
      if (!host.start(0)) return false;
      host.stop();
    }
    return true;
  });
  ASSERT_TRUE(ended.has_value()) << "a stop waited for a server that had not begun";
  EXPECT_TRUE(*ended);
}

// A data folder another launcher holds: the program says so and ends.
TEST(HostProgram, RefusesADataFolderInUse) {
  cv::test::TempEnv env;
  cv::reset_paths_for_tests();
  ASSERT_TRUE(cv::app::take_data_folder());
  int err[2];
  ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  std::string exe = CV_TEST_HOST_EXE;
  std::vector<char*> argv = {exe.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(err[1]);
  std::string said;
  char c;
  while (read(err[0], &c, 1) == 1) said += c;
  close(err[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(said, "corvane-test-host: Another Corvane Launcher is already using the data folder. "
                  "Close it before starting a new one.\n");
}

}  // namespace
