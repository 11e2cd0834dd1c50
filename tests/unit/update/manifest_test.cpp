/*
 * Tests the parsing behind an update check with tables of inputs: the order of versions, the parts
 * and faults of an address, and the reading of a manifest for a given current version. Versions
 * are compared in both directions, and faults are compared by their exact sentence, because those
 * sentences are part of what the callers pass on. read_manifest answers in two layers: an error
 * for a bad manifest, or a success that is empty when the manifest offers nothing newer.
 */
#include <gtest/gtest.h>

#include "update/manifest.hpp"
#include "update/url.hpp"
#include "update/version.hpp"

namespace {

using namespace cv::update;

TEST(VersionOrder, FollowsSemanticVersionPrecedence) {
  // Each row: a before b.
  const std::vector<std::pair<const char*, const char*>> ordered = {
      {"0.5.0", "0.5.1"},          {"0.5.0", "0.6.0"},          {"0.5.9", "0.10.0"},
      {"0.9.9", "1.0.0"},          {"0.6.0-beta.1", "0.6.0"},   {"0.6.0-alpha", "0.6.0-alpha.1"},
      {"0.6.0-alpha.1", "0.6.0-alpha.beta"}, {"0.6.0-beta.2", "0.6.0-beta.11"},
      {"0.6.0-rc.1", "0.6.0"},     {"0.5.0", "0.6.0-rc.1"},
  };
  for (auto [a, b] : ordered) {
    auto va = parse_version(a), vb = parse_version(b);
    ASSERT_TRUE(va && vb) << a << " / " << b;
    EXPECT_LT(compare_versions(*va, *vb), 0) << a << " < " << b;
    // The swapped comparison catches an order that answers "less" whichever way round it is asked.
    EXPECT_GT(compare_versions(*vb, *va), 0) << b << " > " << a;
  }
  // Build data after the plus sign takes no part in the order, so the two count as equal.
  EXPECT_EQ(compare_versions(*parse_version("0.6.0+build.7"), *parse_version("0.6.0")), 0);
}

TEST(VersionOrder, RefusesWhatIsNoSemanticVersion) {
  // Besides missing or extra parts, this covers leading zeros ("01.6.0", "0.6.0-01") and a suffix
  // sign with nothing after it ("0.6.0-", "0.6.0+").
  for (const char* text : {"", "0.6", "0.6.0.1", "v0.6.0", "01.6.0", "0.6.0-", "0.6.0-01",
                           "0.6.0+", "0.6.x", "0.6.0-be ta", "-1.0.0"})
    EXPECT_FALSE(parse_version(text)) << '"' << text << '"';
}

TEST(ManifestAddress, ParsesAbsoluteUrlsAndDescribesFaults) {
  struct Case {
    const char* text;
    const char* error;  // nullptr: parses
    const char* scheme;
  };
  const std::vector<Case> cases = {
      {"https://updates.example/launcher/latest.json", nullptr, "https"},
      {"  HTTPS://Updates.Example:8443/x?y#z \n", nullptr, "https"},
      {"http://updates.example/latest.json", nullptr, "http"},
      {"mailto:someone", nullptr, "mailto"},
      {"", "relative URL without a base", nullptr},
      {"updates.example/latest.json", "relative URL without a base", nullptr},
      {"/launcher/latest.json", "relative URL without a base", nullptr},
      {"1https://x", "relative URL without a base", nullptr},
      {"https://", "empty host", nullptr},
      {"https://user@:443/", "empty host", nullptr},
      {"https://host:99999/", "invalid port number", nullptr},
      {"https://host:44a/", "invalid port number", nullptr},
      {"https://[::1/", "invalid IPv6 address", nullptr},
      {"https://ho st/", "invalid domain character", nullptr},
      {"https://ho<st/", "invalid domain character", nullptr},
  };
  for (const auto& c : cases) {
    auto url = parse_absolute_url(c.text);
    if (c.error) {
      ASSERT_FALSE(url) << c.text;
      EXPECT_EQ(url.error().message, c.error) << c.text;
    } else {
      ASSERT_TRUE(url) << c.text << ": " << url.error().message;
      EXPECT_EQ(url->scheme, c.scheme);
    }
  }
  // Scheme and host are matched without regard to case and the host comes out in lower case, while
  // text keeps its spelling and loses just the space around it.
  auto trimmed = parse_absolute_url("  HTTPS://Updates.Example:8443/x \n");
  ASSERT_TRUE(trimmed);
  EXPECT_EQ(trimmed->host, "updates.example");
  EXPECT_EQ(trimmed->port, 8443u);
  EXPECT_EQ(trimmed->text, "HTTPS://Updates.Example:8443/x");
}

// The extra members are pasted in as raw JSON, so they must end with their own comma or be empty;
// empty gives a manifest without notes.
std::string manifest(std::string_view version, std::string_view extra = R"("notes": "Faster.",)") {
  return R"({"version": ")" + std::string(version) + "\", " + std::string(extra) +
         R"( "platforms": {"windows-x86_64": {"url": "https://w", "signature": "sw"},
             "linux-x86_64": {"url": "https://l/setup", "signature": "sl"}}})";
}

