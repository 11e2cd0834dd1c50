#include "mods/install.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "content/kinds.hpp"
#include "content/waiting_downloads.hpp"
#include "installed/ledger.hpp"
#include "installed/mod_ids.hpp"
#include "base/digest.hpp"
#include "base/os_error.hpp"
#include "base/path_checks.hpp"
#include "mc/instance.hpp"
#include "mc/instance_store.hpp"
#include "catalogue/answer_fields.hpp"
#include "base/endpoints.hpp"
#include "catalogue/client.hpp"
#include "catalogue/fabric_api.hpp"
#include "mods/curseforge_files.hpp"
#include "mods/version_choice.hpp"
#include "net/download.hpp"

namespace fs = std::filesystem;

namespace cv::mods {

using catalogue::curseforge_get;
using catalogue::curseforge_key;
using catalogue::field;
using catalogue::modrinth_address;
using catalogue::modrinth_get;
using catalogue::text_or_empty;

namespace {

struct Item {
  std::string project;
  std::string title;
  std::string icon;
};

// One file of the install, with the temporary name it waits under and the
// SHA-1 it was checked against when it was downloaded, or the file in place
// as it was when it was taken as it is; needs are the projects its version
// requires, as pushed; mod_ids the ids its jar itself is, as the instance's
// loader reads them.
struct Planned {
  std::string file_name;
  std::optional<fs::path> staged;
  std::optional<std::string> sha1;
  std::optional<installed::FileStamp> in_place;
  installed::Entry entry;
  std::vector<std::string> needs;
  std::vector<std::string> mod_ids;
};

// A dependency the plan left out as already there: recorded in the ledger
// (no mod ids), or an enabled jar of "mods" provides the mod ids its
// download holds. name is what a sentence calls it.
struct LeftOut {
  std::string name;
  std::vector<std::string> mod_ids;
};

// A jar of "mods" as the instance's loader reads it, and as it was then.
struct FolderJar {
  std::string file;
  std::string key;
  installed::ModIds ids;
  std::optional<installed::FileStamp> stamp;
};

struct Plan {
  std::vector<Planned> files;  // the requested project's first
  std::map<std::string, LeftOut> left_out;  // by project
  std::vector<FolderJar> jars_at_start;
};

// What the requested project's install finds in "mods": the ledger keys its
// file replaces (the project's older recorded files, and the enabled
// unrecorded jars that are its mod id, which a pack, an import or the player
// put there) and every jar, for the mod ids the others provide.
struct Present {
  std::set<std::string> replaced;
  std::vector<std::string> unrecorded_copies;  // file names, their keys in replaced
  std::vector<FolderJar> jars;
};

bool recorded(const installed::ContentLedger& ledger, std::string_view source,
              std::string_view project) {
  return std::ranges::any_of(ledger, [&](const auto& member) {
    return member.second.source == source && member.second.project == project;
  });
}

bool shares_an_id(const std::vector<std::string>& ids, const std::vector<std::string>& wanted) {
  return std::ranges::any_of(
      ids, [&](const std::string& id) { return std::ranges::find(wanted, id) != wanted.end(); });
}

// The file in place counts as installed when its length is the catalogue's,
// or, without one, when it is not empty; no hash is taken.
std::optional<installed::FileStamp> already_in_place(const fs::path& target,
                                                     const std::optional<std::uint64_t>& size) {
  auto stamp = installed::file_stamp(target);
  if (!stamp || (size ? stamp->size != *size : stamp->size == 0)) return std::nullopt;
  return stamp;
}

void look_up_title(const Item& item, const std::optional<std::string>& curseforge,
                   installed::Entry& entry) {
  if (!item.title.empty()) {
    entry.title = item.title;
    entry.icon = item.icon;
    return;
  }
  // A failed lookup leaves both empty; the install goes on.
  if (curseforge) {
    auto mod = curseforge_get(
        std::string(endpoints().curseforge_api_base) + "/mods/" + item.project, *curseforge);
    const json* data = mod ? field(*mod, "data") : nullptr;
    if (!data) return;
    entry.title = text_or_empty(*data, "name");
    if (const json* logo = field(*data, "logo")) entry.icon = text_or_empty(*logo, "thumbnailUrl");
    return;
  }
  auto project = modrinth_get(modrinth_address("/project/" + item.project));
  if (!project) return;
  entry.title = text_or_empty(*project, "title");
  entry.icon = text_or_empty(*project, "icon_url");
}

void run_backup(const InstallHooks& hooks, std::string_view instance_id) {
  if (!hooks.backup_worlds) return;
  try {
    // On this task: a world another job is backing up is left to it; only
    // the zips go to the blocking pool.
    (void)hooks.backup_worlds(instance_id);
  } catch (...) {
    // A crashed backup does not stop the install.
  }
}

struct Request {
  const mc::Instance& instance;
  std::string_view source;
  std::string_view kind;
  const fs::path& folder;
  const installed::ContentLedger& ledger;  // as it was when the install began
  const std::optional<std::string>& pinned;
  std::optional<std::string> curseforge;  // the key, on the CurseForge road
};

Result<VersionChoice> choose(const Request& request, const std::string& project, bool is_requested) {
  const auto& pinned = is_requested ? request.pinned : std::optional<std::string>();
  if (request.curseforge)
    return pick_curseforge_file(*request.curseforge, project, request.kind,
                                request.instance.version, request.instance.loader, pinned);
  return pick_modrinth_version(project, request.kind, request.instance.version,
                               request.instance.loader, pinned);
}

// Mods only: other kinds have no mod ids and bring no dependencies. A jar
// as it was in before is not read again, so the finish's step stays short.
std::vector<FolderJar> read_jars(const Request& request, const std::vector<FolderJar>& before = {}) {
  std::vector<FolderJar> jars;
  if (request.kind != "mod") return jars;
  std::optional<installed::FileStamp> stamp;
  auto read = [&](const fs::path& jar) -> std::optional<installed::ModIds> {
    stamp = installed::file_stamp(jar);
    const std::string file = jar.filename().string();
    for (const auto& known : before)
      if (stamp && known.stamp == stamp && known.file == file) return known.ids;
    return installed::read_loader_mod_ids(jar, request.instance.loader);
  };
  installed::for_each_mod_jar(
      request.folder, request.instance.loader, true,
      [&](const std::string& file, const installed::ModIds& ids) {
        jars.push_back({file, installed::ledger_key(file), ids, stamp});
        return true;
      },
      read);
  return jars;
}

Present look_at_mods(const installed::ContentLedger& ledger, const Planned& requested,
                     std::vector<FolderJar> jars) {
  Present present{.jars = std::move(jars)};
  const std::string requested_key = installed::ledger_key(requested.file_name);
  for (const auto& [key, entry] : ledger)
    if (key != requested_key && entry.source == requested.entry.source &&
        entry.project == requested.entry.project)
      present.replaced.insert(key);
  // A switched-off copy is the player's to keep: the loader passes over it.
  for (const auto& jar : present.jars)
    if (jar.key == jar.file && jar.key != requested_key && !ledger.contains(jar.key) &&
        shares_an_id(jar.ids.own, requested.mod_ids)) {
      present.unrecorded_copies.push_back(jar.file);
      present.replaced.insert(jar.key);
    }
  return present;
}

// Whether an enabled jar that stays, other than the file named, provides one
// of the ids.
bool provided(const Present& present, const std::vector<std::string>& mod_ids,
              std::string_view file_name) {
  return std::ranges::any_of(present.jars, [&](const FolderJar& jar) {
    return !jar.file.ends_with(content::kDisabledSuffix) && jar.file != file_name &&
           !present.replaced.contains(jar.key) && shares_an_id(jar.ids.ids, mod_ids);
  });
}

std::vector<std::string> own_mod_ids(const Request& request, const fs::path& jar) {
  if (request.kind != "mod") return {};
  auto ids = installed::read_loader_mod_ids(jar, request.instance.loader);
  return ids ? ids->own : std::vector<std::string>{};
}

std::string recorded_name(const installed::ContentLedger& ledger, std::string_view source,
                          std::string_view project) {
  for (const auto& [key, entry] : ledger)
    if (entry.source == source && entry.project == project)
      return entry.title.empty() ? key : entry.title;
  return std::string(project);
}

// Chooses, checks and downloads every file; nothing in the folder changes.
// A dependency already there is left out, with what only it would bring:
// recorded in the ledger, or its download holds a mod id an enabled jar
// provides; both as they were when the install began.
Result<Plan> plan_files(const Request& request, Item requested, content::WaitingDownloads& staging) {
  Plan plan;
  plan.jars_at_start = read_jars(request);
  Present present;
  std::vector<Item> worklist{std::move(requested)};
  std::set<std::string> visited;
  bool first = true;
  while (!worklist.empty()) {
    Item item = std::move(worklist.back());
    worklist.pop_back();
    const bool is_requested = std::exchange(first, false);
    if (!visited.insert(item.project).second || visited.size() > kMaxInstallProjects) continue;
    if (!request.instance.dev.empty() && catalogue::is_fabric_api(item.project)) {
      if (is_requested) return fail("Fabric API is already part of the dev client.");
      continue;
    }
    if (!is_requested && recorded(request.ledger, request.source, item.project)) {
      plan.left_out[item.project] = {
          recorded_name(request.ledger, request.source, item.project), {}};
      continue;
    }

    auto choice = choose(request, item.project, is_requested);
    if (!choice) {
      if (is_requested) return std::unexpected(choice.error());
      continue;
    }
    auto name = check_file_name(choice->file_name);
    if (!name) return std::unexpected(name.error());

    Planned file{.file_name = *name,
                 .in_place = already_in_place(request.folder / *name, choice->size),
                 .entry = {.source = std::string(request.source),
                           .project = item.project,
                           .version = choice->version_number}};
    if (!file.in_place) {
      fs::path staged = staging.name_beside(request.folder / *name);
      auto got = net::download_file(
          {.url = choice->url, .path = staged, .sha1 = choice->sha1, .size = choice->size});
      if (!got) return std::unexpected(got.error());
      file.staged = staged;
      file.sha1 = choice->sha1 ? choice->sha1 : file_sha1(staged);
    }
    file.mod_ids = own_mod_ids(request, file.staged.value_or(request.folder / *name));
    if (is_requested) {
      present = look_at_mods(request.ledger, file, plan.jars_at_start);
    } else if (!file.mod_ids.empty() && provided(present, file.mod_ids, file.file_name)) {
      plan.left_out[item.project] = {file.mod_ids.front(), file.mod_ids};
      continue;
    }
    look_up_title(item, request.curseforge, file.entry);
    if (request.kind == "mod")
      for (const auto& dependency : choice->dependencies)
        if (content::check_project_id(dependency)) {
          worklist.push_back({dependency, "", ""});
          file.needs.push_back(dependency);
        }
    plan.files.push_back(std::move(file));
  }
  return plan;
}

using Kept = std::vector<const Planned*>;

// A dependency the plan left out as there must still be there: when it went
// meanwhile, the install fails rather than end without it.
Result<> still_there(const LeftOut& left_out, std::string_view project, const Request& request,
                     const installed::ContentLedger& ledger, const Present& present) {
  if (left_out.mod_ids.empty()) {
    if (recorded(ledger, request.source, project)) return {};
    return fail("Couldn't install it: " + left_out.name +
                ", which it needs, was removed in the meantime. Try again.");
  }
  if (provided(present, left_out.mod_ids, "")) return {};
  return fail("Couldn't install it: the mod that provided " + left_out.name +
              ", which it needs, was removed or switched off in the meantime. Try again.");
}

// The plan walked again as the ledger and "mods" are now: a dependency
// another job recorded meanwhile, or whose mod id a jar now provides, is left
// out, with what only it brought, as if that job had finished before this
// one began; one left out at the start is looked at again. The requested
// project, first, is always kept.
Result<Kept> still_wanted(const Plan& plan, const installed::ContentLedger& ledger,
                          const Request& request, const Present& present) {
  std::map<std::string_view, const Planned*> by_project;
  for (const auto& file : plan.files) by_project.emplace(file.entry.project, &file);
  Kept kept;
  std::vector<std::string_view> worklist{plan.files.front().entry.project};
  std::set<std::string_view> visited;
  bool first = true;
  while (!worklist.empty()) {
    const std::string_view project = worklist.back();
    worklist.pop_back();
    const bool is_requested = std::exchange(first, false);
    if (!visited.insert(project).second || visited.size() > kMaxInstallProjects) continue;
    auto planned = by_project.find(project);
    if (planned == by_project.end()) {
      auto left_out = plan.left_out.find(std::string(project));
      if (left_out == plan.left_out.end()) continue;  // dropped when planned
      auto there = still_there(left_out->second, project, request, ledger, present);
      if (!there) return std::unexpected(there.error());
      continue;
    }
    const Planned& file = *planned->second;
    const bool there = recorded(ledger, request.source, project) ||
                       (!file.mod_ids.empty() && provided(present, file.mod_ids, file.file_name));
    if (!is_requested && there) continue;
    kept.push_back(planned->second);
    for (const auto& need : planned->second->needs) worklist.push_back(need);
  }
  return kept;
}

// The requested file's entry replaces the entries of older files of its
// project, as the ledger is now; a kept dependency has none. Each file's
// entry is set. Answers the keys of those older files.
std::vector<std::string> record_files(installed::ContentLedger& ledger, const Kept& kept) {
  std::set<std::string> new_keys;
  for (const auto* file : kept) new_keys.insert(installed::ledger_key(file->file_name));
  std::vector<std::string> older;
  const Planned& requested = *kept.front();
  const std::string requested_key = installed::ledger_key(requested.file_name);
  std::erase_if(ledger, [&](const auto& member) {
    if (member.first == requested_key || member.second.source != requested.entry.source ||
        member.second.project != requested.entry.project)
      return false;
    if (!new_keys.contains(member.first)) older.push_back(member.first);
    return true;
  });
  for (const auto* file : kept) ledger[installed::ledger_key(file->file_name)] = file->entry;
  return older;
}

// A file taken as it was in place must still be so: another job may have
// removed, switched or replaced it since.
Result<> still_in_place(const fs::path& folder, const Kept& kept) {
  for (const auto* file : kept)
    if (file->in_place && installed::file_stamp(folder / file->file_name) != *file->in_place)
      return fail("Couldn't install it: " + file->file_name +
                  " was removed, switched or changed in the meantime. Try again.");
  return {};
}

// A plain file (no link) under the name already holding what was downloaded,
// put there by another install of the same version: renaming over it would
// only change the file that install and others took as in place. Hashed
// only when its size is the download's.
bool same_file_there(const fs::path& target, const Planned& file) {
  std::error_code ec, staged_ec;
  if (!file.sha1 || fs::symlink_status(target, ec).type() != fs::file_type::regular) return false;
  const auto size = fs::file_size(target, ec);
  if (ec || size != fs::file_size(*file.staged, staged_ec) || staged_ec) return false;
  return file_sha1(target) == file.sha1;
}

// Deleted outright, switched on or off. A key is read from disk: one that is
// no plain file name never becomes a path.
void delete_older_files(const fs::path& folder, const std::vector<std::string>& keys) {
  for (const auto& key : keys) {
    if (!check_file_name(key)) continue;
    std::error_code ec;
    if (fs::remove(folder / key, ec)) installed::note_update(folder / key);
    const fs::path off = folder / (key + std::string(content::kDisabledSuffix));
    if (fs::remove(off, ec)) installed::note_update(off);
  }
}

// Exactly the files named, outright.
void delete_unrecorded_copies(const fs::path& folder, const std::vector<std::string>& files) {
  for (const auto& file : files) {
    std::error_code ec;
    if (check_file_name(file) && fs::remove(folder / file, ec))
      installed::note_update(folder / file);
  }
}

// A download not moved (the same file there, or left out) is removed with
// the install's other waiting downloads when it ends.
Result<> move_into_place(const fs::path& folder, const Kept& kept,
                         content::WaitingDownloads& staging) {
  for (const auto* file : kept) {
    installed::forget_update(folder / file->file_name);
    if (!file->staged || same_file_there(folder / file->file_name, *file)) continue;
    std::error_code ec;
    fs::rename(*file->staged, folder / file->file_name, ec);
    if (ec) return fail("Couldn't put " + file->file_name + " in place: " + os_error_text(ec));
    staging.placed(*file->staged);
  }
  return {};
}

// The install's finish, as one step: from the look again at what it brings
// and at what was taken as in place to the last deletion, so the older files
// of a project are those the ledger and "mods" hold now, after any other
// job's finish. Nothing is kept when the install is no longer needed.
// Answers the files kept, in the order the walk again handled them.
Result<Kept> finish_files(installed::ContentStep& step, const Request& request, const Plan& plan,
                          const InstallHooks& hooks, content::WaitingDownloads& staging) {
  if (plan.files.empty() || (hooks.still_needed && !hooks.still_needed())) return Kept{};
  const Present present =
      look_at_mods(step.ledger, plan.files.front(), read_jars(request, plan.jars_at_start));
  auto kept = still_wanted(plan, step.ledger, request, present);
  if (!kept) return std::unexpected(kept.error());
  if (auto still = still_in_place(request.folder, *kept); !still)
    return std::unexpected(still.error());
  auto older = record_files(step.ledger, *kept);
  if (auto saved = installed::save_step_ledger(step); !saved)
    return std::unexpected(saved.error());
  if (auto placed = move_into_place(request.folder, *kept, staging); !placed)
    return std::unexpected(placed.error());
  delete_older_files(request.folder, older);
  delete_unrecorded_copies(request.folder, present.unrecorded_copies);
  return kept;
}

}  // namespace

Result<std::vector<std::string>> install_project(std::string_view instance_id,
                                                 std::string_view source,
                                                 std::string_view project, std::string_view kind,
                                                 std::string_view title, std::string_view icon,
                                                 const std::optional<std::string>& pinned,
                                                 const InstallHooks& hooks) {
  auto instance = mc::load_instance(instance_id);
  if (!instance) return fail(instance.error().message);
  if (kind == "mod") run_backup(hooks, instance_id);
  auto game = mc::game_dir(instance_id);
  if (!game) return fail(game.error().message);
  auto folder_name = content::content_folder(kind);
  if (!folder_name) return std::unexpected(folder_name.error());
  const fs::path folder = *game / *folder_name;
  std::optional<std::string> curseforge;
  if (source == "curseforge") {
    auto key = curseforge_key();
    if (!key) return std::unexpected(key.error());
    curseforge = std::move(*key);
  }
  const auto ledger = installed::load_content_ledger(instance_id);
  auto id = content::check_project_id(project);
  if (!id) return std::unexpected(id.error());

  content::WaitingDownloads staging;
  Request request{*instance, source, kind, folder, ledger, pinned, std::move(curseforge)};
  auto plan = plan_files(request, {*id, std::string(title), std::string(icon)}, staging);
  if (!plan) return std::unexpected(plan.error());
  Kept kept;
  auto finished =
      installed::content_step(instance_id, [&](installed::ContentStep& step) -> Result<> {
        auto done = finish_files(step, request, *plan, hooks, staging);
        if (!done) return std::unexpected(done.error());
        kept = std::move(*done);
        return {};
      });
  if (!finished) return std::unexpected(finished.error());

  std::vector<std::string> names;
  for (const auto* file : kept) names.push_back(file->file_name);
  return names;
}

}  // namespace cv::mods
