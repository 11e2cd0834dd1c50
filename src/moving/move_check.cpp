/*
 * Splits an instance's mods by whether a version for the target exists. move_check vets the
 * request and hands over to mods_for_target, which scans the mod files, asks Modrinth about all
 * their hashes in one request, and looks up one by one the mods it got no answer for but whose
 * project the ledger knows. A failed scan or batch request ends the whole check, while a failed
 * single lookup only leaves that mod among the unknown.
 */
#include "moving/move_check.hpp"
#include "moving/commands.hpp"

#include <algorithm>

#include "content/kinds.hpp"
#include "installed/content_scan.hpp"
#include "installed/description.hpp"
#include "installed/ledger.hpp"
#include "base/path_checks.hpp"
#include "base/unicode.hpp"
#include "mc/instance_store.hpp"
#include "catalogue/answer_fields.hpp"
#include "catalogue/client.hpp"
#include "mods/version_choice.hpp"

namespace cv::moving {
namespace {

namespace fs = std::filesystem;

// The ledger's title comes first because it saves describing the jar; the jar's own title is next,
// and the key without its ending is the last resort.
std::string title_of(const installed::Entry* entry, const fs::path& jar, const std::string& key) {
  if (entry && !entry->title.empty()) return entry->title;
  auto described = installed::describe_content_file(jar, "mod");
  if (!described.title.empty()) return described.title;
  // A view that shrinks over key without copying; the loop takes off repeated endings too, so
  // "a.jar.jar" gives "a".
  std::string_view name = key;
  while (name.ends_with(".jar")) name.remove_suffix(4);
  return std::string(name);
}

void sort_by_title(std::vector<MoveMod>& list) {
  std::vector<std::pair<std::string, MoveMod>> keyed;
  // lower_text reads the title before the mod is moved: std::move is only a cast, and the move
  // itself happens inside emplace_back.
  for (auto& mod : list) keyed.emplace_back(lower_text(mod.title), std::move(mod));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  list.clear();
  for (auto& [key, mod] : keyed) list.push_back(std::move(mod));
}

}  // namespace

Result<MoveLists> mods_for_target(const mc::Instance& instance, const std::string& target) {
  auto game = mc::game_dir(instance.id);
  if (!game) return std::unexpected(game.error());
  // Only mods move by version: the packs travel with the game folder, so they
  // are neither hashed nor identified here.
  auto scanned = installed::identify_instance_content(
      instance.id, [](std::string_view kind, std::string_view name) {
        return kind == "mod" && content::is_content_file(kind, name);
      });
  if (!scanned) return std::unexpected(scanned.error());
  const std::vector<installed::ContentFile>& files = scanned->files;
  const installed::ContentLedger& ledger = scanned->ledger;

  json hashes = json::array();
  for (const auto& file : files) hashes.push_back(file.sha1);
  auto loaders = content::compatible_loaders(instance.loader, target);
  json batch = json::object();
  // With no mods, or no loader that fits the target, there is nothing to ask: batch stays an empty
  // object and the files are judged by the ledger's project alone.
  if (!hashes.empty() && !loaders.empty()) {
    auto answered = catalogue::modrinth_post(catalogue::modrinth_address("/version_files/update"),
                                        {{"hashes", std::move(hashes)},
                                         {"algorithm", "sha1"},
                                         {"loaders", loaders},
                                         {"game_versions", json::array({target})}});
    if (!answered) return std::unexpected(answered.error());
    batch = std::move(*answered);
  }

  MoveLists lists;
  for (const auto& file : files) {
    std::string key = installed::ledger_key(file.file);
    auto found = ledger.find(key);
    const installed::Entry* entry = found == ledger.end() ? nullptr : &found->second;
    if (entry && entry->source == "corvane") continue;
    MoveMod mod{.file = file.file,
                .title = title_of(entry, *game / "mods" / file.file, key),
                .icon = entry ? entry->icon : "",
                .source = entry ? entry->source : "",
                .project = entry ? entry->project : ""};
    // An answer for the hash outranks the ledger: source and project are overwritten with what
    // Modrinth reports for this file.
    if (const json* offered = catalogue::field(batch, file.sha1)) {
      mod.source = "modrinth";
      mod.project = catalogue::text_or_empty(*offered, "project_id");
      mod.version = catalogue::text_or_empty(*offered, "version_number");
      lists.ready.push_back(std::move(mod));
    } else if (!mod.project.empty()) {
      // Two layers: an error means the lookup itself failed (unknown), an empty value means the
      // project has nothing for the target (missing), and otherwise **now is the version.
      auto now = mods::version_available_now(mod.source, mod.project, target, instance.loader);
      if (!now) {
        lists.unknown.push_back(std::move(mod));
      } else if (!*now) {
        lists.missing.push_back(std::move(mod));
      } else {
        mod.version = **now;
        lists.ready.push_back(std::move(mod));
      }
    } else {
      lists.unknown.push_back(std::move(mod));
    }
  }
  sort_by_title(lists.ready);
  sort_by_title(lists.missing);
  sort_by_title(lists.unknown);
  return lists;
}

Result<MoveCheck> move_check(std::string instance_id, std::string target) {
  auto instance = mc::load_instance(instance_id);
  if (!instance) return std::unexpected(instance.error());
  if (!instance->dev.empty()) return fail("The dev client runs its own project; it can't be moved.");
  if (instance->version == target)
    return fail(instance->name + " is already on Minecraft " + target + ".");
  // Checked before mods_for_target, so a target that check_name refuses never reaches a request.
  if (auto named = check_name(target); !named) return std::unexpected(named.error());
  auto lists = mods_for_target(*instance, target);
  if (!lists) return std::unexpected(lists.error());
  return MoveCheck{target, std::move(lists->ready), std::move(lists->missing),
                   std::move(lists->unknown)};
}

}  // namespace cv::moving
