#include "mc/rules.hpp"

#include <sys/utsname.h>

#include <regex>
#include <string_view>

namespace cv {
namespace {

// The names a version file may give the host's architecture.
bool arch_matches(std::string_view wanted, std::string_view host) {
  if (wanted == host) return true;
  if (host == "x86_64" || host == "amd64") return wanted == "x86_64" || wanted == "x64";
  if (host == "x86") return wanted == "i386" || wanted == "i686";
  if (host == "arm64") return wanted == "aarch64";
  return false;
}

// An "os" version pattern that does not compile never matches.
bool version_matches(const std::string& pattern, const std::string& version) {
  try {
    return std::regex_search(version, std::regex(pattern));
  } catch (const std::regex_error&) {
    return false;
  }
}

bool os_applies(const json& rule, const HostProfile& host) {
  auto os = rule.find("os");
  if (os == rule.end() || !os->is_object()) return true;
  auto name = os->find("name");
  if (name != os->end() && name->is_string() && name->get<std::string>() != host.os_name)
    return false;
  auto arch = os->find("arch");
  if (arch != os->end() && arch->is_string() &&
      !arch_matches(arch->get<std::string>(), host.arch))
    return false;
  auto version = os->find("version");
  if (version != os->end() && version->is_string() &&
      !version_matches(version->get<std::string>(), host.os_version))
    return false;
  return true;
}

bool features_apply(const json& rule, const Features& features) {
  auto wanted = rule.find("features");
  if (wanted == rule.end() || !wanted->is_object()) return true;
  for (auto it = wanted->begin(); it != wanted->end(); ++it) {
    if (!it->is_boolean()) return false;
    auto on = features.find(it.key());
    bool enabled = on != features.end() && on->second;
    if (it->get<bool>() != enabled) return false;
  }
  return true;
}

std::string canonical_arch(std::string machine) {
  if (machine == "i386" || machine == "i486" || machine == "i586" || machine == "i686")
    return "x86";
  if (machine == "aarch64") return "arm64";
  return machine;
}

}  // namespace

HostProfile host_profile() {
  struct utsname names {};
  if (::uname(&names) != 0) return {"linux", "", "x86_64"};
  return {"linux", names.release, canonical_arch(names.machine)};
}

bool rules_allow(const json* rules, const HostProfile& host, const Features& features) {
  if (rules == nullptr || !rules->is_array()) return true;
  bool allowed = false;
  for (const auto& rule : *rules) {
    if (!rule.is_object() || rule.empty()) {
      allowed = false;
      continue;
    }
    if (!os_applies(rule, host) || !features_apply(rule, features)) continue;
    auto action = rule.find("action");
    allowed = action != rule.end() && action->is_string() && action->get<std::string>() == "allow";
  }
  return allowed;
}

bool item_allowed(const json& item, const HostProfile& host, const Features& features) {
  if (!item.is_object()) return true;
  auto rules = item.find("rules");
  return rules_allow(rules == item.end() ? nullptr : &*rules, host, features);
}

}  // namespace cv
