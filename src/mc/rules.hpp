#pragma once
// The "rules" lists of version files: whether a library or an argument
// applies to a host. The host and the switched-on features are passed in, so
// one version file can be judged for any system. Pure; any thread.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json_records.hpp"

namespace cv::mc {

struct HostProfile {
  std::string os_name;     // as version files name it: "linux", "windows", "osx"
  std::string os_version;  // matched by a rule's "os"/"version" pattern
  std::string arch;        // "x86_64", "x86", "arm64", ...
};

// This machine: os "linux", the kernel release and the machine's architecture.
HostProfile host_profile();

// Features a rule may ask for ("is_demo_user", "has_custom_resolution", ...).
// A feature set to false counts as absent.
using Features = std::map<std::string, bool>;

// One element of a "rules" list, as read.
struct Rule {
  bool usable = false;  // an object with a member; any other element resets the answer
  bool allow = false;   // "action" is "allow"
  // The string members of "os"; the others restrict nothing.
  std::optional<std::string> os_name, os_arch, os_version;
  // "features" when an object; a value that is not a boolean holds nothing.
  std::optional<std::map<std::string, std::optional<bool>>> features;
  bool operator==(const Rule&) const = default;
};

// A "rules" member: nothing when there is none or it is not a list.
using Rules = std::optional<std::vector<Rule>>;

Rules read_rules(const json* value);

// No rules allow; an empty list disallows; the last rule that applies decides.
bool rules_allow(const Rules& rules, const HostProfile& host, const Features& features = {});

}  // namespace cv::mc
