/*
 * Ties the process-wide hooks for paths, secrets and time to the members of one test object, so a
 * test steers the code by changing a field: unix_time is the next clock reading, and during_sleep
 * acts in the middle of a poll. Each poll sleep is recorded and takes no real time. The raw file
 * helpers go around the account code, to plant or inspect exact bytes.
 */
#pragma once
// A fresh data folder, an in-memory secret store, a settable Unix clock and a
// poll clock that advances only when the poll sleeps.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "auth/book.hpp"
#include "auth/sign_in.hpp"
#include "auth/token_chain.hpp"
#include "fakes/sign_in_services.hpp"
#include "base/clock.hpp"
#include "base/paths.hpp"
#include "support/temp_env.hpp"

namespace cv::test {

inline std::string read_raw(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_raw(const std::filesystem::path& path, const std::string& bytes) {
  // A test may plant a file before anything has made the folder.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline auth::Account account(std::string uuid, std::string name, std::uint64_t expires = 0) {
  return {uuid, name, "x-" + uuid, "refresh-" + uuid, "mc-" + uuid, expires};
}

class AuthTest : public ::testing::Test {
 protected:
  // The members are built before this body runs, so the temporary environment already stands when
  // the paths are reset.
  AuthTest() {
    reset_paths_for_tests();
    use_fake_secret_store(secrets);
    set_unix_clock([this] { return unix_time; });
    auth::set_poll_timing({[this] { return start + elapsed; },
                           [this](std::chrono::seconds s) {
                             sleeps.push_back(s.count());
                             elapsed += s;
                             // Runs after the clock has moved, so the hook sees the time at the
                             // end of the sleep. Calling an empty std::function would throw, hence
                             // the check.
                             if (during_sleep) during_sleep();
                           }});
  }

  // The clock reads this object: none may read it once the test is gone.
  ~AuthTest() override { set_unix_clock(nullptr); }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& a : auth::load_book().accounts) out.push_back(a.name);
    return out;
  }

  TempEnv env;
  std::shared_ptr<FakeSecrets> secrets = std::make_shared<FakeSecrets>();
  std::uint64_t unix_time = 1'700'000'000;
  std::chrono::steady_clock::time_point start{};
  std::chrono::seconds elapsed{0};
  std::vector<long> sleeps;
  std::function<void()> during_sleep;
};

}  // namespace cv::test
