#pragma once
// The mod loaders an instance can have, in one table: the id "instance.json"
// keeps, the name shown, where the version file it launches comes from,
// whether the in-game client mod is written for it, whose mods it runs, and
// CurseForge's id for it. Pure; any thread.
#include <span>
#include <string_view>
#include <vector>

#include "base/endpoints.hpp"

namespace cv::mc {

enum class LoaderKind { vanilla, fabric, quilt, forge, neoforge };

// Where the version file an instance launches comes from.
enum class ProfileSource {
  game,       // the game's own
  meta,       // a small profile from the loader's metadata service
  installer,  // what the loader's own installer writes
};

struct Loader {
  LoaderKind kind;
  std::string_view id;
  std::string_view display_name;
  ProfileSource profile_source;
  bool takes_client_mod = false;
  bool runs_fabric_mods = false;  // Fabric itself, and Quilt
  // The one game version on which this loader is still Forge's fork,
  // published under Forge's artifact: there it runs Forge mods and its
  // versions are named "<game version>-<number>" as Forge's are.
  std::string_view forge_fork_on;
  std::string_view curseforge_type;  // CurseForge's "modLoaderType"; empty: none
  // With ProfileSource::meta: the service, the path of its lists and
  // profiles up to "<game version>/", and the prefix of the profile ids the
  // launcher makes ("<prefix><loader version>-<game version>").
  std::string_view Endpoints::*meta_base = nullptr;
  std::string_view meta_path;
  std::string_view profile_prefix;
};

std::span<const Loader> loaders();

// The loader with that id, byte for byte; nothing for any other text.
const Loader* find_loader(std::string_view id);

// The table's name for the loader; "Minecraft" for vanilla and any other text.
std::string_view loader_display_name(std::string_view id);

// Whether the id is the plain game's, "vanilla".
bool is_vanilla(std::string_view id);

// Whether an instance of that loader gets the in-game client mod (the game
// version has its own rule).
bool loader_takes_client_mod(std::string_view id);

// Whether that loader runs mods made for Fabric.
bool loader_runs_fabric_mods(std::string_view id);

// Whether the loader's versions for that game version carry it as a prefix
// ("1.20.1-47.2.0"): Forge's always, a fork's on its game version.
bool versions_carry_game_version(const Loader& loader, std::string_view game_version);

// The catalogue loaders whose mods an instance of that loader and game
// version runs, most fitting first: its own, Fabric's for a loader that runs
// Fabric mods, Forge's on the game version where it is Forge's fork. None for
// vanilla and for texts the table does not know; both compared exactly.
std::vector<const Loader*> mods_it_runs(std::string_view loader, std::string_view game_version);

}  // namespace cv::mc
