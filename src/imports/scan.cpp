/*
 * Reads the files other launchers keep on disk and turns their instances into import candidates.
 * scan_other_launchers hands each source to the reader for its kind, which finds the game folders,
 * works out version, loader and name, and lets count_mods_worlds build the candidate; what can't
 * be read is passed over or leaves texts empty. The official launcher goes through
 * official_launcher_candidates instead, because its profiles may share a folder and may name a
 * "latest" version that has to be looked up. None of the candidates is marked as imported here;
 * that is left to the caller.
 */
#include "imports/scan.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <set>

#include "imports/lines.hpp"
#include "imports/log_guess.hpp"
#include "base/state_files.hpp"
#include "base/unicode.hpp"
#include "mc/version_catalogue.hpp"
#include "catalogue/answer_fields.hpp"
#include "packs/pack_contents.hpp"

namespace cv::imports {
namespace {

namespace fs = std::filesystem;

// The entries of a folder in listing order; none when it cannot be listed.
std::vector<fs::path> entries_of(const fs::path& folder) {
  // An error midway ends the listing but keeps the entries found so far.
  std::vector<fs::path> entries;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(it->path());
  return entries;
}

// Another launcher's JSON file, read as those launchers write it.
std::optional<json> read_other_json(const fs::path& path) {
  auto bytes = read_state_bytes(path);
  if (!bytes) return std::nullopt;
  auto value = parse_json(*bytes);
  if (!value) return std::nullopt;
  return std::move(*value);
}

using catalogue::field;
using catalogue::text_or_empty;

void add_modrinth_app(const LauncherSource& source, std::vector<ImportCandidate>& out) {
  for (const auto& folder : source.folders) {
    for (const auto& entry : entries_of(folder)) {
      if (!is_game_folder(entry)) continue;
      VersionParts parts;
      // The log is consulted only when "profile.json" can't be read or parsed. A profile that
      // parses but has no "metadata" leaves the version and loader empty, and the folder is still
      // offered.
      if (auto profile = read_other_json(entry / "profile.json")) {
        const json* metadata = field(*profile, "metadata");
        if (metadata) {
          parts.version = text_or_empty(*metadata, "game_version");
          parts.loader = text_or_empty(*metadata, "loader");
          const json* loader_version = field(*metadata, "loader_version");
          std::string raw = loader_version ? text_or_empty(*loader_version, "id") : std::string();
          parts.loader_version = packs::normalize_loader_version(parts.loader, parts.version, raw);
        }
      } else if (auto guess = guess_version_from_log(entry)) {
        parts = {guess->version, guess->loader, guess->loader_version};
      }
      out.push_back(count_mods_worlds(entry, path_text(entry.filename()), std::string(source.from),
                                      parts.version, parts.loader, parts.loader_version));
    }
  }
}

// "InstanceDir=" of the settings file; "instances" beside it otherwise.
fs::path prism_instances_folder(const fs::path& launcher, std::string_view settings_file) {
  // This default stands when the settings file is unreadable, has no "InstanceDir=" line or gives
  // an empty value. The first such line decides.
  fs::path folder = launcher / "instances";
  auto text = read_state_bytes(launcher / std::string(settings_file));
  if (!text) return folder;
  each_line(*text, [&](std::string_view line) {
    constexpr std::string_view key = "InstanceDir=";
    if (line.size() < 12 || !line.starts_with(key)) return false;
    auto value = std::string(trim_white_space(line.substr(key.size())));
    // A relative value is taken from the launcher's own folder: "packs" under "/games/prism" gives
    // "/games/prism/packs".
    if (!value.empty()) folder = value.starts_with('/') ? fs::path(value) : launcher / value;
    return true;
  });
  return folder;
}

VersionParts prism_components(const fs::path& entry) {
  // Without a usable component list the entry counts as vanilla with no version.
  VersionParts parts{.loader = "vanilla"};
  auto pack = read_other_json(entry / "mmc-pack.json");
  const json* components = pack ? field(*pack, "components") : nullptr;
  if (!components || !components->is_array()) return parts;
  static const std::vector<std::pair<std::string_view, std::string_view>> loaders = {
      {"net.fabricmc.fabric-loader", "fabric"},
      {"org.quiltmc.quilt-loader", "quilt"},
      {"net.minecraftforge", "forge"},
      {"net.neoforged", "neoforge"},
  };
  for (const auto& component : *components) {
    if (!component.is_object()) continue;
    std::string uid = text_or_empty(component, "uid");
    std::string version = text_or_empty(component, "version");
    if (uid == "net.minecraft") {
      // Components are taken in whatever order the file has them, so the loader may come before
      // the game version; that is why the loader version is normalized by the caller, once both
      // are known.
      parts.version = version;
      continue;
    }
    for (const auto& [id, loader] : loaders) {
      if (uid != id) continue;
      // Should several loaders be listed, the last one in the file wins.
      parts.loader = std::string(loader);
      parts.loader_version = version;
    }
  }
  return parts;
}

void add_prism_like(const LauncherSource& source, std::vector<ImportCandidate>& out) {
  for (const auto& launcher : source.folders) {
    for (const auto& entry : entries_of(prism_instances_folder(launcher, source.settings_file))) {
      // "instance.cfg" is what marks an entry as an instance; other folders beside the instances
      // are passed over.
      auto config = read_state_bytes(entry / "instance.cfg");
      if (!config) continue;
      // The game lies one level below the entry, in ".minecraft" or else "minecraft". The
      // candidate's path is that inner folder, while its fallback name comes from the entry.
      fs::path game = entry / ".minecraft";
      if (!is_game_folder(game)) game = entry / "minecraft";
      if (!is_game_folder(game)) continue;
      std::optional<std::string> name;
      each_line(*config, [&](std::string_view line) {
        if (!line.starts_with("name=")) return false;
        name = std::string(line.substr(5));
        return true;
      });
      auto parts = prism_components(entry);
      parts.loader_version =
          packs::normalize_loader_version(parts.loader, parts.version, parts.loader_version);
      out.push_back(count_mods_worlds(game, name.value_or(path_text(entry.filename())),
                                      std::string(source.from), parts.version, parts.loader,
                                      parts.loader_version));
    }
  }
}

std::string curseforge_loader(std::string_view base_name) {
  // The dash must follow at once: "forge-47.2.0" gives "forge", whereas a bare "forge" counts as
  // vanilla. "neoforge-" can't be mistaken for "forge-", as the match starts at the first letter.
  for (std::string_view loader : {"neoforge", "forge", "fabric", "quilt"})
    if (base_name.starts_with(loader) && base_name.substr(loader.size()).starts_with('-'))
      return std::string(loader);
  return "vanilla";
}

void add_curseforge(const LauncherSource& source, std::vector<ImportCandidate>& out) {
  for (const auto& folder : source.folders) {
    for (const auto& entry : entries_of(folder)) {
      // An entry without a readable "minecraftinstance.json" is no instance and adds nothing.
      auto root = read_json_file(entry / "minecraftinstance.json");
      if (!root || !is_game_folder(entry)) continue;
      std::string version = text_or_empty(*root, "gameVersion");
      const json* base = field(*root, "baseModLoader");
      std::string loader = curseforge_loader(base ? text_or_empty(*base, "name") : "");
      std::string forge_version = base ? text_or_empty(*base, "forgeVersion") : "";
      // An empty version skips normalizing and stays empty, so import_instance can choose a build
      // for a modded instance.
      std::string loader_version =
          forge_version.empty() ? ""
                                : packs::normalize_loader_version(loader, version, forge_version);
      std::string name = text_or_empty(*root, "name");
      if (name.empty()) name = path_text(entry.filename());
      out.push_back(count_mods_worlds(entry, std::move(name), std::string(source.from), version,
                                      loader, loader_version));
    }
  }
}

// One profile as text. last_used is kept unparsed and serves only for sorting; version_id still
// has to go through split_version_id.
struct LauncherProfile {
  std::string last_used;
  std::string name;
  std::string version_id;
  std::string game_folder;
};

// The profiles of one "launcher_profiles.json", most recently used first.
std::vector<LauncherProfile> read_launcher_profiles(const fs::path& default_folder) {
  auto root = read_json_file(default_folder / "launcher_profiles.json");
  const json* profiles = root ? field(*root, "profiles") : nullptr;
  if (!profiles || !profiles->is_object()) return {};
  std::vector<LauncherProfile> list;
  for (const auto& [key, value] : profiles->items()) {
    // These defaults hold for whatever the profile leaves out. Even a value that is no object
    // yields a profile, with the default folder and an empty version id.
    LauncherProfile profile{.name = "Latest release", .game_folder = path_text(default_folder)};
    if (value.is_object()) {
      std::string dir = text_or_empty(value, "gameDir");
      if (!dir.empty()) profile.game_folder = dir;
      std::string name = text_or_empty(value, "name");
      if (!name.empty())
        profile.name = name;
      else if (text_or_empty(value, "type") == "latest-snapshot")
        profile.name = "Latest snapshot";
      profile.last_used = text_or_empty(value, "lastUsed");
      profile.version_id = text_or_empty(value, "lastVersionId");
    }
    list.push_back(std::move(profile));
  }
  // The times are compared as text, larger first, so a profile without one goes to the end. Equal
  // times keep their order. The order matters to official_launcher_candidates, which offers a
  // shared folder under the first profile that names it.
  std::stable_sort(list.begin(), list.end(),
                   [](const auto& a, const auto& b) { return a.last_used > b.last_used; });
  return list;
}

// "+21", "7": a decimal number below 25.
bool below_25(std::string_view part) {
  // std::from_chars takes no leading plus, so one is removed here; a second one fails the digit
  // test below.
  if (part.starts_with('+')) part.remove_prefix(1);
  if (part.empty() || part.find_first_not_of("0123456789") != std::string_view::npos) return false;
  unsigned long long value = 0;
  auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  // A number too large for the type sets an error and so counts as not below 25.
  return error == std::errc() && value < 25;
}

// Derives the Minecraft version from a NeoForge version's first two parts: "20.4.80" gives
// "1.20.4", "21.0.10" gives "1.21" since a second part of 0 is dropped, and "26.1.0" gives "26.1"
// because 25 and above take no "1." in front. Text without a dot gives an empty version.
std::string neoforge_game_version(std::string_view rest) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    auto dot = rest.find('.', start);
    parts.push_back(rest.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() < 2) return "";
  std::string first(parts[0]), second(parts[1]);
  if (!below_25(parts[0])) return first + "." + second;
  if (first.starts_with('+')) first.erase(0, 1);  // "+20" is Minecraft 1.20, not "1.+20"
  return second == "0" ? "1." + first : "1." + first + "." + second;
}

}  // namespace

