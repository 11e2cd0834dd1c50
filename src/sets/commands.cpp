/*
 * Records which mods are on under a name and later brings the folder back to that state. save_set
 * and delete_set alter the map through change_sets, while list_sets and apply_set read it and
 * compare it with what mod_files finds. Sets and files meet on ModFile::base, which is the same
 * whether a mod is on or off. Only apply_set touches the mods themselves, by renaming.
 */
#include "sets/commands.hpp"

#include <algorithm>
#include <set>

#include "base/state_files.hpp"
#include "content/kinds.hpp"
#include "installed/ledger.hpp"
#include "base/unicode.hpp"
#include "mc/instance.hpp"
#include "mc/preparation.hpp"
#include "mc/running_games.hpp"
#include "sets/sets.hpp"

namespace cv::sets {
namespace {

namespace fs = std::filesystem;

// Counts code points, not bytes, so an accented letter of two bytes uses up one of kLongestName.
std::size_t characters(std::string_view text) {
  std::size_t count = 0;
  each_code_point(text, [&](std::size_t, std::size_t, auto) { ++count; });
  return count;
}

}  // namespace

Result<std::vector<SetSummary>> list_sets(std::string instance) {
  auto sets = read_sets(instance);
  if (!sets) return std::unexpected(sets.error());
  auto mods = mod_files(instance);
  if (!mods) return std::unexpected(mods.error());
  std::set<std::string, std::less<>> installed;
  std::vector<std::string> on;
  for (const auto& mod : *mods) {
    installed.insert(mod.base);
    if (mod.on) on.push_back(mod.base);
  }
  // Both this list and `present` are sorted because the comparison below goes element by element.
  // With a and b on, a set of a, b and a vanished c has one missing and still counts as active.
  std::ranges::sort(on);
  std::vector<SetSummary> summaries;
  for (const auto& [name, listed] : *sets) {
    std::vector<std::string> present;
    for (const auto& mod : listed)
      if (installed.contains(mod)) present.push_back(mod);
    std::ranges::sort(present);
    summaries.push_back({name, listed.size(), listed.size() - present.size(), present == on});
  }
  return summaries;
}

Result<> save_set(std::string instance, std::string name) {
  std::string trimmed(trim_white_space(name));
  if (trimmed.empty() || characters(trimmed) > kLongestName)
    return fail("Give the set a name (up to 32 letters).");
  return change_sets(instance, [&](SetMap& sets) -> Result<> {
    // The limit stops new names only: with kMostSets sets stored, saving over an existing one
    // still works.
    if (sets.size() >= kMostSets && !sets.contains(trimmed))
      return fail("That's a lot of sets: delete one first.");
    auto mods = mod_files(instance);
    // An error returned from inside the callback makes change_sets stop before it writes.
    if (!mods) return std::unexpected(mods.error());
    std::vector<std::string> on;
    for (const auto& mod : *mods)
      if (mod.on) on.push_back(mod.base);
    sets.insert_or_assign(trimmed, std::move(on));
    return {};
  });
}

Result<std::uint64_t> apply_set(std::string instance, std::string name) {
  // Marked before is_running is asked, and `busy` stays in scope through the last rename.
  auto busy = mc::mark_busy(instance, "Switching to " + name);
  if (!busy) return std::unexpected(busy.error());
  if (mc::is_running(instance)) return fail("Close Minecraft before switching mod sets.");
  auto sets = read_sets(instance);
  if (!sets) return std::unexpected(sets.error());
  auto found = sets->find(name);
  if (found == sets->end()) return fail("That set isn't there any more.");
  const std::set<std::string, std::less<>> wanted(found->second.begin(), found->second.end());
  auto game = mc::game_dir(instance);
  if (!game) return std::unexpected(game.error());
  const fs::path folder = *game / "mods";
  auto mods = mod_files(instance);
  if (!mods) return std::unexpected(mods.error());
  std::uint64_t renamed = 0;
  for (const auto& mod : *mods) {
    bool belongs = wanted.contains(mod.base);
    // Files already in the right state are left alone, so applying a set twice in a row renames
    // nothing the second time. Names in the set without a file are passed over.
    if (belongs == mod.on) continue;
    // From the name it has on disk ("x.jar.disabled.disabled" included), and
    // never over a twin already under the new name: both files stay.
    std::string target = belongs ? installed::ledger_key(mod.file)
                                 : mod.file + std::string(content::kDisabledSuffix);
    if (auto moved = rename_no_replace(folder / mod.file, folder / target); !moved)
      return fail("Couldn't switch " + mod.base + ": " + moved.error().message);
    ++renamed;
  }
  return renamed;
}

Result<> delete_set(std::string instance, std::string name) {
  return change_sets(instance, [&](SetMap& sets) -> Result<> {
    // Erasing a name that isn't there does nothing, so deleting a set twice is no failure.
    sets.erase(name);
    return {};
  });
}

}  // namespace cv::sets
