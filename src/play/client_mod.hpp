#pragma once
// The in-game client mod the launcher carries: which game versions it fits,
// writing it into an instance's "mods" with its "content.json" entry, and the
// launch step that keeps one current copy there. Blocking file work on the
// calling task; the ledger write goes through change_content_ledger.
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "mc/instance.hpp"
#include "mc/instance_lifecycle.hpp"

namespace cv::play {

inline constexpr std::string_view kClientModFile = "corvane-client.jar";

// The archive packed at build time from resources/client-mod/.
std::span<const unsigned char> client_mod_archive();

// "1.21.11" exactly, "26.1" to "26.3", or one of those followed by "." and more.
bool client_mod_fits(std::string_view mc_version);

// One of the (lower-cased) names starts with "fabric-api" and ends with ".jar".
bool is_fabric_api_jar(const std::vector<std::string>& lower_names);

// Writes the archive as mods/corvane-client.jar and its "content.json" entry,
// only where that name is free or a regular file holds it: a link, FIFO or
// folder there is the player's and stays (replace_regular_file).
// Failures: game_dir's and instance_dir's refusals, replace_regular_file's.
Result<> write_client_mod(std::string_view instance_id);

// Every new instance is made here, whatever makes it (the create command,
// modpacks, imports, moves): new_instance, then the mod with its ledger
// entry in a fitting Fabric instance when client_everywhere is on. Writing
// the mod never fails the creation. The instance is marked busy from before
// its folder exists; the caller lets the mark go once it is whole.
// Failures: new_marked_instance's.
Result<mc::MarkedInstance> new_ready_instance(std::string_view name, std::string_view version,
                                              std::string_view loader,
                                              std::string_view loader_version,
                                              std::string_view job);

// Puts Fabric API into the instance; the default goes through the catalogue.
using FabricApiInstaller = std::function<Result<>(std::string_view instance_id)>;
Result<> install_fabric_api(std::string_view instance_id);

// The launch step: switches stray copies off, takes the mod's own file in
// any letter case for the mod (renamed to its one name; a second such copy
// goes to the Trash), adds Fabric API when missing, then writes the mod
// unless the copy there is the same; a link, FIFO or folder under the mod's
// name is left alone and the mod is not placed (nothing read through it or
// waits on it). Does nothing while the player has the mod switched off.
// Failures are silent.
void place_client_mod(const mc::Instance& instance, const std::filesystem::path& game_dir,
                      const FabricApiInstaller& add_fabric_api = install_fabric_api);

}  // namespace cv::play