VersionParts split_version_id(std::string_view id) {
  // "fabric-loader-0.14.21-1.20-pre1" is cut at the first dash after the prefix: loader version
  // "0.14.21", game version "1.20-pre1" with its own dash intact. An id without that dash falls
  // through to the tests below.
  for (auto [prefix, loader] : {std::pair{std::string_view("fabric-loader-"), "fabric"},
                                std::pair{std::string_view("quilt-loader-"), "quilt"}}) {
    if (!id.starts_with(prefix)) continue;
    auto rest = id.substr(prefix.size());
    auto dash = rest.find('-');
    if (dash == std::string_view::npos) continue;
    return {std::string(rest.substr(dash + 1)), loader, std::string(rest.substr(0, dash))};
  }
  // "1.20.1-forge-47.2.0" gives version "1.20.1" and loader version "1.20.1-47.2.0", the game
  // version put in front again. The 7 is the length of "-forge-".
  if (auto at = id.find("-forge-"); at != std::string_view::npos) {
    std::string version(id.substr(0, at));
    return {version, "forge", version + "-" + std::string(id.substr(at + 7))};
  }
  if (id.starts_with("neoforge-")) {
    auto rest = id.substr(9);
    return {neoforge_game_version(rest), "neoforge", std::string(rest)};
  }
  // Any other id is taken whole as a vanilla version, which lets "latest-release" and
  // "latest-snapshot" through for official_launcher_candidates to resolve.
  return {std::string(id), "vanilla", ""};
}