TEST(Manifest, OffersOnlyNewerVersionsForThisPlatform) {
  // The Windows entry comes first with other values, so picking the wrong platform shows up in url
  // and signature.
  auto newer = read_manifest(manifest("0.6.0", R"("notes": "Faster.", "pub_date": "2024-05-01T00:00:00Z",)"), "0.5.0");
  ASSERT_TRUE(newer) << newer.error().message;
  ASSERT_TRUE(*newer);
  EXPECT_EQ((*newer)->version, "0.6.0");
  EXPECT_EQ((*newer)->notes, "Faster.");
  EXPECT_EQ((*newer)->pub_date, "2024-05-01T00:00:00Z");
  EXPECT_EQ((*newer)->url, "https://l/setup");
  EXPECT_EQ((*newer)->signature, "sl");

  // Missing notes are no fault: the update is still offered, with the field left empty.
  auto no_notes = read_manifest(manifest("0.5.1", ""), "0.5.0");
  ASSERT_TRUE(no_notes && *no_notes);
  EXPECT_FALSE((*no_notes)->notes);

  // The same version, an older one, a pre-release of the same one, and one that differs in build
  // data alone: each reads without error but offers nothing.
  for (const char* version : {"0.5.0", "0.4.9", "0.5.0-rc.1", "0.5.0+rebuild"}) {
    auto offered = read_manifest(manifest(version), "0.5.0");
    ASSERT_TRUE(offered) << version << ": " << offered.error().message;
    EXPECT_FALSE(*offered) << version;
  }
}

TEST(Manifest, DescribesWhatIsWrong) {
  struct Case {
    std::string body;
    std::string error;
  };
  // A body with an empty "platforms" and no "version" lacks the Linux entry too, and the expected
  // sentence shows that the version is reported first.
  const std::vector<Case> cases = {
      {R"({"version": "0.6.0", "platforms": {"windows-x86_64": {"url": "u", "signature": "s"}}})",
       "the update manifest has no entry for linux-x86_64"},
      {R"({"version": "0.6.0"})", "the update manifest has no \"platforms\""},
      {R"({"version": "0.6.0", "platforms": {"linux-x86_64": {"url": "u"}}})",
       "the linux-x86_64 entry has no text \"signature\""},
      {R"({"platforms": {}})", "the update manifest has no text \"version\""},
      {manifest("six"), "the update manifest's version \"six\" is not a semantic version"},
      {manifest("0.6.0", R"("notes": 5,)"), "the update manifest's \"notes\" is not text"},
      {"[1]", "the update manifest is not a JSON object"},
  };
  for (const auto& c : cases) {
    auto read = read_manifest(c.body, "0.5.0");
    ASSERT_FALSE(read) << c.body;
    EXPECT_EQ(read.error().message, c.error);
  }
  auto broken = read_manifest("{\"version\": ", "0.5.0");
  ASSERT_FALSE(broken);
  // Just the fixed start is compared; the detail in the parentheses is left open.
  EXPECT_TRUE(broken.error().message.starts_with("the update manifest is not valid JSON ("));
}

}  // namespace
