#include "deps/missing.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <system_error>

#include "content/kinds.hpp"
#include "installed/ledger.hpp"
#include "installed/mod_ids.hpp"
#include "mc/instance.hpp"
#include "mc/instance_store.hpp"
#include "mc/loaders.hpp"
#include "catalogue/answer_fields.hpp"
#include "catalogue/client.hpp"
#include "mods/install.hpp"
#include "net/query.hpp"

namespace fs = std::filesystem;

namespace cv::deps {
namespace {

constexpr int kScans = 4;
constexpr std::string_view kSource = "modrinth";

const std::map<std::string, std::string, std::less<>>& dependency_slugs() {
  static const std::map<std::string, std::string, std::less<>> table{
      {"fabric", "fabric-api"},
      {"fabric-api", "fabric-api"},
      {"fabric-language-kotlin", "fabric-language-kotlin"},
      {"cloth-config", "cloth-config"},
      {"cloth-config2", "cloth-config"},
      {"yet_another_config_lib_v3", "yacl"},
      {"yet-another-config-lib", "yacl"},
      {"owo", "owo-lib"},
      {"architectury", "architectury-api"},
      {"forgeconfigapiport", "forge-config-api-port"},
      {"puzzleslib", "puzzles-lib"},
      {"resourcefullib", "resourceful-lib"},
      {"modmenu", "modmenu"},
      {"geckolib", "geckolib"},
      {"playeranimator", "playeranimator"},
      {"libz", "libz"},
      {"cardinal-components", "cardinal-components-api"},
      {"lithostitched", "lithostitched"},
  };
  return table;
}

// Fabric API's modules: "fabric-" and a module name with a version suffix
// or an "-api" part.
bool is_fabric_api_module(std::string_view id) {
  if (!id.starts_with("fabric-")) return false;
  for (std::string_view suffix : {"-v0", "-v1", "-v2", "-v3"})
    if (id.ends_with(suffix)) return true;
  return id.ends_with("-api") || id.find("-api-") != std::string_view::npos;
}

// The project the catalogue answers for one candidate: a verdict (an id, or
// none when the mod has no id) once it answers a mod, else nothing to go on.
std::optional<std::optional<std::string>> ask_catalogue(const std::string& candidate) {
  auto answer = catalogue::modrinth_get(catalogue::modrinth_address("/project/" + net::path_segment(candidate)));
  if (!answer || !answer->is_object() || catalogue::text_field(*answer, "project_type") != "mod")
    return std::nullopt;
  return catalogue::text_field(*answer, "id");
}

enum class Jars { switched_on, switched_off };

// Reads the ids of every jar of game_dir/"mods" that is switched on, or
// switched off (its name ends in ".disabled"), until visit answers false.
// Any loader that runs Fabric mods reads the same metadata.
void for_each_jar(const fs::path& game_dir, Jars which, const installed::ModJarVisit& visit) {
  const bool off_wanted = which == Jars::switched_off;
  installed::for_each_mod_jar(game_dir / "mods", "fabric", off_wanted,
                              [&](const std::string& name, const installed::ModIds& ids) {
                                if (name.ends_with(content::kDisabledSuffix) != off_wanted)
                                  return true;
                                return visit(name, ids);
                              });
}

std::vector<std::string> sorted_unique(std::vector<std::string> items) {
  std::ranges::sort(items);
  auto repeated = std::ranges::unique(items);
  items.erase(repeated.begin(), repeated.end());
  return items;
}

// The ids switched-on jars require and none provides, each with the names of
// the jars requiring it.
using Requirers = std::map<std::string, std::vector<std::string>, std::less<>>;
Requirers scan_missing(const fs::path& game_dir) {
  std::set<std::string, std::less<>> provided(builtin_mod_ids().begin(), builtin_mod_ids().end());
  Requirers required;
  for_each_jar(game_dir, Jars::switched_on,
               [&](const std::string& name, const installed::ModIds& ids) {
                 provided.insert(ids.ids.begin(), ids.ids.end());
                 for (const auto& id : ids.depends) required[id].push_back(name);
                 return true;
               });
  std::erase_if(required, [&](const auto& item) { return provided.contains(item.first); });
  return required;
}

// The first by name of the switched-off jars that provide mod_id; empty
// when none does.
std::string switched_off_provider(const fs::path& game_dir, std::string_view mod_id) {
  std::string found;
  for_each_jar(game_dir, Jars::switched_off,
               [&](const std::string& name, const installed::ModIds& ids) {
                 if (std::ranges::find(ids.ids, mod_id) != ids.ids.end() &&
                     (found.empty() || name < found))
                   found = name;
                 return true;
               });
  return found;
}

// The first by name of the switched-off files the ledger records for the
// fixer's source and project, which installing that project would delete;
// empty when there is none.
std::string switched_off_record(const fs::path& mods, std::string_view project,
                                const installed::ContentLedger& ledger) {
  std::string found;
  for (const auto& [key, entry] : ledger) {
    if (entry.source != kSource || entry.project != project) continue;
    const std::string off = key + std::string(content::kDisabledSuffix);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(mods / off, ec)) && (found.empty() || off < found))
      found = off;
  }
  return found;
}

