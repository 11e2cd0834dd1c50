/*
 * Keeps one constant table of the known loaders and answers questions about them from it. Callers
 * pass ids as text; find_loader turns an id into a table row, and the yes-or-no questions that
 * take an id answer no for an unknown one. Rows are handed out as pointers into the table, which
 * lives as long as the program, so callers may keep them.
 */
#include "mc/loaders.hpp"

#include <array>

namespace cv::mc {
namespace {

// The row count is part of the type, so a further loader needs it raised. Designated initializers
// have to follow the fields' declaration order. An empty forge_fork_on means the loader is no fork
// on any game version.
constexpr std::array<Loader, 5> kLoaders{{
    {.kind = LoaderKind::vanilla,
     .id = "vanilla",
     .display_name = "Minecraft",
     .profile_source = ProfileSource::game},
    {.kind = LoaderKind::fabric,
     .id = "fabric",
     .display_name = "Fabric",
     .profile_source = ProfileSource::meta,
     .takes_client_mod = true,
     .runs_fabric_mods = true,
     .curseforge_type = "4",
     .meta_base = &Endpoints::fabric_meta_base,
     .meta_path = "/v2/versions/loader/",
     .profile_prefix = "fabric-loader-"},
    {.kind = LoaderKind::quilt,
     .id = "quilt",
     .display_name = "Quilt",
     .profile_source = ProfileSource::meta,
     .runs_fabric_mods = true,
     .curseforge_type = "5",
     .meta_base = &Endpoints::quilt_meta_base,
     .meta_path = "/v3/versions/loader/",
     .profile_prefix = "quilt-loader-"},
    {.kind = LoaderKind::forge,
     .id = "forge",
     .display_name = "Forge",
     .profile_source = ProfileSource::installer,
     .curseforge_type = "1"},
    // NeoForge for 1.20.1 is the fork of that version's Forge.
    {.kind = LoaderKind::neoforge,
     .id = "neoforge",
     .display_name = "NeoForge",
     .profile_source = ProfileSource::installer,
     .forge_fork_on = "1.20.1",
     .curseforge_type = "6"},
}};

const Loader& of_kind(LoaderKind kind) {
  for (const auto& loader : kLoaders)
    if (loader.kind == kind) return loader;
  return kLoaders.front();
}

}  // namespace

std::span<const Loader> loaders() { return kLoaders; }

const Loader* find_loader(std::string_view id) {
  for (const auto& loader : kLoaders)
    if (loader.id == id) return &loader;
  return nullptr;
}

// An unknown id is shown under vanilla's name, although is_vanilla answers false for it.
std::string_view loader_display_name(std::string_view id) {
  const Loader* loader = find_loader(id);
  return loader ? loader->display_name : of_kind(LoaderKind::vanilla).display_name;
}

bool is_vanilla(std::string_view id) {
  const Loader* loader = find_loader(id);
  return loader && loader->kind == LoaderKind::vanilla;
}

bool loader_takes_client_mod(std::string_view id) {
  const Loader* loader = find_loader(id);
  return loader && loader->takes_client_mod;
}

bool loader_runs_fabric_mods(std::string_view id) {
  const Loader* loader = find_loader(id);
  return loader && loader->runs_fabric_mods;
}

// True for Forge on each game version, and for NeoForge only on "1.20.1". The test for empty keeps
// an empty game version from matching loaders that are no fork.
bool versions_carry_game_version(const Loader& loader, std::string_view game_version) {
  return loader.kind == LoaderKind::forge ||
         (!loader.forge_fork_on.empty() && loader.forge_fork_on == game_version);
}

// The loader itself comes first. Quilt gives Quilt and Fabric; NeoForge gives NeoForge and Forge
// on 1.20.1, but only itself on 1.21. Vanilla and unknown ids give an empty list.
std::vector<const Loader*> mods_it_runs(std::string_view loader, std::string_view game_version) {
  const Loader* own = find_loader(loader);
  if (!own || own->kind == LoaderKind::vanilla) return {};
  std::vector<const Loader*> runs{own};
  // Fabric has the flag too, so without the test of its kind it would be listed twice.
  if (own->runs_fabric_mods && own->kind != LoaderKind::fabric)
    runs.push_back(&of_kind(LoaderKind::fabric));
  if (!own->forge_fork_on.empty() && own->forge_fork_on == game_version)
    runs.push_back(&of_kind(LoaderKind::forge));
  return runs;
}

}  // namespace cv::mc
