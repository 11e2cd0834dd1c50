/*
 * Joins a fixed table of launcher folders to the user's base folders and gives one LauncherSource
 * per table row. source_roots settles the base folders first, from the environment with fallbacks,
 * and launcher_sources then resolves each row against them. No folder is checked for existence
 * here, so a source may list places that are not on this machine.
 */
#include "imports/sources.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "imports/lines.hpp"
#include "base/state_files.hpp"

namespace cv::imports {
namespace {

namespace fs = std::filesystem;

enum class Root { data_home, home, documents };

struct Place {
  Root root;
  std::string_view relative;
};

// The string views are handed on to LauncherSource without a copy, so they must point at text that
// lives as long as the program, as the literals in table() do.
struct Row {
  SourceKind kind;
  std::string_view from;
  std::string_view settings_file;
  std::vector<Place> places;
};

const std::vector<Row>& table() {
  static const std::vector<Row> rows = {
      {SourceKind::modrinth_app, "Modrinth App", "",
       {{Root::data_home, "ModrinthApp/profiles"},
        {Root::data_home, "com.modrinth.theseus/profiles"},
        {Root::home, ".config/com.modrinth.theseus/profiles"},
        {Root::home, ".var/app/com.modrinth.ModrinthApp/data/ModrinthApp/profiles"}}},
      {SourceKind::prism_like, "Prism Launcher", "prismlauncher.cfg",
       {{Root::data_home, "PrismLauncher"},
        {Root::home, ".var/app/org.prismlauncher.PrismLauncher/data/PrismLauncher"}}},
      {SourceKind::prism_like, "PolyMC", "polymc.cfg",
       {{Root::data_home, "PolyMC"}, {Root::home, ".var/app/org.polymc.PolyMC/data/PolyMC"}}},
      {SourceKind::curseforge, "CurseForge", "",
       {{Root::home, "curseforge/minecraft/Instances"},
        {Root::documents, "curseforge/minecraft/Instances"}}},
      {SourceKind::official, "Minecraft Launcher", "",
       {{Root::home, ".minecraft"}, {Root::home, ".var/app/com.mojang.Minecraft/.minecraft"}}},
  };
  return rows;
}

// An unset variable and one set to nothing both give an empty path, which source_roots takes as
// the sign to fall back.
fs::path env_path(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? fs::path(value) : fs::path();
}

// XDG_DOCUMENTS_DIR="$HOME/Documents" in user-dirs.dirs, "$HOME" expanded.
fs::path documents_from_user_dirs(const fs::path& config_home, const fs::path& home) {
  auto text = read_state_bytes(config_home / "user-dirs.dirs");
  if (!text) return {};
  constexpr std::string_view key = "XDG_DOCUMENTS_DIR=\"";
  fs::path found;
  each_line(*text, [&](std::string_view line) {
    if (!line.starts_with(key)) return false;
    line.remove_prefix(key.size());
    auto close = line.find('"');
    // A value without its closing quote leaves the result empty, so source_roots falls back to
    // "Documents" under home.
    if (close == std::string_view::npos) return true;
    line = line.substr(0, close);
    // With home "/home/u", "$HOME/Docs" loses its first six characters and becomes "/home/u/Docs".
    // A value of neither form, such as a relative path, is ignored.
    if (line.starts_with("$HOME/"))
      found = home / std::string(line.substr(6));
    else if (line.starts_with("/"))
      found = fs::path(std::string(line));
    return true;
  });
  return found;
}

}  // namespace

SourceRoots source_roots() {
  fs::path home = env_path("HOME");
  if (home.empty()) home = ".";
  fs::path data_home = env_path("XDG_DATA_HOME");
  if (data_home.empty()) data_home = home / ".local" / "share";
  fs::path documents = env_path("XDG_DOCUMENTS_DIR");
  // The variable wins over the file, which is read only when the variable gives nothing.
  if (documents.empty()) {
    fs::path config_home = env_path("XDG_CONFIG_HOME");
    if (config_home.empty()) config_home = home / ".config";
    documents = documents_from_user_dirs(config_home, home);
  }
  if (documents.empty()) documents = home / "Documents";
  return {data_home, home, documents};
}

std::vector<LauncherSource> launcher_sources(const SourceRoots& roots) {
  std::vector<LauncherSource> sources;
  for (const auto& row : table()) {
    LauncherSource source{row.kind, row.from, row.settings_file, {}};
    for (const auto& place : row.places) {
      const fs::path& root = place.root == Root::data_home ? roots.data_home
                             : place.root == Root::home    ? roots.home
                                                           : roots.documents;
      // Normalised so that two spellings of one place compare equal below. This works on the text
      // alone: a symbolic link to the same folder still counts as another place.
      fs::path folder = (root / std::string(place.relative)).lexically_normal();
      // Documents may be the home folder itself: one place is scanned once.
      if (std::find(source.folders.begin(), source.folders.end(), folder) == source.folders.end())
        source.folders.push_back(std::move(folder));
    }
    sources.push_back(std::move(source));
  }
  return sources;
}

}  // namespace cv::imports
