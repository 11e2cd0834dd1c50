/*
 * Pins the values of the launcher's configuration and checks the text handling beside it: strict
 * version parsing and the adding of script hashes to the content security policy. The policy tests
 * go from the constant text, through made-up policies and hashes, to the real policy with the
 * hashes of the scripts in the build.
 */
#include "shell/config.hpp"

#include <gtest/gtest.h>

#include "shell/assets.hpp"

namespace cv::shell {
namespace {

TEST(LauncherConfig, DescribesTheOneWindowAndTheBuild) {
  auto config = make_launcher_config();
  ASSERT_TRUE(config.has_value()) << config.error().message;
  EXPECT_EQ(config->product_name, "Corvane Launcher");
  EXPECT_EQ(config->identifier, "com.corvane.launcher");
  EXPECT_EQ(config->version_text, "0.5.0");
  // The version is held as text and as numbers, so a new minor version changes both expectations.
  EXPECT_EQ(config->version.minor, 5u);
  const auto& w = config->window;
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Corvane Launcher");
  EXPECT_EQ(w.start_page, "index.html");
  EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(1200, 760));
  EXPECT_EQ(std::make_pair(w.min_width, w.min_height), std::make_pair(980, 620));
  EXPECT_TRUE(w.centred);
  // With no decorations the system draws no title bar, so the page's own buttons must reach the
  // window controls through the bridge.
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.dark);
  EXPECT_TRUE(w.resizable);
  EXPECT_FALSE(w.maximised);
  EXPECT_FALSE(w.fullscreen);
  EXPECT_EQ(w.background.red, 0x07);
  EXPECT_EQ(w.background.green, 0x0E);
  EXPECT_EQ(w.background.blue, 0x15);
  EXPECT_EQ(w.background.alpha, 0xFF);
  ASSERT_EQ(config->updater.manifest_addresses.size(), 1u);
  EXPECT_TRUE(config->updater.manifest_addresses[0].starts_with("https://"));
}

TEST(ParseVersion, AcceptsOnlyThreePlainNumbers) {
  struct Case {
    const char* text;
    bool ok;
  };
  // A leading zero is refused unless the number is 0 itself, and so are suffixes, signs and
  // spaces. 99999999999.0.0 has the right form and fails only for its size.
  const Case cases[] = {
      {"0.5.0", true},   {"10.20.30", true}, {"0.0.0", true},    {"", false},
      {"1.2", false},    {"1.2.3.4", false}, {"01.2.3", false},  {"1.2.3-beta", false},
      {"1.2.3+b", false}, {"a.b.c", false},  {"1..3", false},    {" 1.2.3", false},
      {"1.2.3 ", false}, {"-1.2.3", false},  {"99999999999.0.0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_version(c.text).has_value(), c.ok) << c.text;
  // Three different values, so that parts stored in the wrong order would show.
  auto v = parse_version("10.20.30");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 10u);
  EXPECT_EQ(v->minor, 20u);
  EXPECT_EQ(v->patch, 30u);
}

TEST(ContentSecurityPolicy, UsesOurSchemeNames) {
  // The ipc: source in connect-src is what lets the page's calls out, since 'self' covers only the
  // page's own origin.
  EXPECT_EQ(kContentSecurityPolicy,
            "default-src 'self'; img-src 'self' https: data: cvshot:; "
            "style-src 'self' 'unsafe-inline'; font-src 'self'; media-src 'self' blob:; "
            "script-src 'self'; connect-src 'self' ipc: cvshot:");
}

TEST(ContentSecurityPolicy, HashesJoinScriptSrcOnly) {
  const std::vector<std::string> hashes{"'sha256-AAA='", "'sha256-BBB='"};
  struct Case {
    const char* policy;
    const char* served;
  };
  // Hashes go after the sources script-src already has, before its semicolon or at the end of the
  // text. A policy without script-src comes back unchanged; no directive is added.
  const Case cases[] = {
      {"default-src 'self'; script-src 'self'; connect-src 'self' ipc:",
       "default-src 'self'; script-src 'self' 'sha256-AAA=' 'sha256-BBB='; connect-src 'self' ipc:"},
      {"default-src 'self'; script-src 'self'",
       "default-src 'self'; script-src 'self' 'sha256-AAA=' 'sha256-BBB='"},
      // script-src-elem is another directive and keeps its sources.
      {"script-src-elem 'self'; script-src 'self'",
       "script-src-elem 'self'; script-src 'self' 'sha256-AAA=' 'sha256-BBB='"},
      {"default-src 'self'", "default-src 'self'"},
  };
  for (const auto& c : cases) EXPECT_EQ(policy_with_script_hashes(c.policy, hashes), c.served);
}

TEST(ContentSecurityPolicy, ServedPolicyCarriesBothPageScriptHashes) {
  // The window serves the hashes the build worked out: they must be the ones
  // of the scripts it carries.
  const auto& hashes = built_script_hashes();
  // A web engine blocks an inline script whose hash isn't in the policy, so a stale built list
  // would stop the page's scripts.
  EXPECT_EQ(hashes, script_hashes());
  ASSERT_EQ(hashes.size(), 2u);
  auto served = policy_with_script_hashes(kContentSecurityPolicy, hashes);
  // The semicolon in the searched text shows that nothing follows the two hashes in the directive.
  EXPECT_NE(served.find("script-src 'self' " + hashes[0] + " " + hashes[1] + ";"),
            std::string::npos)
      << served;
  EXPECT_NE(served.find("connect-src 'self' ipc: cvshot:"), std::string::npos);
}

}  // namespace
}  // namespace cv::shell
