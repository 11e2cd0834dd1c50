// Hostile answers from the fakes through the real commands: answers of many
// tiny values (each one far larger built than written) and an archive whose
// index inflates to 30 MB. Each case runs the command through the real
// dispatch in a child process and measures that process's peak memory, so
// one case's peak is not another's; the fakes keep serving from this one.
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "app/dispatch.hpp"
#include "base/text.hpp"
#include "fakes/modrinth.hpp"
#include "fakes/zip_maker.hpp"
#include "mc/instance.hpp"
#include "mc/instance_store.hpp"
#include "net/http.hpp"
#include "support/files.hpp"
#include "support/peak_memory.hpp"
#include "support/service_world.hpp"

namespace cv {
namespace {

constexpr long kMemoryCeilingMib = 512;

// A JSON array of count empty objects: count + 1 values, the shape that
// costs the most memory for the fewest bytes.
std::string empty_objects(std::size_t count) {
  std::string out = "[";
  out.reserve(3 * count + 1);
  for (std::size_t i = 0; i < count; ++i) out += i ? ",{}" : "{}";
  return out + "]";
}

constexpr std::size_t kMiB = 1 << 20;

// A 200 of head, then about `bytes` of an array of empty objects, then tail,
// made while it is sent: this process holds none of it, so the child's peak
// is its own.
test::Handler streamed(std::string head, std::size_t bytes, std::string tail) {
  const std::size_t items = bytes / 3;  // "[{}" then ",{}" each, then "]"
  const std::size_t length = head.size() + 3 * items + 1 + tail.size();
  return [=](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(
        length, "application/json", [=](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          std::string piece;
          for (std::size_t at = offset; at < length && piece.size() < 64 * 1024; ++at) {
            if (at < head.size()) piece += head[at];
            else if (at >= length - tail.size()) piece += tail[at - (length - tail.size())];
            else if (at == length - tail.size() - 1) piece += ']';
            else piece += at == head.size() ? '[' : "{},"[(at - head.size() + 2) % 3];
          }
          return sink.write(piece.data(), piece.size());
        });
  };
}
struct Outcome {
  app::Reply reply;
  long peak_mib = 0;
};

// The call's reply through the dispatch, awaited.
app::Reply reply_of(app::Call call) {
  std::promise<app::Reply> answered;
  call.responder = [&](app::Reply reply) { answered.set_value(std::move(reply)); };
  app::Reply reply;
  if (app::dispatch_command(std::move(call))) reply = answered.get_future().get();
  return reply;
}

// Runs the call through the dispatch in a child process (whose task pool
// starts there: this process never starts one) and answers its reply with
// the child's peak resident memory.
Outcome in_a_child(app::Call call) {
  // Under the sanitizers the figures would be theirs, and a fork beside
  // running threads can stop the child in their allocator's lock: the call
  // runs here, for its reply only.
  if (!test::kMemoryFiguresHold) return {.reply = reply_of(std::move(call))};
  // The child reuses no connection this process holds.
  net::http_client().close_idle_connections();
  ::malloc_trim(0);
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    app::Reply reply = reply_of(std::move(call));
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::string out = std::to_string(usage.ru_maxrss / 1024) + " " +
                      std::to_string(static_cast<int>(reply.kind)) + " " + reply.body;
    for (std::size_t at = 0; at < out.size();) {
      ssize_t n = ::write(pipe_fds[1], out.data() + at, out.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  // A case that runs away is stopped before it takes the machine's memory.
  std::atomic<bool> done{false};
  std::jthread watchdog([&] {
    while (!done) {
      std::ifstream status("/proc/" + std::to_string(pid) + "/status");
      for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:") && std::stol(line.substr(6)) > 4 * kMemoryCeilingMib * 1024)
          ::kill(pid, SIGKILL);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  std::string got;
  char buffer[1 << 16];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, n);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  done = true;
  Outcome outcome;
  std::size_t first = got.find(' '), second = got.find(' ', first + 1);
  if (first == std::string::npos || second == std::string::npos) {
    outcome.reply = {app::Reply::Kind::Error, "the child died: " + std::to_string(status)};
    return outcome;
  }
  outcome.peak_mib = std::stol(got.substr(0, first));
  outcome.reply.kind = static_cast<app::Reply::Kind>(std::stoi(got.substr(first + 1, second - first - 1)));
  outcome.reply.body = got.substr(second + 1);
  return outcome;
}

class HostileAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    modrinth.route();
    mc::Instance instance{.id = "modded", .name = "Modded", .version = "1.20.1",
                          .loader = "fabric", .loader_version = "0.16.10"};
    ASSERT_TRUE(mc::save_instance(instance));
    test::write_file(*mc::game_dir("modded") / "mods" / "sodium.jar", test::fabric_jar("sodium"));
  }

  // The command's reply, its peak memory asserted below the ceiling.
  app::Reply run(const std::string& name, const json& args) {
    return run_with(name, args);
  }
  app::Reply run_with(const std::string& name, std::variant<json, ByteBody> payload) {
    auto outcome = in_a_child({.name = name, .payload = std::move(payload)});
    if (test::kMemoryFiguresHold) {
      EXPECT_GT(outcome.peak_mib, 0);
      EXPECT_LT(outcome.peak_mib, kMemoryCeilingMib) << name;
    }
    return outcome.reply;
  }

  test::ServiceWorld world;
  test::ModrinthFake modrinth;
};

using Kind = app::Reply::Kind;

// Failures quote only the start of a reply: one may be megabytes long.
void expect_error(const app::Reply& reply, const std::string& sentence) {
  EXPECT_EQ(reply.kind, Kind::Error);
  EXPECT_EQ(excerpt(reply.body), sentence);
}

json reply_json(const app::Reply& reply) {
  EXPECT_EQ(reply.kind, Kind::Json) << excerpt(reply.body);
  return json::parse(reply.body, nullptr, false);
}

TEST_F(HostileAnswers, CatalogueAnswersOfTinyValues) {
  const json search = {{"source", "modrinth"}, {"query", ""}, {"kind", "mod"},
                       {"mcVersion", "1.20.1"}, {"loader", "fabric"}, {"offset", 0}};
  // Within the budget the page gets one page of hits; past it, nothing.
  modrinth.server().on("GET", "/v2/search", streamed(R"({"total_hits":1,"hits":)", kMiB, "}"));
  auto page = reply_json(run("search_mods", search));
  EXPECT_EQ(page["hits"].size(), 24u);
  EXPECT_EQ(page["total"], 1);
  modrinth.server().on("GET", "/v2/search", streamed(R"({"total_hits":1,"hits":)", 8 * kMiB, "}"));
  expect_error(run("search_mods", search), "error decoding response body");

  const json versions = {{"instance", "modded"}, {"source", "modrinth"}, {"project", "sodium"},
                         {"kind", "mod"}, {"current", ""}, {"crashed", false}};
  // Exactly as many values as a reader takes: the array and its items.
  modrinth.answer("/v2/project/sodium/version", 200, empty_objects(kMaxJsonValues - 1));
  EXPECT_EQ(reply_json(run("mod_versions", versions))["versions"].size(), 60u);
  modrinth.server().on("GET", "/v2/project/sodium/version", streamed("", 16 * kMiB, ""));
  expect_error(run("mod_versions", versions), "error decoding response body");

  modrinth.answer("/v2/project/sodium", 200,
                  R"({"title":"Sodium","gallery":)" + empty_objects(kMaxJsonValues - 3) + "}");
  auto project = reply_json(run("project_details", {{"source", "modrinth"}, {"id", "sodium"}}));
  EXPECT_EQ(project["title"], "Sodium");
  EXPECT_TRUE(project["gallery"].empty());
  modrinth.server().on("GET", "/v2/project/sodium", streamed("", 16 * kMiB, ""));
  expect_error(run("project_details", {{"source", "modrinth"}, {"id", "sodium"}}),
               "error decoding response body");

  modrinth.server().on("POST", "/v2/version_files", streamed("", 16 * kMiB, ""));
  modrinth.server().on("POST", "/v2/version_files/update", streamed("", 16 * kMiB, ""));
  expect_error(run("check_updates", {{"instance", "modded"}}), "error decoding response body");
}

TEST_F(HostileAnswers, ServiceAnswersOfTinyValues) {
  // Passed on whole while they can be read; past the budget they read as null.
  const std::string readable = empty_objects(kMaxJsonValues - 1);
  for (const char* command : {"friends_get", "party_get"}) {
    SCOPED_TRACE(command);
    const std::string path = command == std::string("friends_get") ? "/v1/friends" : "/v1/party";
    world.service.answer("GET " + path, {200, readable});
    auto whole = run(command, json::object());
    EXPECT_EQ(whole.kind, Kind::Json);
    EXPECT_TRUE(whole.body == readable) << excerpt(whole.body);
    world.service.server().on("GET", path, streamed("", 16 * kMiB, ""));
    auto past = run(command, json::object());
    EXPECT_EQ(past.kind, Kind::Json);
    EXPECT_EQ(excerpt(past.body), "null");
  }

  world.service.server().on("GET", "/v1/store", streamed("", 16 * kMiB, ""));
  EXPECT_TRUE(reply_json(run("cosmetics_get", json::object()))["store"].is_null());

  const std::string share = R"({"from":"Alex","manifest":{"files":)";
  world.service.server().on("GET", "/v1/share/ABC123", streamed(share, 16 * kMiB, "}}"));
  expect_error(run("share_lookup", {{"code", "abc123"}}), "error decoding response body");
  world.service.server().on("GET", "/v1/share/ABC123", streamed(share, 40 * kMiB, "}}"));
  expect_error(run("share_import", {{"code", "abc123"}}), "error decoding response body");
}

TEST_F(HostileAnswers, AModpackIndexThatInflatesToThirtyMegabytes) {
  const std::string index = R"({"name":"Bomb","files":)" + empty_objects(10'000'000) + "}";
  std::string archive = test::zip_bytes({{"modrinth.index.json", index}});
  ASSERT_LT(archive.size(), 200'000u);
  expect_error(run_with("import_mrpack", ByteBody(archive.begin(), archive.end())),
               "JSON with more than 1000000 values");
}

}  // namespace
}  // namespace cv