// The switched-off file that would give mod_id back, by its jar or, once the
// project is known, by the ledger; empty when there is none.
std::string switched_off_file(const fs::path& game_dir, std::string_view instance_id,
                              std::string_view mod_id, const std::optional<std::string>& project) {
  std::string file = switched_off_provider(game_dir, mod_id);
  if (file.empty() && project)
    file = switched_off_record(game_dir / "mods", *project,
                               installed::load_content_ledger(instance_id));
  return file;
}

// The name the player knows a file of "mods" by.
std::string name_of(const installed::ContentLedger& ledger, const std::string& file) {
  std::string key = installed::ledger_key(file);
  if (auto it = ledger.find(key); it != ledger.end() && !it->second.title.empty())
    return it->second.title;
  return key;
}

// One item per file: the mods of a second id that file provides join it.
void report_switched_off(MissingDependencies& found, const std::string& file,
                         const std::vector<std::string>& requirers,
                         const installed::ContentLedger& ledger) {
  auto it = std::ranges::find(found.switched_off, file, &SwitchedOff::file);
  if (it == found.switched_off.end())
    it = found.switched_off.insert(it, SwitchedOff{.file = file, .title = name_of(ledger, file)});
  for (const auto& requirer : requirers) it->needed_by.push_back(name_of(ledger, requirer));
  it->needed_by = sorted_unique(std::move(it->needed_by));
}

}  // namespace

const std::set<std::string, std::less<>>& builtin_mod_ids() {
  static const std::set<std::string, std::less<>> ids{
      "minecraft",   "java",       "fabricloader", "fabric-loader",
      "quilt_loader", "mixinextras", "quilt_base",  "quilted_fabric_api"};
  return ids;
}

std::vector<std::string> missing_mod_ids(const fs::path& game_dir) {
  std::vector<std::string> ids;
  for (const auto& item : scan_missing(game_dir)) ids.push_back(item.first);
  return ids;
}

bool mod_id_provided(const fs::path& game_dir, std::string_view mod_id) {
  return builtin_mod_ids().contains(mod_id) ||
         installed::mod_id_provided(game_dir / "mods", mod_id);
}

std::optional<std::string> project_for_mod_id(const std::string& mod_id) {
  const auto& slugs = dependency_slugs();
  if (auto it = slugs.find(mod_id); it != slugs.end()) return it->second;
  if (is_fabric_api_module(mod_id)) return "fabric-api";
  if (mod_id.size() >= 19 && mod_id.starts_with("cardinal-components"))
    return "cardinal-components-api";
  std::vector<std::string> candidates{mod_id};
  std::string dashed = mod_id;
  std::ranges::replace(dashed, '_', '-');
  if (dashed != mod_id) candidates.push_back(std::move(dashed));
  for (const auto& candidate : candidates)
    if (auto verdict = ask_catalogue(candidate)) return *verdict;
  return std::nullopt;
}

Result<MissingDependencies> add_missing_dependencies(std::string_view instance_id) {
  auto instance = mc::load_instance(instance_id);
  if (!instance) return fail(instance.error().message);
  if (!mc::loader_runs_fabric_mods(instance->loader)) return MissingDependencies{};
  auto game = mc::game_dir(instance_id);
  if (!game) return fail(game.error().message);

  MissingDependencies found;
  std::set<std::string, std::less<>> tried;
  for (int scan = 0; scan < kScans; ++scan) {
    auto missing = scan_missing(*game);
    std::erase_if(missing, [&](const auto& item) { return tried.contains(item.first); });
    if (missing.empty()) break;
    for (const auto& [id, requirers] : missing) {
      tried.insert(id);
      // The player's switched-off pick stays theirs: installing its project
      // would delete it, or put a switched-on copy beside it.
      auto switched_off = [&](const std::optional<std::string>& project) {
        std::string file = switched_off_file(*game, instance_id, id, project);
        if (!file.empty())
          report_switched_off(found, file, requirers, installed::load_content_ledger(instance_id));
        return !file.empty();
      };
      if (switched_off(std::nullopt)) continue;
      auto project = project_for_mod_id(id);
      if (!project) {
        found.unknown.push_back(id);
        continue;
      }
      if (switched_off(project)) continue;
      // Another job may bring the id, or the player switch its file off,
      // while this install downloads: then nothing of it is put in place, as
      // if that had come first.
      const mods::InstallHooks needed{.still_needed = [&] {
        return !mod_id_provided(*game, id) &&
               switched_off_file(*game, instance_id, id, project).empty();
      }};
      auto installed = mods::install_project(instance_id, kSource, *project, "mod", "", "",
                                             std::nullopt, needed);
      if (!installed) {
        found.unknown.push_back(id);
        continue;
      }
      if (installed->empty() && !mod_id_provided(*game, id)) switched_off(project);
      found.added.insert(found.added.end(), installed->begin(), installed->end());
    }
  }
  found.added = sorted_unique(std::move(found.added));
  return found;
}

}  // namespace cv::deps
