// The checks before Play and the instance's memory over HTTP through the
// loopback test host: an instance made with create_instance, mod jars made
// at test time, a machine of 16 GiB.
#include <gtest/gtest.h>
#include <httplib.h>

#include "fakes/mod_jars.hpp"
#include "host_server.hpp"
#include "base/paths.hpp"
#include "base/settings.hpp"
#include "mc/instance.hpp"
#include "platform/memory.hpp"
#include "support/temp_env.hpp"

namespace cv {
namespace {

// Compares response bodies as raw text, so key order and wording are part of what is held fixed.
// Set-up puts the memory source and settings in place before the host starts, then makes one
// Fabric instance. The jars come after that, because their folder is found from the new instance's
// ID: two copies of one mod and one mod for another loader. Each test then asks about that
// instance through `id`. Tear-down stops the host before the earlier memory source is put back.
class PreflightThroughHost : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_paths_for_tests();
    // The source answers in bytes: 16384 shifted left by 20 is 17179869184, which needs the 64-bit
    // type. The source it replaces is kept for TearDown.
    previous_memory = platform::set_memory_source([] { return std::uint64_t{16384} << 20; });
    Settings settings;
    settings.client_everywhere = false;  // keeps the "mods" folder to the test's own jars
    ASSERT_TRUE(save_settings(settings));
    auto port = host.start(0);
    ASSERT_TRUE(port) << port.error().message;
    port_ = *port;
    auto [status, made] = call("create_instance", {{"name", "Tour"}, {"version", "1.20.1"},
                                                   {"loader", "fabric"}, {"loaderVersion", "0.15.11"}});
    ASSERT_EQ(status, 200) << made;
    id = json::parse(made)["id"];
    test::write_mod_jars(*mc::game_dir(id) / "mods",
                         {test::fabric_jar("lithium-0.11.2.jar", "lithium", "Lithium", "0.11.2"),
                          test::fabric_jar("lithium-0.11.1.jar", "lithium", "Lithium", "0.11.1"),
                          test::forge_jar("jei.jar", "jei", "Just Enough Items")});
  }
  void TearDown() override {
    host.stop();
    platform::set_memory_source(std::move(previous_memory));
    reset_paths_for_tests();
  }

  // Posts one command; answers its status and its body as it came.
  std::pair<int, std::string> call(const std::string& command, const json& args) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(std::chrono::seconds(30));
    auto res = client.Post(("/ipc/" + command).c_str(), args.dump(), "application/json");
    // With no HTTP answer at all the status is 0, which fails the status checks instead of reading
    // a missing response.
    if (!res) return {0, ""};
    return {res->status, res->body};
  }

  test::TempEnv env;
  platform::MemoryFn previous_memory;
  test::TestHost host;
  std::uint16_t port_ = 0;
  std::string id;
};

TEST_F(PreflightThroughHost, PreflightListsTheProblemsWithTheirFixes) {
  // The older Lithium, 0.11.1, is the copy to switch off, although 0.11.2 was written first. The
  // problem that stops the game comes ahead of the warning.
  auto [status, body] = call("preflight", {{"instance", id}});
  EXPECT_EQ(status, 200);
  EXPECT_EQ(body,
            R"({"problems":[)"
            R"({"level":"stop","title":"Two copies of Lithium","detail":"lithium-0.11.1.jar and )"
            R"(lithium-0.11.2.jar are both in the mods folder. Minecraft won't start with more )"
            R"(than one copy of a mod.","off":[{"file":"lithium-0.11.1.jar","name":"Lithium"}],)"
            R"("pick":null,"memory_mb":0,"settings":false},)"
            R"({"level":"warn","title":"Just Enough Items is a Forge mod","detail":"This is a )"
            R"(Fabric instance, which can't load Forge mods, so it does nothing here. Look for )"
            R"(its Fabric version on the Mods page.","off":[{"file":"jei.jar","name":"Just )"
            R"(Enough Items"}],"pick":null,"memory_mb":0,"settings":false}]})");

  // The body hasn't been parsed, so the expected text is dumped as JSON to get its quotes.
  auto [gone_status, gone] = call("preflight", {{"instance", "gone"}});
  EXPECT_EQ(gone_status, 400);
  EXPECT_EQ(gone, json("That instance no longer exists.").dump());
}

TEST_F(PreflightThroughHost, MemoryAdviceAnswersTheSuggestionAndTheAmountsInUse) {
  auto [status, body] = call("memory_advice", {{"instance", id}});
  EXPECT_EQ(status, 200);
  // "mods" counts all three jars, the duplicate and the Forge one included. "current" is 0 because
  // this instance has no amount of its own yet.
  EXPECT_EQ(body,
            R"({"current":0,"default":4096,"mods":3,"recommended":2560,"shaders":0,"system":16384})");
}

TEST_F(PreflightThroughHost, SetInstanceMemoryStoresTheClampedAmount) {
  // 512 is below the least amount allowed and is raised to 1024. The command answers only null, so
  // the stored value is read back through memory_advice.
  auto [status, body] = call("set_instance_memory", {{"instance", id}, {"memoryMb", 512}});
  EXPECT_EQ(status, 200);
  EXPECT_EQ(body, "null");
  EXPECT_EQ(json::parse(call("memory_advice", {{"instance", id}}).second)["current"], 1024);

  // 4294967296 is 2 to the power 32, one more than a u32 can hold. A number like that is refused
  // while the arguments are read, not clamped.
  auto [refused_status, refused] =
      call("set_instance_memory", {{"instance", id}, {"memoryMb", 4294967296ull}});
  EXPECT_EQ(refused_status, 400);
  EXPECT_EQ(refused, json("invalid args `memoryMb` for command `set_instance_memory`: invalid "
                          "value: integer `4294967296`, expected u32")
                         .dump());
}

}  // namespace
}  // namespace cv
