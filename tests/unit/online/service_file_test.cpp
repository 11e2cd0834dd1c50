// The service file for the in-game client mod, written after the launch's
// sign-in, and the token file's entry that goes with a signed-out account.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/paths.hpp"
#include "base/settings.hpp"
#include "base/state_files.hpp"
#include "mc/instance_store.hpp"
#include "net/http.hpp"
#include "online/commands.hpp"
#include "online/service_file.hpp"
#include "online/service_sign_in.hpp"
#include "play/launch.hpp"
#include "support/fake_program.hpp"
#include "support/files.hpp"
#include "support/service_world.hpp"

namespace cv {
namespace {

using test::ServiceWorld;

std::filesystem::path service_file() { return shared_dir() / "service.json"; }

std::string cached_tokens(std::uint64_t expires) {
  return to_pretty(ordered_json{
      {ServiceWorld::kUuid, {{"token", "cached-token-abc"}, {"expires", expires}}}});
}

mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

TEST(ServiceFile, ACachedTokenIsWrittenForTheModWithoutARequest) {
  for (bool presence : {true, false}) {
    SCOPED_TRACE(presence);
    ServiceWorld world;
    Settings settings;
    settings.friends_presence = presence;
    ASSERT_TRUE(save_settings(settings));
    test::write_file(online::tokens_path(), cached_tokens(world.now + 86'401));
    online::write_service_file_now(world.account);
    EXPECT_TRUE(world.service.requests().empty());
    EXPECT_TRUE(world.game.requests().empty());
    EXPECT_EQ(test::read_file(service_file()),
              "{\n  \"expires\": 1700086401,\n  \"shareServer\": " +
                  std::string(presence ? "true" : "false") +
                  ",\n  \"token\": \"cached-token-abc\",\n"
                  "  \"uuid\": \"0f1e2d3c4b5a69788796a5b4c3d2e1f0\"\n}");
    EXPECT_EQ(mode_of(service_file()), 0600u);
    EXPECT_EQ(mode_of(shared_dir()), 0700u);
  }
}

TEST(ServiceFile, ATokenWithoutExpiryIsWrittenWithZero) {
  ServiceWorld world;
  world.service.expires.reset();
  online::write_service_file_now(world.account);
  auto written = read_json_file(service_file());
  ASSERT_TRUE(written);
  EXPECT_EQ((*written)["expires"], 0);
  EXPECT_EQ((*written)["token"], "corvane-token-1");
}

TEST(ServiceFile, AFailedSignInLeavesTheFileAsItWas) {
  ServiceWorld world;
  test::write_file(service_file(), "earlier file");
  net::set_route("api.corvane.net", 1);
  online::write_service_file_now(world.account);
  EXPECT_EQ(test::read_file(service_file()), "earlier file");
}

// The launch starts the task with its account before the game files are
// installed, and goes on whatever the task does.
TEST(ServiceFile, EveryLaunchStartsItsOwnTask) {
  ServiceWorld world;
  Settings settings;
  settings.discord_status = false;
  settings.friends_presence = false;
  ASSERT_TRUE(save_settings(settings));
  test::write_file(online::tokens_path(), cached_tokens(world.now + 10 * 86'400));
  ASSERT_TRUE(mc::save_instance({.id = "a", .name = "A", .version = "1.21.1", .loader = "vanilla"}));
  play::LaunchServices services;
  services.account = [&]() -> Result<auth::Account> { return world.account; };
  services.install = [](mc::Instance&, const Settings&) -> Result<mc::GameFiles> {
    return fail("offline");
  };
  auto launched = play::launch_game("a", std::nullopt, services);
  ASSERT_FALSE(launched);
  EXPECT_EQ(launched.error().message, "offline");
  ASSERT_TRUE(test::eventually([] { return std::filesystem::exists(service_file()); }));
  EXPECT_EQ((*read_json_file(service_file()))["token"], "cached-token-abc");
  EXPECT_TRUE(world.service.requests().empty());
}

TEST(SigningOut, DropsTheAccountsTokenAndLeavesTheServiceFile) {
  ServiceWorld world;
  auto other = world.account_named("ab12cd34ab12cd34ab12cd34ab12cd34", "Alex");
  world.sign_in(other);
  ASSERT_TRUE(online::service_sign_in(world.account, false));
  ASSERT_TRUE(online::service_sign_in(other, false));
  test::write_file(service_file(), "for the mod");

  auto accounts = online::remove_account(ServiceWorld::kUuid);
  ASSERT_TRUE(accounts) << accounts.error().message;
  EXPECT_EQ(accounts->size(), 1u);
  auto tokens = online::read_tokens();
  EXPECT_EQ(tokens.count(ServiceWorld::kUuid), 0u);
  EXPECT_EQ(tokens.at(other.uuid).token, "corvane-token-2");
  EXPECT_EQ(test::read_file(service_file()), "for the mod");
  EXPECT_EQ(mode_of(online::tokens_path()), 0600u);

  // An account without a token leaves the file alone.
  auto before = test::read_file(online::tokens_path());
  ASSERT_TRUE(online::remove_account("nobody"));
  EXPECT_EQ(test::read_file(online::tokens_path()), before);
}

}  // namespace
}  // namespace cv
