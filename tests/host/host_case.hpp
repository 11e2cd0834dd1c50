#pragma once
// A test case against a running test host of its own: fresh data folders,
// the host started on a free port, commands posted as the page posts them.
#include <gtest/gtest.h>

#include <string>

#include "host_calls.hpp"
#include "host_server.hpp"
#include "base/paths.hpp"
#include "base/settings.hpp"
#include "support/service_world.hpp"
#include "support/temp_env.hpp"

namespace cv::test {

// What HostCase::create_instance is given: a Fabric instance unless a field
// says otherwise.
struct NewInstance {
  std::string name = "Modded";
  std::string version = "1.20.1";
  std::string loader = "fabric";
  std::string loader_version = "0.16.10";
};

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

  std::pair<int, json> call(const std::string& command, const json& args = json::object()) {
    return post_command(port_, command, args);
  }

  // Makes the instance over HTTP as the page does and answers its id; a
  // refusal fails the test and answers "".
  std::string create_instance(const NewInstance& made = {}) {
    auto [status, answer] = call("create_instance", {{"name", made.name},
                                                     {"version", made.version},
                                                     {"loader", made.loader},
                                                     {"loaderVersion", made.loader_version}});
    EXPECT_EQ(status, 200) << answer.dump();
    if (status != 200 || !answer.contains("id")) return "";
    return answer["id"];
  }

  // The client mod is not written into new instances, so "mods" holds the
  // test's own jars only.
  static void keep_the_client_mod_out() {
    Settings settings;
    settings.client_everywhere = false;
    ASSERT_TRUE(save_settings(settings));
  }

  TempEnv env;
  TestHost host;
  std::uint16_t port_ = 0;
};

// A HostCase whose player is signed in, against the fakes of the Corvane
// service and the game services. The folders in use are world.env's.
class SignedInHostCase : public HostCase {
 protected:
  ServiceWorld world;
};

}  // namespace cv::test
