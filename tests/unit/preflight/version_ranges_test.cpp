/*
 * Checks how mod versions are parsed, compared and tested against lists of ranges. A text becomes
 * numeric parts plus a pre-release flag, comparison works on those two, and the range check
 * answers that a version matches, does not match or cannot be judged. The tests follow these
 * layers in order, so a fault in parsing can show up in the later ones too.
 */
#include <gtest/gtest.h>

#include "preflight/version_ranges.hpp"

namespace cv::preflight {
namespace {

using enum RangeAnswer;

// Turns the answer into words so that a failed case prints readable text. The switch has no
// default, which lets a compiler warn when a new answer is not handled.
const char* answer_name(RangeAnswer answer) {
  switch (answer) {
    case matches: return "matches";
    case does_not_match: return "does not match";
    case cannot_tell: return "cannot tell";
  }
  return "?";
}

// The flag needs text after a hyphen that stands before any plus sign: "1.0-" and "1.0+build-7"
// are both ordinary releases. Leading lower-case v's and outer blanks are dropped, a capital V is
// not. A part must fit 64 unsigned bits, so 18446744073709551615 parses and the next number does
// not.
TEST(ModVersions, ParsesPartsAndPreRelease) {
  struct Case {
    const char* text;
    std::optional<ModVersion> expected;
  } cases[] = {
      {"1.20.1", ModVersion{{1, 20, 1}, false}},
      {"v1.0.0-beta.2", ModVersion{{1, 0, 0}, true}},
      {"0.15.11+1.21", ModVersion{{0, 15, 11}, false}},
      {"1.0-", ModVersion{{1, 0}, false}},
      {"1.0+build-7", ModVersion{{1, 0}, false}},
      {"  vv2.3\t", ModVersion{{2, 3}, false}},
      {"18446744073709551615", ModVersion{{18446744073709551615ull}, false}},
      {"24w14a", std::nullopt},
      {"1.20.x", std::nullopt},
      {"", std::nullopt},
      {"1..2", std::nullopt},
      {"1.+", std::nullopt},
      {"V1.0", std::nullopt},
      {"-1.0", std::nullopt},
      {"18446744073709551616", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = parse_mod_version(c.text);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    // Both sides are empty here, so the case has passed and there is nothing to dereference.
    if (!got) continue;
    EXPECT_EQ(got->parts, c.expected->parts);
    EXPECT_EQ(got->pre, c.expected->pre);
  }
}

// Parts are compared as numbers, with missing ones as 0, and the flag only breaks a tie. So
// 1.0.1-alpha is above 1.0, and alpha equals beta because the text of a pre-release is not kept.
TEST(ModVersions, Compare) {
  struct Case {
    const char* a;
    const char* b;
    std::strong_ordering expected;
  } cases[] = {
      {"1.20", "1.20.0", std::strong_ordering::equal},
      {"1.10", "1.9", std::strong_ordering::greater},
      {"1.0-rc.1", "1.0", std::strong_ordering::less},
      {"1.0-alpha", "1.0-beta", std::strong_ordering::equal},
      {"1.0.1-alpha", "1.0", std::strong_ordering::greater},
      {"1.0+b", "1.0+a", std::strong_ordering::equal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    // Dereferences without a check, so each text in the table must be one that parses.
    EXPECT_EQ(compare_versions(*parse_mod_version(c.a), *parse_mod_version(c.b)), c.expected);
  }
}

// Tokens inside an alternative must all hold, while one matching alternative or list item is
// enough. An unreadable piece still spoils the whole answer, even beside a match, as "1.20.1 ||
// abc" shows. "~1.20.1" reaches up to 1.21 and "~1" up to 2, "^1.2" up to 2 but "^0.15" only up to
// 0.16. An empty list matches even a version that does not parse.
TEST(VersionRanges, Answers) {
  struct Case {
    std::vector<std::string> ranges;
    const char* version;
    RangeAnswer expected;
  } cases[] = {
      {{">=1.20 <1.21"}, "1.20.4", matches},
      {{">=1.20 <1.21"}, "1.21", does_not_match},
      {{"~1.20.1"}, "1.20.6", matches},
      {{"~1.20.1"}, "1.21", does_not_match},
      {{"~1.20.1"}, "1.20.0", does_not_match},
      {{"~1.20.1"}, "1.21-rc1", matches},  // below the bound as a pre-release
      {{"~1"}, "1.9", matches},
      {{"~1"}, "2.0", does_not_match},
      {{"^0.15"}, "0.15.11", matches},
      {{"^0.15"}, "0.16.0", does_not_match},
      {{"^1.2"}, "1.9", matches},
      {{"^1.2"}, "2.0", does_not_match},
      {{"^0"}, "0.0.9", matches},
      {{"^0"}, "0.1", does_not_match},
      {{"1.20.1"}, "1.20.1-rc1", does_not_match},
      {{"1.20.1"}, "1.20.1.0", matches},
      {{"=1.20"}, "1.20.0", matches},
      {{">=1.20"}, "1.20.1-rc1", matches},
      {{"<=1.20"}, "1.20", matches},
      {{">1.20"}, "1.20", does_not_match},
      {{"<1.20"}, "1.20-pre1", matches},
      {{">= 1.20"}, "1.20", cannot_tell},
      {{"[1.0,2.0)"}, "1.5", cannot_tell},
      {{"1.19.x || 1.20.x"}, "1.20.1", matches},
      {{"1.19.x || 1.20.x"}, "1.21", does_not_match},
      {{"1.20.1 || abc"}, "1.20.1", cannot_tell},
      {{"1.20.*"}, "1.20", matches},  // a missing part counts as 0
      {{"1.X"}, "1.99.3-beta", matches},
      {{"x"}, "7", matches},
      {{"+1.x"}, "1.5", matches},
      {{"1.2x"}, "1.2", cannot_tell},
      {{"*"}, "0.1", matches},
      {{"1.20.1", "1.20.2"}, "1.20.2", matches},
      {{"1.20.1", "1.20.2"}, "1.20.3", does_not_match},
      {{"1.20.2", "junk"}, "1.20.2", cannot_tell},
      {{""}, "5", matches},  // an alternative without tokens holds
      {{"2.0 ||"}, "1.0", matches},
      {{"  >=1.0\u3000<2.0 "}, "1.5", matches},  // split at Unicode white space too
      {{}, "anything at all", matches},
      {{">=1.0"}, "letters", cannot_tell},
      {{">=1.0"}, "", cannot_tell},
      // Bounds one past u64 max lie above every version instead of wrapping to 0.
      {{"~1.18446744073709551615"}, "1.18446744073709551615", matches},
      {{"~18446744073709551615"}, "18446744073709551615.4", matches},
      {{"^18446744073709551615"}, "18446744073709551615.2", matches},
      {{"^0.18446744073709551615"}, "0.18446744073709551615.1", matches},
      {{"^0.18446744073709551615"}, "1.0", does_not_match},
      {{">=18446744073709551616"}, "1.0", cannot_tell},
  };
  for (const auto& c : cases) {
    std::string label = std::string(c.version) + " in";
    for (const auto& r : c.ranges) label += " [" + r + "]";
    SCOPED_TRACE(label);
    // Compares the characters; EXPECT_EQ on these would compare pointers.
    EXPECT_STREQ(answer_name(version_range_matches(c.version, c.ranges)), answer_name(c.expected));
  }
}

}  // namespace
}  // namespace cv::preflight
