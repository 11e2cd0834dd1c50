#include "play/client_mod.hpp"

#include <algorithm>
#include <system_error>

#include "base/digest.hpp"
#include "base/events.hpp"
#include "installed/ledger.hpp"
#include "base/os_error.hpp"
#include "base/regular_file.hpp"
#include "base/settings.hpp"
#include "base/state_files.hpp"
#include "base/text.hpp"
#include "content/kinds.hpp"
#include "mc/instance_lifecycle.hpp"
#include "mc/loaders.hpp"
#include "catalogue/fabric_api.hpp"
#include "mods/install.hpp"
#include "platform/trash.hpp"

namespace fs = std::filesystem;

namespace cv::play {
namespace {

bool is_stray_copy(std::string_view lower) {
  return lower.starts_with("corvane-client") && lower.ends_with(".jar") && lower != kClientModFile;
}

std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) names.push_back(it->path().filename().string());
  return names;
}

bool holds_carried_archive(const fs::path& file) {
  auto archive = client_mod_archive();
  // A link is never read through: whatever it leads to is not the instance's.
  auto bytes = read_regular_file(file, archive.size(), FinalLink::refuse);
  return bytes && std::ranges::equal(as_bytes(*bytes), archive);
}

// The mod's own file in another letter case is the mod (on a file system that
// ignores case it would be the same file): it takes the one name the ledger
// knows. A second copy beside that name would stop the game at a duplicate
// mod, so it goes to the Trash. False when a copy stays under another name,
// so that no copy is written beside it.
bool settle_own_file(const fs::path& mods, const std::vector<std::string>& names,
                     const std::vector<std::string>& lower) {
  const fs::path own = mods / kClientModFile;
  bool named = std::ranges::find(names, kClientModFile) != names.end();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (lower[i] != kClientModFile || names[i] == kClientModFile) continue;
    const fs::path other = mods / names[i];
    if (named) {
      if (!platform::move_to_recycle_bin(other)) return false;
      continue;
    }
    if (!rename_no_replace(other, own)) return false;
    named = true;
  }
  return true;
}

}  // namespace

bool client_mod_fits(std::string_view v) {
  if (v == "1.21.11") return true;
  for (std::string_view base : {"26.1", "26.2", "26.3"})
    if (v == base || (v.starts_with(base) && v.size() > base.size() && v[base.size()] == '.'))
      return true;
  return false;
}

bool is_fabric_api_jar(const std::vector<std::string>& lower_names) {
  return std::ranges::any_of(lower_names, [](const std::string& name) {
    return name.starts_with("fabric-api") && name.ends_with(".jar");
  });
}

Result<> write_client_mod(std::string_view instance_id) {
  auto game = mc::game_dir(instance_id);
  if (!game) return fail(game.error().message);
  const fs::path mods = *game / "mods";
  std::error_code ec;
  fs::create_directories(mods, ec);
  if (ec) return fail(os_error_text(ec));
  // Under the hidden name of a waiting download until it is whole: the start
  // sweeps such names, and no export or share takes one along.
  auto archive = client_mod_archive();
  auto written = replace_regular_file(
      mods / kClientModFile,
      {reinterpret_cast<const char*>(archive.data()), archive.size()},
      [&](std::uint64_t) { return mods / content::waiting_download_name(kClientModFile); });
  if (!written) return written;
  return installed::change_content_ledger(instance_id, [](installed::ContentLedger& ledger) {
    ledger.insert_or_assign(std::string(kClientModFile),
                            installed::Entry{"corvane", "client", "Corvane Client", "", "0.1.0"});
    return true;
  });
}

Result<mc::MarkedInstance> new_ready_instance(std::string_view name, std::string_view version,
                                              std::string_view loader,
                                              std::string_view loader_version,
                                              std::string_view job) {
  auto made = mc::new_marked_instance(name, version, loader, loader_version, job);
  if (!made) return made;
  const mc::Instance& instance = made->instance;
  if (mc::loader_takes_client_mod(instance.loader) && client_mod_fits(instance.version) &&
      instance.dev.empty() && load_settings().client_everywhere)
    (void)write_client_mod(instance.id);
  return made;
}

Result<> install_fabric_api(std::string_view instance_id) {
  auto installed = mods::install_project(instance_id, "modrinth", catalogue::kFabricApiProject, "mod",
                                         "", "", std::nullopt);
  if (!installed) return fail(installed.error().message);
  return {};
}

void place_client_mod(const mc::Instance& instance, const fs::path& game_dir,
                      const FabricApiInstaller& add_fabric_api) {
  const fs::path mods = game_dir / "mods";
  auto names = folder_names(mods);
  std::vector<std::string> lower;
  for (const auto& name : names) lower.push_back(ascii_lower(name));

  const std::string switched_off = std::string(kClientModFile) + ".disabled";
  if (std::ranges::find(lower, switched_off) != lower.end()) return;

  // A switched-off file of the same name may be the player's own: never replace it.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!is_stray_copy(lower[i])) continue;
    const fs::path from = mods / names[i], to = mods / (names[i] + ".disabled");
    (void)rename_no_replace(from, to);
  }
  const bool one_copy = settle_own_file(mods, names, lower);

  if (!is_fabric_api_jar(lower)) {
    emit_progress(instance.id, kStageAddingFabricApi, 0, 0);
    if (!add_fabric_api(instance.id)) return;
  }

  if (!one_copy || holds_carried_archive(mods / kClientModFile)) return;
  (void)write_client_mod(instance.id);
}

}  // namespace cv::play
