#pragma once
// Worlds made on disk for the world tests, and zip archives read back with
// libzip as a stranger's unzip would see them.
#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "base/paths.hpp"
#include "mc/instance.hpp"
#include "platform/trash.hpp"
#include "support/files.hpp"
#include "support/gate.hpp"
#include "support/temp_env.hpp"
#include "worlds/backups.hpp"

namespace cv::worlds::test_trees {

namespace fs = std::filesystem;

// Bytes that do not compress.
inline std::string noise(std::size_t size) {
  std::string out(size, '\0');
  std::mt19937 random(7);
  for (auto& c : out) c = static_cast<char>(random());
  return out;
}

// While it lives, writing a file past `bytes` fails with EFBIG ("File too
// large") instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &before_);
    rlimit small = before_;
    small.rlim_cur = bytes;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  }
  ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &before_); }

 private:
  rlimit before_{};
};

// While it lives, this process obeys file modes even when run as root: the
// capabilities that override them leave its effective set.
class ModesObeyed {
 public:
  ModesObeyed() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    ::syscall(SYS_capget, &header_, before_);
    __user_cap_data_struct fewer[2] = {before_[0], before_[1]};
    fewer[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    ::syscall(SYS_capset, &header_, fewer);
  }
  ~ModesObeyed() { ::syscall(SYS_capset, &header_, before_); }

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct before_[2]{};
};

inline void set_mtime(const fs::path& path, std::int64_t seconds, long nanoseconds = 0) {
  timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

struct ReadEntry {
  std::string name;
  std::uint16_t method = 0;
  std::time_t mtime = 0;
  std::string bytes;  // files only
};

// Every entry in central directory order; fails the test when the archive
// or an entry cannot be read (CRC checked).
inline std::vector<ReadEntry> read_zip(const fs::path& path) {
  std::vector<ReadEntry> out;
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  EXPECT_NE(archive, nullptr) << path << " error " << error;
  if (archive == nullptr) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    EXPECT_EQ(zip_stat_index(archive, i, 0, &st), 0);
    ReadEntry entry{st.name, st.comp_method, st.mtime, {}};
    if (!entry.name.ends_with('/')) {
      zip_file_t* file = zip_fopen_index(archive, i, 0);
      EXPECT_NE(file, nullptr) << entry.name;
      char buffer[65536];
      for (zip_int64_t n; file && (n = zip_fread(file, buffer, sizeof buffer)) > 0;)
        entry.bytes.append(buffer, static_cast<std::size_t>(n));
      if (file) zip_fclose(file);
    }
    out.push_back(std::move(entry));
  }
  zip_discard(archive);
  return out;
}

inline std::vector<std::string> names(const std::vector<ReadEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

// 1980-01-01 00:00:00 in local time, as a zip's date reads back.
inline std::time_t zip_epoch() {
  std::tm tm{};
  tm.tm_year = 80;
  tm.tm_mday = 1;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// Set on the thread whose clock call WorldsTest's gate stops.
inline thread_local bool stopped_at_clock = false;

// A data folder, the instance "Hub", a fixed backup clock and a recording
// Trash that deletes what it is given.
class WorldsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_paths_for_tests();
    previous_clock_ = set_unix_clock([this] { return now; });
    previous_trash_ = platform::set_trash([this](const fs::path& path) {
      trashed.push_back(path);
      if (trash_code != 0) return trash_code;
      fs::remove_all(path);
      return 0;
    });
  }
  void TearDown() override {
    set_unix_clock(previous_clock_);
    platform::set_trash(previous_trash_);
    reset_paths_for_tests();
  }

  fs::path saves() { return *mc::game_dir("Hub") / "saves"; }
  fs::path backups(const std::string& world) { return *instance_dir("Hub") / "backups" / world; }
  // A world with an empty "level.dat" last written at `seconds`.
  fs::path world(const std::string& id, std::int64_t seconds = 1'600'000'000) {
    auto dir = saves() / id;
    test::write_file(dir / "level.dat", "");
    set_mtime(dir / "level.dat", seconds);
    return dir;
  }
  // The backup clock stops the first call from a thread marked with
  // stopped_at_clock until let_go: that thread then holds its world, its
  // backup named but not yet begun.
  void gate_clock() {
    set_unix_clock([this]() -> std::uint64_t {
      if ((stopped_at_clock || stop_any_thread) && !gate_used.exchange(true)) at_clock.pass();
      return now;
    });
  }
  // A thread that never gets there fails the test instead of holding it.
  void wait_at_clock() { EXPECT_TRUE(at_clock.wait_reached()) << "nothing reached the clock"; }
  void let_go() { at_clock.open(); }

  std::vector<std::string> backup_files(const std::string& world) {
    std::vector<std::string> out;
    auto listed = list_world_backups("Hub", world);
    EXPECT_TRUE(listed) << listed.error().message;
    if (listed)
      for (const auto& b : *listed) out.push_back(b.file);
    return out;
  }

  test::TempEnv env;
  std::uint64_t now = 1'700'000'000;
  std::vector<fs::path> trashed;
  int trash_code = 0;
  std::atomic<bool> gate_used{false};
  // The gate stops the first call from any thread (work the job hands to
  // the blocking pool) in place of a marked one.
  std::atomic<bool> stop_any_thread{false};
  test::Gate at_clock;

 private:
  UnixClock previous_clock_;
  platform::TrashFn previous_trash_;
};

}  // namespace cv::worlds::test_trees
