#include "deps/missing.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <system_error>

#include "content/kinds.hpp"
#include "installed/mod_ids.hpp"
#include "base/text.hpp"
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

// Reads the ids of every enabled jar of game_dir/"mods" until visit answers
// false. A switched-off jar ends in ".disabled": it neither provides nor
// requires.
void for_each_enabled_jar(const fs::path& game_dir,
                          const std::function<bool(const installed::ModIds&)>& visit) {
  std::error_code ec;
  fs::directory_iterator it(game_dir / "mods", ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = utf8_lossy(it->path().filename().string());
    if (!content::is_content_file("mod", name) || name.ends_with(content::kDisabledSuffix))
      continue;
    auto ids = installed::read_mod_ids(it->path());
    if (ids && !visit(*ids)) return;
  }
}

std::vector<std::string> sorted_unique(std::vector<std::string> items) {
  std::ranges::sort(items);
  auto repeated = std::ranges::unique(items);
  items.erase(repeated.begin(), repeated.end());
  return items;
}

}  // namespace

const std::set<std::string, std::less<>>& builtin_mod_ids() {
  static const std::set<std::string, std::less<>> ids{
      "minecraft",   "java",       "fabricloader", "fabric-loader",
      "quilt_loader", "mixinextras", "quilt_base",  "quilted_fabric_api"};
  return ids;
}

std::vector<std::string> missing_mod_ids(const fs::path& game_dir) {
  std::set<std::string, std::less<>> provided(builtin_mod_ids().begin(), builtin_mod_ids().end());
  std::vector<std::string> required;
  for_each_enabled_jar(game_dir, [&](const installed::ModIds& ids) {
    provided.insert(ids.ids.begin(), ids.ids.end());
    required.insert(required.end(), ids.depends.begin(), ids.depends.end());
    return true;
  });
  std::erase_if(required, [&](const std::string& id) { return provided.contains(id); });
  return sorted_unique(std::move(required));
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
    auto missing = missing_mod_ids(*game);
    std::erase_if(missing, [&](const std::string& id) { return tried.contains(id); });
    if (missing.empty()) break;
    for (const auto& id : missing) {
      tried.insert(id);
      auto project = project_for_mod_id(id);
      if (!project) {
        found.unknown.push_back(id);
        continue;
      }
      // Another job may bring the id while this install downloads: then
      // nothing of it is put in place, as if that job had come first.
      const mods::InstallHooks needed{
          .still_needed = [&] { return !mod_id_provided(*game, id); }};
      auto installed = mods::install_project(instance_id, "modrinth", *project, "mod", "", "",
                                             std::nullopt, needed);
      if (!installed) {
        found.unknown.push_back(id);
        continue;
      }
      found.added.insert(found.added.end(), installed->begin(), installed->end());
    }
  }
  found.added = sorted_unique(std::move(found.added));
  return found;
}

}  // namespace cv::deps
