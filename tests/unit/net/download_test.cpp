#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "fakes/fake_server.hpp"
#include "fakes/raw_server.hpp"
#include "net/download.hpp"
#include "support/files.hpp"
#include "support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;
using cv::net::DownloadJob;
using cv::test::FakeServer;
using cv::test::RawServer;
using cv::test::read_file;
using cv::test::write_file;

fs::path part_of(fs::path path) { return path += ".part"; }

// Records the pauses between attempts instead of sleeping.
class Download : public ::testing::Test {
 protected:
  void SetUp() override {
    cv::net::set_retry_sleep([this](std::chrono::milliseconds ms) {
      std::lock_guard guard(lock);
      pauses.push_back(ms.count());
    });
  }
  void TearDown() override { cv::net::set_retry_sleep(nullptr); }

  cv::test::TempEnv env;
  std::mutex lock;
  std::vector<long> pauses;
};

TEST_F(Download, NotFoundThreeTimesLeavesNothingBehind) {
  FakeServer web;
  web.serve_status("/v/client.jar", 404, "missing");
  fs::path dest = env.root() / "new" / "folder" / "client.jar";
  std::string url = web.base_url() + "/v/client.jar";
  auto got = cv::net::download_file({url, dest});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "Could not download " + url + " (HTTP 404 Not Found)");
  EXPECT_EQ(web.count("/v/client.jar"), 3u);
  EXPECT_EQ(pauses, (std::vector<long>{400, 800, 1200}));
  EXPECT_FALSE(fs::exists(env.root() / "new"));
}

TEST_F(Download, ServerErrorOnceThenTheFile) {
  FakeServer web;
  auto file = cv::test::make_file("/f", "the content");
  std::atomic<int> calls{0};
  web.on("GET", "/f", [&](const httplib::Request&, httplib::Response& res) {
    if (calls++ == 0) res.status = 500;
    else res.set_content(file.content, "application/octet-stream");
  });
  fs::path dest = env.root() / "a" / "f.bin";
  auto got = cv::net::download_file({web.base_url() + "/f", dest, file.sha1, file.size});
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(read_file(dest), "the content");
  EXPECT_FALSE(fs::exists(part_of(dest)));
  EXPECT_EQ(pauses, (std::vector<long>{400}));
}

TEST_F(Download, ChecksDecideWhetherTheFileLands) {
  auto file = cv::test::make_file("/f", "pack content");
  auto empty = cv::test::make_file("/e", "");
  std::string upper = file.sha1;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string name;
    std::string path;
    std::optional<std::string> sha1;
    std::optional<std::uint64_t> size;
    bool lands;
  } cases[] = {
      {"right hash and size", "/f", file.sha1, file.size, true},
      {"no checks", "/f", std::nullopt, std::nullopt, true},
      {"hash in capitals", "/f", upper, file.size, false},
      {"hash with a blank", "/f", file.sha1 + " ", std::nullopt, false},
      {"right hash, other size", "/f", file.sha1, file.size + 1, false},
      {"other hash", "/f", empty.sha1, std::nullopt, false},
      {"empty body, empty hash and size 0", "/e", empty.sha1, 0, true},
      {"empty body, no checks", "/e", std::nullopt, std::nullopt, true},
  };
  FakeServer web;
  web.serve(file.path, file.content);
  web.serve(empty.path, empty.content);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pauses.clear();
    fs::path dest = env.root() / "dest.bin";
    write_file(dest, "old");
    std::string url = web.base_url() + c.path;
    auto got = cv::net::download_file({url, dest, c.sha1, c.size});
    EXPECT_FALSE(fs::exists(part_of(dest)));
    if (c.lands) {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(read_file(dest), c.path == "/f" ? file.content : "");
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message, "Could not download " + url + " (checksum mismatch)");
      EXPECT_EQ(read_file(dest), "old");
      EXPECT_EQ(pauses.size(), 3u);
    }
  }
}

TEST_F(Download, BrokenBodyKeepsThePartFileAndTheOldDestination) {
  RawServer server(RawServer::short_body(100, 10));
  fs::path dest = env.root() / "lib.jar";
  write_file(dest, "old");
  auto got = cv::net::download_file({server.url("/lib.jar"), dest});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message,
            "Could not download " + server.url("/lib.jar") + " (error decoding response body)");
  EXPECT_EQ(read_file(dest), "old");
  EXPECT_EQ(read_file(part_of(dest)), std::string(10, 'x'));
  EXPECT_EQ(server.requests(), 3);
}

