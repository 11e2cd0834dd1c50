/*
 * Reads a project's versions from either catalogue into one common form, marks which fit the
 * instance and which is installed, and suggests one. mod_versions loads the instance, makes one
 * request and passes each entry through the reader for its catalogue; suggest_version then cuts
 * the list and chooses. Position carries meaning there: the cut, the first release and the newest
 * version all go by it, so the list must arrive newest first.
 */
#include "mods/version_list.hpp"
#include "mods/commands.hpp"

#include <algorithm>

#include "content/kinds.hpp"
#include "base/endpoints.hpp"
#include "mc/instance.hpp"
#include "mc/instance_store.hpp"
#include "mc/loaders.hpp"
#include "catalogue/answer_fields.hpp"
#include "catalogue/client.hpp"

namespace cv::mods {

using catalogue::count_field;
using catalogue::curseforge_get;
using catalogue::curseforge_key;
using catalogue::field;
using catalogue::modrinth_address;
using catalogue::modrinth_get;
using catalogue::text_or_empty;

namespace {

bool starts_with_digit(std::string_view text) {
  return !text.empty() && text.front() >= '0' && text.front() <= '9';
}

// A null or non-array list gives an empty vector, so callers can hand over what field returned
// without testing it; elements that are not strings are dropped.
std::vector<std::string> strings_of(const json* list) {
  std::vector<std::string> out;
  if (!list || !list->is_array()) return out;
  for (const auto& item : *list)
    if (item.is_string()) out.push_back(item);
  return out;
}

bool holds(const std::vector<std::string>& list, std::string_view wanted) {
  return std::ranges::find(list, wanted) != list.end();
}

// A release type that is missing, not an integer, or neither 1 nor 2 ends as "alpha", so an
// unknown one is never suggested as a full release.
std::string curseforge_channel(const json& file) {
  const json* type = field(file, "releaseType");
  if (type && type->is_number_integer()) {
    if (type->get<std::int64_t>() == 1) return "release";
    if (type->get<std::int64_t>() == 2) return "beta";
  }
  return "alpha";
}

// Goes in list order, so with the newest first it finds the newest full release that passes the
// extra test, or null.
const ModVersion* first_release(const std::vector<const ModVersion*>& fits, auto&& also) {
  for (const ModVersion* v : fits)
    if (v->channel == "release" && also(*v)) return v;
  return nullptr;
}

ModVersionList suggestion(std::vector<ModVersion> versions, const ModVersion* chosen,
                          std::string reason) {
  // The id is copied out before the vector moves on, since chosen points into it. Moving the
  // vector into this function's parameter hands over its buffer and leaves the elements in place,
  // so the pointer still holds here.
  std::string id = chosen ? chosen->id : "";
  return {std::move(versions), std::move(id), std::move(reason)};
}

Result<json> curseforge_files(const std::string& project) {
  auto key = curseforge_key();
  if (!key) return std::unexpected(key.error());
  // One page of the newest 50, as the file choice reads.
  return curseforge_get(std::string(endpoints().curseforge_api_base) + "/mods/" + project + "/files",
                        *key, {{"pageSize", "50"}});
}

}  // namespace

std::string games_label(const std::vector<std::string>& versions) {
  std::vector<std::string> releases;
  // A snapshot such as "23w13a" starts with a digit too, so the letter w tells it from a release.
  // "1.20", "23w13a", "1.20.4" gives "1.20 to 1.20.4"; "23w13a" alone gives itself.
  for (const auto& v : versions)
    if (starts_with_digit(v) && v.find('w') == std::string::npos) releases.push_back(v);
  const auto& used = releases.empty() ? versions : releases;
  if (used.empty()) return "";
  if (used.front() == used.back()) return used.front();
  return used.front() + " to " + used.back();
}

std::string scope_label(std::string_view kind, std::string_view mc, std::string_view loader) {
  std::string label = "Minecraft " + std::string(mc);
  if (kind == "mod") label += " with " + std::string(mc::loader_display_name(loader));
  return label;
}

ModVersion read_modrinth_version(const json& version, std::string_view kind, std::string_view mc,
                                 std::string_view loader, std::string_view current) {
  const json* game_list = field(version, "game_versions");
  const auto games = strings_of(game_list);
  ModVersion out{.id = text_or_empty(version, "id"),
                 .number = text_or_empty(version, "version_number"),
                 .name = text_or_empty(version, "name"),
                 .channel = text_or_empty(version, "version_type"),
                 .date = text_or_empty(version, "date_published"),
                 .games = games_label(games)};
  // Without the test for an empty current, a version lacking a number would count as installed.
  out.installed = !current.empty() && out.number == current;
  bool loader_fits = kind != "mod";
  if (!loader_fits) {
    const auto wanted = content::compatible_loaders(loader, mc);
    for (const auto& l : strings_of(field(version, "loaders")))
      if (holds(wanted, l)) loader_fits = true;
  }
  // The Minecraft version must be listed exactly: for an instance on 1.20.1, a version listing
  // 1.20 alone does not fit.
  out.fits = loader_fits && holds(games, mc);
  return out;
}

ModVersion read_curseforge_version(const json& file, std::string_view kind, std::string_view mc,
                                   std::string_view loader, std::string_view current) {
  const auto labels = strings_of(field(file, "gameVersions"));
  std::vector<std::string> games;
  // The labels mix game versions with loader names; those starting with a digit are kept as games,
  // while the loader test below searches the full list.
  for (const auto& label : labels)
    if (starts_with_digit(label)) games.push_back(label);
  ModVersion out{.number = text_or_empty(file, "displayName"),
                 .name = text_or_empty(file, "displayName"),
                 .channel = curseforge_channel(file),
                 .date = text_or_empty(file, "fileDate"),
                 .games = games_label(games)};
  if (auto id = count_field(file, "id")) out.id = std::to_string(*id);
  // current may hold the display name or the file name, so either one marks the file as installed.
  out.installed = !current.empty() &&
                  (out.number == current || text_or_empty(file, "fileName") == current);
  // CurseForge labels a file with the names of the loaders it is for.
  bool loader_fits = kind != "mod";
  for (const mc::Loader* runs : mc::mods_it_runs(loader, mc))
    if (holds(labels, runs->display_name)) loader_fits = true;
  out.fits = loader_fits && holds(games, mc);
  return out;
}

ModVersionList suggest_version(std::vector<ModVersion> versions, bool crashed,
                               const std::string& label) {
  // The cut: every fit, and the first 60 that do not fit.
  std::size_t unfit = 0;
  // The && stops early for a version that fits, so the count covers the others alone: the 60th of
  // them stays and the 61st goes.
  std::erase_if(versions, [&](const ModVersion& v) { return !v.fits && ++unfit > kUnfitVersionsShown; });

  // Pointers are taken after the erase, which shifts elements. From here on the vector must not
  // grow or shrink until suggestion has copied the id.
  std::vector<const ModVersion*> fits;
  for (const auto& v : versions)
    if (v.fits) fits.push_back(&v);
  if (fits.empty())
    return suggestion(std::move(versions), nullptr,
                      "Nothing here is made for " + label +
                          " yet, and versions for other Minecraft versions won't load.");
  // Searched among the fits alone, so an installed version that does not fit is treated as none,
  // and the crash branch is passed over.
  auto installed_at = std::ranges::find_if(fits, [](const ModVersion* v) { return v->installed; });
  const ModVersion* installed = installed_at == fits.end() ? nullptr : *installed_at;

  if (crashed && installed) {
    // Dates are compared as text, which follows time while they share one year-first format. With
    // yours from 2024-03-02 and releases from 2024-05-01 and 2024-01-10, the January one is
    // chosen.
    if (auto* older = first_release(fits, [&](const ModVersion& v) { return v.date < installed->date; }))
      return suggestion(std::move(versions), older,
                        "The release before yours. This mod was named in the last crash, so an "
                        "older version may run.");
    // Reached when no fitting release is older than the installed version; the newest other
    // release is offered instead.
    if (auto* other = first_release(fits, [](const ModVersion& v) { return !v.installed; }))
      return suggestion(std::move(versions), other,
                        "Another full release than yours, since this mod was named in the last crash.");
    return suggestion(std::move(versions), nullptr,
                      "This is the only version for this instance. Switching the mod off is the "
                      "way to play.");
  }
  const ModVersion* release = first_release(fits, [](const ModVersion&) { return true; });
  if (!release) {
    const ModVersion* newest = fits.front();
    // Built before the vector is moved away, because it reads the channel through a pointer into
    // it.
    std::string reason =
        "There's no full release for " + label + " yet, so the newest " + newest->channel + ".";
    return suggestion(std::move(versions), newest, std::move(reason));
  }
  // A beta dated after the release gets the sentence that explains the step back; an older beta,
  // another release or no installed version gets the plain one.
  std::string reason;
  if (installed && installed->id == release->id)
    reason = "You have the newest full release for " + label + ".";
  else if (installed && installed->channel != "release" && installed->date > release->date)
    reason = "The newest full release for " + label + ". Yours is a " + installed->channel +
             ": full releases are tested more.";
  else
    reason = "The newest full release for " + label + ".";
  return suggestion(std::move(versions), release, std::move(reason));
}

Result<ModVersionList> mod_versions(const std::string& instance, const std::string& source,
                                    const std::string& project, const std::string& kind,
                                    const std::string& current, bool crashed) {
  auto record = mc::load_instance(instance);
  if (!record) return fail(record.error().message);
  auto id = content::check_project_id(project);
  if (!id) return std::unexpected(id.error());
  const std::string& mc = record->version;
  const std::string& loader = record->loader;

  std::vector<ModVersion> versions;
  if (source == "curseforge") {
    auto answer = curseforge_files(*id);
    if (!answer) return std::unexpected(answer.error());
    if (const json* data = field(*answer, "data"); data && data->is_array())
      for (const auto& file : *data)
        versions.push_back(read_curseforge_version(file, kind, mc, loader, current));
    // suggest_version goes by position, so the files are put newest first here, equal dates
    // keeping the answer's order. The Modrinth list below is used in the order it arrives.
    std::ranges::stable_sort(versions, [](const ModVersion& a, const ModVersion& b) {
      return a.date > b.date;
    });
  } else {
    auto answer = modrinth_get(modrinth_address("/project/" + *id + "/version"));
    if (!answer) return std::unexpected(answer.error());
    // The cut of suggest_version, made while reading: a long answer of
    // versions that do not fit is never held whole a second time.
    std::size_t unfit = 0;
    if (answer->is_array())
      for (const auto& version : *answer) {
        // Of 200 versions with 5 that fit, 65 are kept, and the later cut then finds nothing to
        // remove.
        auto read = read_modrinth_version(version, kind, mc, loader, current);
        if (read.fits || ++unfit <= kUnfitVersionsShown) versions.push_back(std::move(read));
      }
  }
  return suggest_version(std::move(versions), crashed, scope_label(kind, mc, loader));
}

}  // namespace cv::mods
