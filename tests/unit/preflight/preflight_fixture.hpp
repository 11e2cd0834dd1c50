#pragma once
// One instance in a fresh data folder, its "mods" folder, the settings and a
// machine of a chosen memory size, for the checks and the memory advice.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/paths.hpp"
#include "base/settings.hpp"
#include "mc/instance_store.hpp"
#include "platform/memory.hpp"
#include "support/temp_env.hpp"

namespace cv::preflight {

class PreflightFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_paths_for_tests();
    previous_ = platform::set_memory_source([this]() -> std::optional<std::uint64_t> {
      if (machine_mb == 0) return std::nullopt;
      return machine_mb << 20;
    });
  }
  void TearDown() override {
    platform::set_memory_source(std::move(previous_));
    reset_paths_for_tests();
  }

  // The instance "tour", named "Tour".
  mc::Instance& instance(std::string loader, std::string version, std::uint32_t memory_mb = 0) {
    record.id = "tour";
    record.name = "Tour";
    record.loader = std::move(loader);
    record.version = std::move(version);
    record.memory_mb = memory_mb;
    save();
    return record;
  }
  void save() { ASSERT_TRUE(mc::save_instance(record)); }
  std::filesystem::path game() const { return data_dir() / "instances" / "tour" / "minecraft"; }
  std::filesystem::path mods() const { return game() / "mods"; }
  void use_settings(std::uint32_t memory_mb, std::string java_path = "") {
    Settings settings;
    settings.memory_mb = memory_mb;
    settings.java_path = std::move(java_path);
    ASSERT_TRUE(save_settings(settings));
  }

  std::uint64_t machine_mb = 16384;  // 0: the machine cannot tell
  mc::Instance record;
  test::TempEnv env;

 private:
  platform::MemoryFn previous_;
};

}  // namespace cv::preflight
