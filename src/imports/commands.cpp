/*
 * Serves the import panel: offers found in other launchers, one offer for a pasted folder, and the
 * import itself. Scan and inspection both end in mark_imported, which compares candidate paths
 * with the origin that import_instance saves in a new record, so that saved path ties the three
 * together. The import takes its texts from the caller and not from an earlier offer, and
 * therefore tests folder and version afresh.
 */
#include "imports/commands.hpp"

#include <exception>

#include "imports/copy.hpp"
#include "imports/log_guess.hpp"
#include "imports/scan.hpp"
#include "imports/sources.hpp"
#include "base/runtime.hpp"
#include "base/events.hpp"
#include "base/unicode.hpp"
#include "mc/instance_store.hpp"
#include "mc/loader_versions.hpp"
#include "mc/loaders.hpp"

namespace cv::imports {
namespace {

namespace fs = std::filesystem;

std::string_view trim_quotes(std::string_view text) {
  auto first = text.find_first_not_of('"');
  // Text of nothing but quotes ends here, before npos could enter the length below.
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of('"');
  return text.substr(first, last - first + 1);
}

// The last name of the path, trailing separators aside; empty for the root.
std::string last_name(const fs::path& path) {
  std::string name;
  for (const auto& part : path)
    if (!part.empty() && part != "/") name = path_text(part);
  return name;
}

}  // namespace

Result<std::vector<ImportCandidate>> import_scan() {
  auto sources = launcher_sources(source_roots());
  std::vector<ImportCandidate> found;
  try {
    found = run_blocking([&sources] { return scan_other_launchers(sources); });
  } catch (const std::exception&) {
    // A scan that broke off adds nothing; the official launcher is still read.
  }
  // scan_other_launchers passes over the official launcher's sources, so they are read here,
  // outside the blocking job, and land behind the other offers.
  for (const auto& source : sources) {
    if (source.kind != SourceKind::official) continue;
    auto official = official_launcher_candidates(source);
    found.insert(found.end(), official.begin(), official.end());
  }
  mark_imported(found);
  return found;
}

Result<ImportCandidate> import_inspect(std::string path) {
  fs::path pasted(std::string(trim_quotes(trim_white_space(path))));
  fs::path game = pasted / ".minecraft";
  if (!is_game_folder(game)) game = pasted / "minecraft";
  if (!is_game_folder(game)) game = pasted;
  if (!is_game_folder(game))
    return fail(
        "That folder doesn't look like a Minecraft game folder: it needs options.txt, saves or "
        "mods inside.");
  // The name comes from the pasted folder and not from game: "/games/packs/Sky" with a
  // ".minecraft" inside is offered as "Sky".
  std::string name = last_name(pasted);
  if (name.empty()) name = "Imported";
  // Without a usable log the version and loader texts stay empty, and import_instance then needs a
  // version from its caller.
  auto guess = guess_version_from_log(game).value_or(VersionGuess{});
  std::vector<ImportCandidate> one{count_mods_worlds(game, std::move(name), "A folder",
                                                     guess.version, guess.loader,
                                                     guess.loader_version)};
  mark_imported(one);
  return std::move(one.front());
}

Result<ordered_json> import_instance(std::string path, std::string name, std::string version,
                                     std::string loader, std::string loader_version) {
  fs::path source(path);
  if (!is_game_folder(source))
    return fail("That folder isn't there any more, or isn't a Minecraft game folder.");
  if (version.empty()) return fail("Pick the Minecraft version it runs.");
  if (mc::is_vanilla(loader)) {
    loader_version.clear();
  } else if (loader_version.empty()) {
    auto listed = mc::loader_versions(loader, version);
    if (!listed) return std::unexpected(listed.error());
    if (listed->empty())
      return fail(std::string(mc::loader_display_name(loader)) + " has no build for Minecraft " +
                  version + ".");
    // The first build listed is taken when the caller named none.
    loader_version = listed->front();
  }
  // The origin is saved before the copy, as the very text passed in; a later mark_imported finds
  // the instance through it. The lambda borrows path, which outlives the call.
  auto made = new_instance_from_folder(
      {.name = name, .version = version, .loader = loader, .loader_version = loader_version,
       .fill = [&](mc::Instance& record) { record.origin = path; }, .source = source,
       .job = "Copying in " + name});
  if (!made) return std::unexpected(made.error());
  emit_progress(made->instance.id, kStageReady, 0, 0);
  // The answer is built from the stored record, while made, still in scope, keeps holding the new
  // instance's busy mark.
  auto loaded = mc::load_instance(made->instance.id);
  if (!loaded) return std::unexpected(loaded.error());
  return mc::instance_to_json(*loaded);
}

}  // namespace cv::imports
