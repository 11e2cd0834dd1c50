#pragma once
// The mod catalogue's commands, as the command table calls them. Each blocks
// its task (catalogue requests, downloads, jar reads).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_records.hpp"
#include "base/result.hpp"
#include "mods/search.hpp"
#include "mods/project_page.hpp"
#include "mods/version_list.hpp"

namespace cv::mods {

// install_project with the page's arguments under a content mark of the
// instance (other content jobs and the game files' install run beside it);
// version missing or null pins none. Failures: "This instance is already
// getting ready.", install_project's. While it runs, list_installs names it.
Result<std::vector<std::string>> install_mod(const std::string& instance, const std::string& source,
                                             const std::string& project, const std::string& kind,
                                             const std::string& title, const std::string& icon,
                                             const std::optional<std::string>& version);

// The installs of install_mod under way: [{instance, source, project}],
// oldest first.
Result<ordered_json> list_installs();

// The command. Failures: "Unknown kind of content.", kCurseForgeUnavailable,
// and those of modrinth_get (or curseforge_get with a key).
Result<SearchPage> search_mods(const std::string& source, const std::string& query,
                               const std::string& kind, const std::string& mc_version,
                               const std::string& loader, std::uint32_t offset,
                               const std::optional<std::string>& sort,
                               const std::optional<std::string>& category);

// The command. source "curseforge" reads CurseForge, any other text Modrinth.
// Failures: "That project id isn't valid." (before any request),
// kCurseForgeUnavailable, and the project request's sentence (either
// request's on CurseForge).
Result<ProjectPage> project_details(const std::string& source, const std::string& id);

// The command. source "curseforge" reads CurseForge's file list, any other
// text Modrinth. Failures: load_instance's, "That project id isn't valid.",
// kCurseForgeUnavailable, and the catalogue request's sentence.
Result<ModVersionList> mod_versions(const std::string& instance, const std::string& source,
                                    const std::string& project, const std::string& kind,
                                    const std::string& current, bool crashed);

}  // namespace cv::mods
