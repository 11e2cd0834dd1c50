#pragma once
// A test case against a running test host of its own: fresh data folders,
// the host started on a free port, commands posted as the page posts them.
#include <gtest/gtest.h>

#include "host_calls.hpp"
#include "host_server.hpp"
#include "base/paths.hpp"
#include "support/temp_env.hpp"

namespace cv::test {

class HostCase : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_paths_for_tests();
    auto port = host.start(0);
    ASSERT_TRUE(port) << port.error().message;
    port_ = *port;
  }
  void TearDown() override {
    host.stop();
    reset_paths_for_tests();
  }

  std::pair<int, json> call(const std::string& command, const json& args) {
    return post_command(port_, command, args);
  }

  TempEnv env;
  TestHost host;
  std::uint16_t port_ = 0;
};

}  // namespace cv::test
