#pragma once
// Where the other launchers keep their game folders on this machine: one
// table, native places before flatpak ones. Reads the environment (and the
// user-dirs file for the documents folder); no locks.
#include <filesystem>
#include <string_view>
#include <vector>

namespace cv::imports {

enum class SourceKind {
  modrinth_app,  // each entry of a profiles folder is a game folder
  prism_like,    // a launcher folder with a settings file naming its instances folder
  curseforge,    // each entry of an instances folder with "minecraftinstance.json"
  official,      // a game folder with "launcher_profiles.json"
};

struct LauncherSource {
  SourceKind kind;
  std::string_view from;           // the candidates' "from"
  std::string_view settings_file;  // prism_like only
  std::vector<std::filesystem::path> folders;
};

// The roots the table is built on; "." stands in for an unset variable.
struct SourceRoots {
  std::filesystem::path data_home;  // $XDG_DATA_HOME, else $HOME/.local/share
  std::filesystem::path home;       // $HOME
  std::filesystem::path documents;  // XDG_DOCUMENTS_DIR, else $HOME/Documents
};

SourceRoots source_roots();

// In scan order: Modrinth App, Prism Launcher, PolyMC, CurseForge, then the
// official launcher.
std::vector<LauncherSource> launcher_sources(const SourceRoots& roots);

}  // namespace cv::imports
