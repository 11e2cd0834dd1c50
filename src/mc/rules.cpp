/*
 * Reads "rules" lists into plain records and judges them against a host and a set of features.
 * Reading never fails: malformed elements are kept as unusable rules, because their place in the
 * list still affects the answer. Judging walks the list once from the front, and each rule that
 * applies overwrites the answer so far.
 */
#include "mc/rules.hpp"

#include <sys/utsname.h>

#include <string_view>

#include "base/regex.hpp"

namespace cv::mc {
namespace {

// The names a version file may give the host's architecture.
bool arch_matches(std::string_view wanted, std::string_view host) {
  if (wanted == host) return true;
  // Aliases are looked up from the host's side, so a host named "x86_64" accepts a rule's "x64",
  // and "x86" accepts "i686".
  if (host == "x86_64" || host == "amd64") return wanted == "x86_64" || wanted == "x64";
  if (host == "x86") return wanted == "i386" || wanted == "i686";
  if (host == "arm64") return wanted == "aarch64";
  return false;
}

// An "os" version pattern that does not compile never matches.
bool version_matches(const std::string& pattern, const std::string& version) {
  try {
    // A search, not a full match: the pattern "6\.1" is found in "6.1.0-13", and also in "5.6.1"
    // unless it is anchored with "^".
    return std::regex_search(version, std::regex(pattern));
  } catch (const std::regex_error&) {
    return false;
  }
}

// Restrictions add up: each one present must hold, and a rule without any applies to every host.
bool os_applies(const Rule& rule, const HostProfile& host) {
  if (rule.os_name && *rule.os_name != host.os_name) return false;
  if (rule.os_arch && !arch_matches(*rule.os_arch, host.arch)) return false;
  if (rule.os_version && !version_matches(*rule.os_version, host.os_version)) return false;
  return true;
}

bool features_apply(const Rule& rule, const Features& features) {
  if (!rule.features) return true;
  for (const auto& [name, wanted] : *rule.features) {
    // A wanted value that was no boolean can't be met, so the whole rule does not apply.
    if (!wanted) return false;
    auto on = features.find(name);
    // A missing feature and one set to false are equal here, so a rule that wants false also holds
    // when the feature is not in the map.
    bool enabled = on != features.end() && on->second;
    if (*wanted != enabled) return false;
  }
  return true;
}

std::optional<std::string> string_member(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

Rule read_rule(const json& value) {
  Rule rule;
  if (!value.is_object() || value.empty()) return rule;
  rule.usable = true;
  // A missing or non-string "action" compares unequal to "allow", which makes the rule a
  // disallowing one.
  rule.allow = string_member(value, "action") == "allow";
  if (auto os = value.find("os"); os != value.end() && os->is_object()) {
    rule.os_name = string_member(*os, "name");
    rule.os_arch = string_member(*os, "arch");
    rule.os_version = string_member(*os, "version");
  }
  if (auto wanted = value.find("features"); wanted != value.end() && wanted->is_object()) {
    rule.features.emplace();
    // Non-boolean values are stored as empty rather than dropped; dropping them would make the
    // rule apply more widely.
    for (auto it = wanted->begin(); it != wanted->end(); ++it)
      (*rule.features)[it.key()] = it->is_boolean() ? std::optional(it->get<bool>()) : std::nullopt;
  }
  return rule;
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

Rules read_rules(const json* value) {
  // No list gives nullopt, which allows, whereas an empty list gives an empty vector, which
  // disallows.
  if (value == nullptr || !value->is_array()) return std::nullopt;
  std::vector<Rule> rules;
  rules.reserve(value->size());
  for (const auto& rule : *value) rules.push_back(read_rule(rule));
  return rules;
}

bool rules_allow(const Rules& rules, const HostProfile& host, const Features& features) {
  if (!rules) return true;
  // With [allow, disallow on "osx"], a "linux" host gets true from the first rule and skips the
  // second; an "osx" host ends at false.
  bool allowed = false;
  for (const auto& rule : *rules) {
    if (!rule.usable) {
      // Undoes an earlier allow, but a later rule that applies can still allow again.
      allowed = false;
      continue;
    }
    if (!os_applies(rule, host) || !features_apply(rule, features)) continue;
    allowed = rule.allow;
  }
  return allowed;
}

}  // namespace cv::mc
