/*
 * Fetches the versions a mod loader offers for one Minecraft version and brings them into one
 * shape, a list of texts. loader_versions checks the Minecraft version, looks the loader up in the
 * table and picks the source. Lists from a meta service keep the order they arrive in, while those
 * of Forge and NeoForge are sorted by their numbers, highest first. A Minecraft version that
 * Forge's or NeoForge's answer doesn't cover gives an empty list, not a failure.
 */
#include "mc/loader_versions.hpp"

#include <algorithm>

#include "base/endpoints.hpp"
#include "base/path_checks.hpp"
#include "mc/instance.hpp"
#include "mc/loaders.hpp"
#include "mc/version_files.hpp"
#include "net/fetch.hpp"

namespace cv::mc {
namespace {

std::string joined(std::string_view a, std::string_view b) {
  std::string text(a);
  text += b;
  return text;
}

// Fabric and Quilt answer one array of {loader: {version}} per Minecraft version.
Result<std::vector<std::string>> meta_versions(std::string_view base, std::string_view path,
                                               std::string_view mc_version) {
  auto answer = net::fetch_json(joined(joined(base, path), mc_version));
  if (!answer) return std::unexpected(answer.error());
  if (!answer->is_array()) return fail("error decoding response body");
  std::vector<std::string> versions;
  static const json::json_pointer pointer("/loader/version");
  for (const auto& element : *answer) {
    // Elements without a version text are passed over, so one odd entry doesn't cost the whole
    // list.
    if (!element.is_object() || !element.contains(pointer)) continue;
    const auto& version = element.at(pointer);
    if (version.is_string()) versions.push_back(version.get<std::string>());
  }
  return versions;
}

Result<std::vector<std::string>> forge_versions(std::string_view mc_version) {
  auto answer = net::fetch_json(
      joined(endpoints().forge_files_base, "/net/minecraftforge/forge/maven-metadata.json"));
  if (!answer) return std::unexpected(answer.error());
  std::vector<std::string> versions;
  if (answer->is_object()) {
    // The answer is keyed by Minecraft version, so this lookup does the filtering that NeoForge
    // needs a prefix for.
    auto found = answer->find(std::string(mc_version));
    if (found != answer->end() && found->is_array()) versions = json_string_list(&*found);
  }
  return versions;
}

Result<std::vector<std::string>> neoforge_versions(const Loader& neoforge,
                                                  std::string_view mc_version) {
  // Before 1.20.2 NeoForge published under the "forge" artifact, named "1.20.1-...".
  const bool legacy = versions_carry_game_version(neoforge, mc_version);
  // For 1.20.1 the prefix is "1.20.1-", for 1.21.4 it is "21.4.". The closing "-" or "." is
  // needed: "21.4" alone would also match "21.40.1".
  const std::string prefix =
      legacy ? std::string(mc_version) + "-" : neoforge_version_prefix(mc_version);
  auto answer = net::fetch_json(
      joined(endpoints().neoforge_maven_base, legacy
                                                  ? "/api/maven/versions/releases/net/neoforged/forge"
                                                  : "/api/maven/versions/releases/net/neoforged/neoforge"));
  if (!answer) return std::unexpected(answer.error());
  std::vector<std::string> versions;
  if (answer->is_object()) {
    auto found = answer->find("versions");
    if (found != answer->end()) {
      for (auto& text : json_string_list(&*found)) {
        if (text.starts_with(prefix)) versions.push_back(std::move(text));
      }
    }
  }
  return versions;
}

}  // namespace

std::string neoforge_version_prefix(std::string_view mc_version) {
  if (mc_version.size() < 2 || !mc_version.starts_with("1.")) return joined(mc_version, ".");
  std::string_view rest = mc_version.substr(2);
  auto dot = rest.find('.');
  std::string_view first = rest.substr(0, dot);
  std::string_view second = "0";
  if (dot != std::string_view::npos) {
    second = rest.substr(dot + 1);
    second = second.substr(0, second.find('.'));
  }
  return joined(joined(joined(first, "."), second), ".");
}

// Everything but a digit only separates: "47.3.0-beta12" gives 47, 3, 0 and 12, and a text without
// digits gives an empty list.
std::vector<std::uint64_t> version_numbers(std::string_view text) {
  std::vector<std::uint64_t> parts;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    std::uint64_t value = 0;
    bool overflow = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      const std::uint64_t digit = static_cast<std::uint64_t>(text[i] - '0');
      // Tested before multiplying, because unsigned arithmetic wraps silently: value * 10 + digit
      // fits exactly when value is at most (UINT64_MAX - digit) / 10. After an overflow the loop
      // still consumes the remaining digits, so they don't turn into a second number.
      if (value > (UINT64_MAX - digit) / 10) overflow = true;
      if (!overflow) value = value * 10 + digit;
    }
    parts.push_back(overflow ? 0 : value);
  }
  return parts;
}

// Comparing numbers and not text puts "21.4.10" above "21.4.9". "21.4.9" and "21.4.9-beta" have
// the same numbers and stay in the order they came in.
void sort_versions_descending(std::vector<std::string>& versions) {
  std::vector<std::pair<std::vector<std::uint64_t>, std::string>> keyed;
  keyed.reserve(versions.size());
  // std::move is only a cast, so text is still whole when version_numbers reads it; the string
  // moves inside emplace_back, once both arguments are evaluated. The numbers are worked out once
  // per text, not again at each comparison.
  for (auto& text : versions) keyed.emplace_back(version_numbers(text), std::move(text));
  // Lexicographic order of the parts makes a longer list above its own prefix.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  versions.clear();
  for (auto& [parts, text] : keyed) versions.push_back(std::move(text));
}

Result<std::vector<std::string>> loader_versions(std::string_view loader,
                                                 std::string_view mc_version) {
  // Comes first because the version goes straight into the address of a meta request.
  if (auto checked = check_name(mc_version); !checked) return std::unexpected(checked.error());
  const Loader* known = find_loader(loader);
  if (!known) return std::vector<std::string>{};
  // meta_base is a pointer to a member of Endpoints: the table names the field, and the address is
  // read from it at the time of the call.
  if (known->profile_source == ProfileSource::meta)
    return meta_versions(endpoints().*known->meta_base, known->meta_path, mc_version);
  // A kind that neither branch below handles, such as vanilla, keeps this empty list and makes no
  // request.
  Result<std::vector<std::string>> list = std::vector<std::string>{};
  if (known->kind == LoaderKind::forge) list = forge_versions(mc_version);
  else if (known->kind == LoaderKind::neoforge) list = neoforge_versions(*known, mc_version);
  if (list) sort_versions_descending(*list);
  return list;
}

}  // namespace cv::mc
