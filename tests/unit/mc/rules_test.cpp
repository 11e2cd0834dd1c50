/*
 * Checks which rules of a version file let an argument or library apply on a given system. Each
 * row of the large table pairs a rule list with a host and a set of features, and is judged twice:
 * once through read_rules alone, and once as a game argument decoded from a version document. Both
 * ways must agree, so the two readers cannot drift apart. The remaining tests look at the profile
 * of the running machine and at the arguments of a real version file.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/state_files.hpp"
#include "mc/rules.hpp"
#include "mc/version_document.hpp"

namespace {

using cv::json;

// Fixed hosts keep the table's results the same on whichever machine runs the tests. The Mac's
// version, 10.5.8, is picked to match the pattern ^10\.5\.\d$ used in the rows below.
const cv::mc::HostProfile kLinux{"linux", "6.1.0-18-amd64", "x86_64"};
const cv::mc::HostProfile kWindows{"windows", "10.0", "x86_64"};
const cv::mc::HostProfile kMac{"osx", "10.5.8", "arm64"};
const cv::mc::HostProfile kLinux32{"linux", "5.10.0", "x86"};

// No list means allowed, but a list starts from not allowed, which is why "[]" gives false. Each
// rule that applies then overwrites the answer, and one that does not apply leaves it alone. With
// allow followed by disallow for osx, Linux stays allowed and the Mac does not. A rule without a
// known action still applies and sets the answer to not allowed, so an empty rule after an allow
// takes it back.
TEST(Rules, LastApplyingRuleDecides) {
  struct Case {
    const char* what;
    const char* rules;  // nullptr: no "rules" member
    cv::mc::HostProfile host;
    // A feature set to false counts the same as one that is not listed, so a rule asking for false
    // applies in both cases.
    cv::mc::Features features;
    bool allowed;
  } cases[] = {
      {"no rules", nullptr, kLinux, {}, true},
      {"not a list", R"({"action": "disallow"})", kLinux, {}, true},
      {"empty list", "[]", kLinux, {}, false},
      {"plain allow", R"([{"action": "allow"}])", kLinux, {}, true},
      {"plain disallow", R"([{"action": "disallow"}])", kLinux, {}, false},
      {"unknown action", R"([{"action": "permit"}])", kLinux, {}, false},
      {"missing action", R"([{"os": {"name": "linux"}}])", kLinux, {}, false},
      {"empty rule resets", R"([{"action": "allow"}, {}])", kLinux, {}, false},
      {"non-object rule resets", R"([{"action": "allow"}, 3])", kLinux, {}, false},
      {"allow then disallow here", R"([{"action": "allow"}, {"action": "disallow", "os": {"name": "linux"}}])",
       kLinux, {}, false},
      {"allow then disallow elsewhere", R"([{"action": "allow"}, {"action": "disallow", "os": {"name": "osx"}}])",
       kLinux, {}, true},
      {"same rules on the other system", R"([{"action": "allow"}, {"action": "disallow", "os": {"name": "osx"}}])",
       kMac, {}, false},
      {"other system only", R"([{"action": "allow", "os": {"name": "windows"}}])", kLinux, {}, false},
      {"windows profile", R"([{"action": "allow", "os": {"name": "windows"}}])", kWindows, {}, true},
      {"os name not a string", R"([{"action": "allow", "os": {"name": 7}}])", kLinux, {}, true},
      {"os not an object", R"([{"action": "allow", "os": "linux"}])", kLinux, {}, true},
      {"x86 on a 64-bit host", R"([{"action": "allow", "os": {"arch": "x86"}}])", kLinux, {}, false},
      {"x86 on a 32-bit host", R"([{"action": "allow", "os": {"arch": "x86"}}])", kLinux32, {}, true},
      {"x64 alias", R"([{"action": "allow", "os": {"arch": "x64"}}])", kLinux, {}, true},
      {"x86_64", R"([{"action": "allow", "os": {"name": "linux", "arch": "x86_64"}}])", kLinux, {}, true},
      {"arm64 elsewhere", R"([{"action": "allow", "os": {"arch": "arm64"}}])", kLinux, {}, false},
      {"version pattern matches", R"([{"action": "disallow", "os": {"name": "osx", "version": "^10\\.5\\.\\d$"}}, {"action": "allow"}])",
       kMac, {}, true},
      {"version pattern decides", R"([{"action": "allow"}, {"action": "disallow", "os": {"name": "osx", "version": "^10\\.5\\.\\d$"}}])",
       kMac, {}, false},
      {"version pattern misses", R"([{"action": "allow", "os": {"version": "^11\\."}}])", kMac, {}, false},
      {"broken version pattern never matches", R"([{"action": "allow", "os": {"version": "(["}}])", kLinux, {}, false},
      {"feature asked, none on", R"([{"action": "allow", "features": {"has_custom_resolution": true}}])",
       kLinux, {}, false},
      {"feature asked and on", R"([{"action": "allow", "features": {"has_custom_resolution": true}}])",
       kLinux, {{"has_custom_resolution", true}}, true},
      {"feature set false counts as absent", R"([{"action": "allow", "features": {"is_demo_user": true}}])",
       kLinux, {{"is_demo_user", false}}, false},
      {"only false values apply", R"([{"action": "allow", "features": {"is_demo_user": false}}])",
       kLinux, {}, true},
      {"false value against a feature that is on", R"([{"action": "allow", "features": {"is_demo_user": false}}])",
       kLinux, {{"is_demo_user", true}}, false},
      {"non-boolean feature value", R"([{"action": "allow", "features": {"is_demo_user": "no"}}])",
       kLinux, {}, false},
      {"features not an object", R"([{"action": "allow", "features": true}])", kLinux, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The list alone, and as an argument of a version document reads it.
    json item = {{"value", "x"}};
    // The null pointer stands for a missing member, which is not the same as an empty list. In
    // that case item also keeps no "rules" key, so the decoder meets the same absence.
    if (c.rules == nullptr) {
      EXPECT_EQ(cv::mc::rules_allow(cv::mc::read_rules(nullptr), c.host, c.features), c.allowed);
    } else {
      json rules = json::parse(c.rules);
      EXPECT_EQ(cv::mc::rules_allow(cv::mc::read_rules(&rules), c.host, c.features), c.allowed);
      item["rules"] = rules;
    }
    // The inner braces around item make a list of one, as a version file has under "game". The
    // size is checked before the first element is read.
    auto document = cv::mc::decode_version_document({{"arguments", {{"game", {item}}}}});
    ASSERT_TRUE(document.game_arguments);
    ASSERT_EQ(document.game_arguments->size(), 1u);
    EXPECT_EQ(cv::mc::rules_allow((*document.game_arguments)[0].rules, c.host, c.features), c.allowed);
  }
}

// This holds only when the tests run on Linux. Architecture and system version differ between
// machines, so they need only be non-empty.
TEST(Rules, ThisMachineIsLinux) {
  auto host = cv::mc::host_profile();
  EXPECT_EQ(host.os_name, "linux");
  EXPECT_FALSE(host.arch.empty());
  EXPECT_FALSE(host.os_version.empty());
}

// The real file's arguments for each system: only what that system asks for.
TEST(Rules, RealVersionFileArgumentsPerSystem) {
  auto version = cv::read_json_file(CV_FIXTURES_DIR "/versions/1.20.1.json");
  ASSERT_TRUE(version);
  auto document = cv::mc::decode_version_document(*version);
  ASSERT_TRUE(document.jvm_arguments);
  // Collects the first value of each argument that has rules and passes them for the host.
  // Arguments without rules go to every system and would hide the difference, so they are left
  // out. No features are given here.
  auto kept = [&](const cv::mc::HostProfile& host) {
    std::vector<std::string> out;
    for (const auto& argument : *document.jvm_arguments) {
      if (!argument.rules || !cv::mc::rules_allow(argument.rules, host)) continue;
      out.push_back(argument.values.at(0));
    }
    return out;
  };
  // The 64-bit Linux host gets nothing extra. The 32-bit one gets its stack size from the
  // architecture alone, as the two hosts share the name "linux".
  EXPECT_EQ(kept(kLinux), std::vector<std::string>{});
  EXPECT_EQ(kept(kLinux32), std::vector<std::string>{"-Xss1M"});
  EXPECT_EQ(kept(kMac), std::vector<std::string>{"-XstartOnFirstThread"});
  // The size has to be asserted first, because the next line reads element 0.
  ASSERT_EQ(kept(kWindows).size(), 1u);
  EXPECT_TRUE(kept(kWindows)[0].starts_with("-XX:HeapDumpPath="));
}

}  // namespace
