#pragma once
// A test case with a fresh data folder, the Modrinth fake routed, downloads
// retried without pauses, and a Fabric instance "inst" on 1.20.1.
#include <gtest/gtest.h>

#include "fakes/modrinth.hpp"
#include "base/paths.hpp"
#include "mc/instance_store.hpp"
#include "net/download.hpp"
#include "net/http.hpp"
#include "support/temp_env.hpp"

namespace cv::test {

class CatalogueCase : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_paths_for_tests();
    net::set_retry_sleep([](std::chrono::milliseconds) {});
    modrinth.route();
    make_instance("inst", "fabric");
  }
  void TearDown() override {
    net::set_retry_sleep(nullptr);
    net::clear_routes();
    reset_paths_for_tests();
  }

  void make_instance(const std::string& id, const std::string& loader,
                     const std::string& dev = "") {
    ASSERT_TRUE(mc::save_instance(
        {.id = id, .name = id, .version = "1.20.1", .loader = loader, .dev = dev}));
  }

  TempEnv env;
  ModrinthFake modrinth;
};

}  // namespace cv::test