std::vector<ImportCandidate> scan_other_launchers(const std::vector<LauncherSource>& sources) {
  std::vector<ImportCandidate> out;
  for (const auto& source : sources) {
    switch (source.kind) {
      case SourceKind::modrinth_app: add_modrinth_app(source, out); break;
      case SourceKind::prism_like: add_prism_like(source, out); break;
      case SourceKind::curseforge: add_curseforge(source, out); break;
      case SourceKind::official: break;
    }
  }
  return out;
}

std::vector<ImportCandidate> official_launcher_candidates(const LauncherSource& source) {
  std::vector<ImportCandidate> out;
  // Shared by all the source's folders, so a game folder named in two profile files is offered
  // once.
  std::set<std::string> offered;  // lower-cased game folders
  // The outer optional tells whether the question was asked, the Result how it went. A failure is
  // kept too, so it isn't asked again for the next profile.
  std::optional<Result<mc::LatestVersions>> latest;  // asked once, when a profile needs it
  for (const auto& default_folder : source.folders) {
    for (const auto& profile : read_launcher_profiles(default_folder)) {
      std::string folder_key = lower_text(profile.game_folder);
      // A refused folder isn't remembered; only folders that pass the test enter the set.
      if (offered.contains(folder_key) || !is_game_folder(fs::path(profile.game_folder))) continue;
      offered.insert(std::move(folder_key));
      auto parts = split_version_id(profile.version_id);
      if (parts.version.starts_with("latest-")) {
        if (!latest) latest = mc::latest_versions();
        // When the lookup fails the folder is still offered, with an empty version. Otherwise
        // "latest-snapshot" takes the snapshot, and any other "latest-" id the release.
        if (!*latest)
          parts.version.clear();
        else
          parts.version = parts.version == "latest-snapshot" ? (*latest)->latest_snapshot
                                                             : (*latest)->latest_release;
      }
      out.push_back(count_mods_worlds(fs::path(profile.game_folder), profile.name,
                                      std::string(source.from), parts.version, parts.loader,
                                      parts.loader_version));
    }
  }
  return out;
}

}  // namespace cv::imports
