/*
 * Matches installed files to newer Modrinth versions by their SHA-1. find_updates goes kind by
 * kind, asks which versions the hashes belong to and which versions are offered for them, and lets
 * update_of join both answers for each file. update_of turns down an offer that is not newer or is
 * the same file, and looks for another when the offer is less stable than what is installed.
 * check_updates runs the identification first, feeds its files to find_updates and then looks up
 * the name each file has by that time.
 */
#include "installed/updates.hpp"
#include "installed/commands.hpp"

#include "content/kinds.hpp"
#include "mc/instance.hpp"
#include "mc/instance_store.hpp"
#include "catalogue/answer_fields.hpp"
#include "catalogue/client.hpp"
#include "catalogue/fabric_api.hpp"
#include "base/text.hpp"

namespace cv::installed {
namespace {

using catalogue::field;
using catalogue::text_or_empty;

// Ranks stability so that levels can be compared: release 2, beta 1, and 0 for any other type, a
// missing one or a null version. An installed version of unknown type therefore accepts every
// offer.
int channel_level(const json* version) {
  const std::string type = version ? text_or_empty(*version, "version_type") : "";
  if (type == "release") return 2;
  if (type == "beta") return 1;
  return 0;
}

// An empty list makes find_updates pass over the kind. Every kind other than the two tested here
// gets the last list.
std::vector<std::string> loaders_for(std::string_view kind, const mc::Instance& instance) {
  if (kind == "mod") return content::compatible_loaders(instance.loader, instance.version);
  if (kind == "resourcepack") return {"minecraft"};
  return {"iris", "optifine", "canvas", "vanilla"};
}

// The query parameters take a list as JSON text, such as ["fabric","quilt"]. With the replace
// handler, invalid UTF-8 becomes a replacement character; the default handler would throw.
std::string compact(const std::vector<std::string>& items) {
  return json(items).dump(-1, ' ', false, json::error_handler_t::replace);
}

// The first version of the project's own list at least as stable as what is
// installed; none when the list cannot be had.
std::optional<json> stable_enough(const std::string& project, const std::vector<std::string>& loaders,
                                  const std::string& minecraft, int level) {
  // The id comes from an answer and goes into an address.
  if (!content::check_project_id(project)) return std::nullopt;
  auto listed = catalogue::modrinth_get(catalogue::modrinth_address("/project/" + project + "/version"),
                                   {{"loaders", compact(loaders)}, {"game_versions", compact({minecraft})}});
  // A failed request and an answer of another shape both count as no candidate, so one project's
  // trouble costs only that file its update, not the whole search.
  if (!listed || !listed->is_array()) return std::nullopt;
  // Relies on the order of the answer: the first version that is stable enough wins, without
  // comparing dates within the list. update_of still checks its date against the installed one.
  for (const auto& version : *listed)
    if (channel_level(&version) >= level) return version;
  return std::nullopt;
}

// The primary file of the version, else its first; nothing for no files.
const json* chosen_file(const json& version) {
  const json* files = field(version, "files");
  if (!files || !files->is_array() || files->empty()) return nullptr;
  // A "primary" that is missing or not a boolean counts as false; get<bool> would throw on another
  // type. The pointer returned leads into version, which has to outlive it.
  for (const auto& file : *files) {
    const json* primary = field(file, "primary");
    if (primary && primary->is_boolean() && primary->get<bool>()) return &file;
  }
  return &files->front();
}

// Steps for one installed file of a kind; nothing when it has no update.
std::optional<FoundUpdate> update_of(const ContentFile& file, const json& installed_map,
                                     const json& update_map, const mc::Instance& instance,
                                     const std::vector<std::string>& loaders) {
  // Both maps are keyed by the installed file's SHA-1; a hash missing from either means the file
  // is unknown or has nothing offered.
  const json* installed = field(installed_map, file.sha1);
  const json* offered = field(update_map, file.sha1);
  if (!installed || !offered) return std::nullopt;
  const std::string project = text_or_empty(*offered, "project_id");
  // Fabric API is part of the development client.
  if (!instance.dev.empty() && catalogue::is_fabric_api(project)) return std::nullopt;

  // Declared out here because candidate may point into it until found is filled.
  std::optional<json> fetched;
  const json* candidate = offered;
  const int level = channel_level(installed);
  // With a release installed (2) and a beta offered (1), a version of level 2 is looked for
  // instead. With a beta installed, an offered release passes directly.
  if (channel_level(offered) < level) {
    fetched = stable_enough(project, loaders, instance.version, level);
    if (!fetched) return std::nullopt;
    candidate = &*fetched;
  }
  // The dates are compared as text, which orders them rightly while both use the same year-first
  // format. An equal or missing candidate date gives no update.
  if (text_or_empty(*candidate, "date_published") <= text_or_empty(*installed, "date_published"))
    return std::nullopt;
  const json* chosen = chosen_file(*candidate);
  if (!chosen) return std::nullopt;
  const json* hashes = field(*chosen, "hashes");
  auto sha1 = hashes ? catalogue::text_field(*hashes, "sha1") : std::nullopt;
  if (!sha1 || sha1->empty() || *sha1 == file.sha1) return std::nullopt;

  // file and stamp are copied from the scan, so update_mods can later tell whether the file on
  // disk is still the one these hashes describe.
  FoundUpdate found{.size = catalogue::count_field(*chosen, "size"),
                    .file = file.file,
                    .project = project,
                    .version = text_or_empty(*candidate, "version_number"),
                    .url = text_or_empty(*chosen, "url"),
                    .filename = text_or_empty(*chosen, "filename"),
                    .sha1 = *sha1,
                    .from = text_or_empty(*installed, "version_number"),
                    .changelog = first_characters(text_or_empty(*candidate, "changelog"),
                                                        kChangelogCharacters),
                    .kind = file.kind,
                    .stamp = file.stamp};
  auto old_main = major_version_number(found.from, instance.version);
  auto new_main = major_version_number(found.version, instance.version);
  // Stays false when either number cannot be read: "2.4.0" to "3.0.1" is big, "2.4.0" to "2.9.0"
  // is not.
  found.big = old_main && new_main && *new_main > *old_main;
  return found;
}

std::optional<std::uint64_t> decimal(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    // Tests before multiplying, so value never wraps: 1844674407370955161 still takes a final 5,
    // which gives UINT64_MAX, but a 6 is refused.
    if (value > (UINT64_MAX - static_cast<std::uint64_t>(c - '0')) / 10) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

}  // namespace

std::optional<std::uint64_t> major_version_number(std::string_view version,
                                                  std::string_view minecraft) {
  // Cuts "1.20.1" to "1.20" and keeps "1.21" whole. A text without a dot turns the prefix test
  // off, leaving only the comparison with the full version.
  std::string prefix(minecraft);
  if (auto first = minecraft.find('.'); first != std::string_view::npos)
    prefix = std::string(minecraft.substr(0, minecraft.find('.', first + 1)));
  const bool prefix_has_dot = prefix.find('.') != std::string::npos;

  std::size_t at = 0;
  while (at <= version.size()) {
    std::size_t end = at;
    while (end < version.size() && ((version[end] >= '0' && version[end] <= '9') || version[end] == '.'))
      ++end;
    std::string_view segment = version.substr(at, end - at);
    // Steps over the character that ended the segment; at the end of the text this passes size and
    // ends the loop. For "mc1.20.1-0.5.3" on 1.20.1, two empty segments and "1.20.1" are passed
    // over, and "0.5.3" gives 0.
    at = end + 1;
    if (segment.find_first_of("0123456789") == std::string_view::npos) continue;
    while (segment.starts_with('.')) segment.remove_prefix(1);
    while (segment.ends_with('.')) segment.remove_suffix(1);
    if (segment.empty() || segment == minecraft || (prefix_has_dot && segment.starts_with(prefix)))
      continue;
    // The first segment left decides: when its number is too large the answer is none, and later
    // segments are not tried.
    return decimal(segment.substr(0, segment.find('.')));
  }
  return std::nullopt;
}

Result<std::vector<FoundUpdate>> find_updates(std::string_view instance_id,
                                              const std::vector<ContentFile>& files,
                                              const std::optional<std::set<std::string>>& requested) {
  auto instance = mc::load_instance(instance_id);
  if (!instance) return fail(instance.error().message);
  std::vector<FoundUpdate> found;
  for (std::string_view kind : content::kKinds) {
    std::vector<const ContentFile*> chosen;
    for (const auto& file : files)
      if (file.kind == kind && (!requested || requested->contains(file.file))) chosen.push_back(&file);
    if (chosen.empty()) continue;
    const auto loaders = loaders_for(kind, *instance);
    if (loaders.empty()) continue;  // mods of a vanilla instance

    // Identical files send the same hash twice, yet each gets its own result, since the answers
    // are looked up by hash for each file.
    std::vector<std::string> hashes;
    for (const ContentFile* file : chosen) hashes.push_back(file->sha1);
    auto installed = versions_by_hash(hashes);
    if (!installed) return std::unexpected(installed.error());
    auto offered = catalogue::modrinth_post(catalogue::modrinth_address("/version_files/update"),
                                       {{"hashes", hashes},
                                        {"algorithm", "sha1"},
                                        {"loaders", loaders},
                                        {"game_versions", {instance->version}}});
    if (!offered) return std::unexpected(offered.error());
    for (const ContentFile* file : chosen)
      if (auto update = update_of(*file, *installed, *offered, *instance, loaders))
        found.push_back(std::move(*update));
  }
  return found;
}

Result<std::vector<UpdateInfo>> check_updates(const std::string& instance) {
  auto content = identify_instance_content(instance);
  if (!content) return std::unexpected(content.error());
  auto found = find_updates(instance, content->files, std::nullopt);
  if (!found) return std::unexpected(found.error());
  // The files as they are now, after the catalogue's answers.
  std::vector<UpdateInfo> infos;
  for (const auto& update : *found)
    if (auto file = name_now(content->game_dir, update.kind, update.file, update.stamp))
      infos.push_back(
          {*file, update.kind, update.version, update.from, update.changelog, update.big});
  return infos;
}

}  // namespace cv::installed