TEST_F(Download, TheBodyStopsAtTheSizeOrTheCallersLimit) {
  constexpr std::uint64_t kMiB = 1 << 20;
  constexpr std::uint64_t kEndless = 256 * kMiB;  // far more than any buffer between the two
  struct Case {
    std::string name;
    std::function<RawServer::Answer(std::shared_ptr<std::atomic<std::uint64_t>>)> answer;
    std::optional<std::uint64_t> size;
    std::uint64_t limit;
    std::string text;  // empty: the file lands
  } cases[] = {
      {"no length, past the size",
       [&](auto sent) { return RawServer::unsized_body(kEndless, sent); }, 3, cv::net::kDownloadLimit,
       "checksum mismatch"},
      {"no length, past the limit",
       [&](auto sent) { return RawServer::unsized_body(kEndless, sent); }, std::nullopt, kMiB,
       "the file is larger than 1 MiB"},
      {"no length, exactly the limit",
       [&](auto sent) { return RawServer::unsized_body(kMiB, sent); }, std::nullopt, kMiB, ""},
      {"declared past the size", [](auto) { return RawServer::length_header("10", "0123456789"); },
       3, cv::net::kDownloadLimit, "checksum mismatch"},
      {"declared past the limit", [](auto) { return RawServer::length_header("1048577", ""); },
       std::nullopt, kMiB, "the file is larger than 1 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sent = std::make_shared<std::atomic<std::uint64_t>>(0);
    RawServer server(c.answer(sent));
    fs::path dest = env.root() / "f.bin";
    write_file(dest, "old");
    auto got = cv::net::download_file({server.url("/f.bin"), dest, std::nullopt, c.size, c.limit});
    EXPECT_FALSE(fs::exists(part_of(dest)));
    if (c.text.empty()) {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(fs::file_size(dest), c.limit);
      continue;
    }
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "Could not download " + server.url("/f.bin") + " (" + c.text + ")");
    EXPECT_EQ(read_file(dest), "old");
    // Three attempts, each stopped long before the end of the body.
    EXPECT_LT(sent->load(), kEndless / 4);
  }
}

TEST_F(Download, ARenameThatFailsKeepsTheCompletePartFile) {
  FakeServer web;
  web.serve("/f", "abc");
  fs::path dest = env.root() / "taken";
  write_file(dest / "inside", "x");  // a folder stands where the file should go
  auto got = cv::net::download_file({web.base_url() + "/f", dest});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message,
            "Could not download " + web.base_url() + "/f (Is a directory (os error 21))");
  EXPECT_EQ(read_file(part_of(dest)), "abc");
}

TEST_F(Download, FinalMessageHidesUserInfoAndQuery) {
  RawServer server(RawServer::close_at_once());
  std::string host = "127.0.0.1:" + std::to_string(server.port());
  auto got = cv::net::download_file(
      {"http://me:hunter2@" + host + "/f.jar?token=s3cret", env.root() / "f.jar"});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "Could not download http://" + host +
                                     "/f.jar (error sending request for url (http://" + host +
                                     "/f.jar))");
}

TEST_F(Download, OneDestinationIsDownloadedByOneCallerAtATime) {
  FakeServer web;
  web.set_delay(std::chrono::milliseconds(150));
  web.serve("/same", "same bytes");
  web.serve("/other", "other bytes");
  auto run_pair = [&](const fs::path& a, const fs::path& b) {
    std::jthread first([&] { EXPECT_TRUE(cv::net::download_file({web.base_url() + "/same", a})); });
    std::jthread second(
        [&] { EXPECT_TRUE(cv::net::download_file({web.base_url() + "/other", b})); });
  };
  // Different destinations overlap, so the fake can see two at once...
  run_pair(env.root() / "one", env.root() / "two");
  EXPECT_EQ(web.peak_in_flight(), 2);
  // ...and one destination never does.
  FakeServer serial;
  serial.set_delay(std::chrono::milliseconds(150));
  serial.serve("/same", "same bytes");
  serial.serve("/other", "other bytes");
  fs::path shared = env.root() / "shared.bin";
  {
    std::jthread first(
        [&] { EXPECT_TRUE(cv::net::download_file({serial.base_url() + "/same", shared})); });
    std::jthread second([&] {
      EXPECT_TRUE(cv::net::download_file({serial.base_url() + "/other", env.root() / "." / "shared.bin"}));
    });
  }
  EXPECT_EQ(serial.peak_in_flight(), 1);
  EXPECT_EQ(serial.requests().size(), 2u);
  EXPECT_FALSE(fs::exists(part_of(shared)));
}

// The real pause, once: a retry after a server error still succeeds.
TEST(DownloadRealTime, RetriesAfterARealPause) {
  cv::test::TempEnv env;
  FakeServer web;
  std::atomic<int> calls{0};
  web.on("GET", "/f", [&](const httplib::Request&, httplib::Response& res) {
    if (calls++ == 0) res.status = 503;
    else res.set_content("ok", "text/plain");
  });
  auto got = cv::net::download_file({web.base_url() + "/f", env.root() / "f"});
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(read_file(env.root() / "f"), "ok");
  EXPECT_EQ(calls, 2);
}

}  // namespace
