#pragma once
// The "rules" lists of version files: whether a library or an argument
// applies to a host. The host and the switched-on features are passed in, so
// one version file can be judged for any system. Pure; any thread.
#include <map>
#include <string>

#include "main/json_records.hpp"

namespace cv {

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

// rules: the "rules" member, or nullptr when there is none. No rules allow;
// an empty list disallows; the last rule that applies decides.
bool rules_allow(const json* rules, const HostProfile& host, const Features& features = {});

// rules_allow of the member "rules" of item (any JSON value).
bool item_allowed(const json& item, const HostProfile& host, const Features& features = {});

}  // namespace cv
