#pragma once
// The mod ids a mod archive stands for (its own, those it provides, those of
// the archives nested in it) and the ids it requires: Fabric and Quilt
// metadata, and for an instance's loader its own (Forge's and NeoForge's
// mods.toml, own ids only); and the ids the jars of a "mods" folder provide.
//
// Blocking file reads on the calling thread; no locks. The archive is read
// from its file; only its metadata (at most kModIdsMetadataLimit) and one
// nested archive at a time (at most kNestedJarLimit) are held in memory.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cv::installed {

inline constexpr std::uint64_t kModIdsMetadataLimit = 1 << 20;
inline constexpr std::uint64_t kNestedJarLimit = 64ull << 20;

struct ModIds {
  std::vector<std::string> ids;      // own id, provided ids, nested archives' ids; duplicates kept
  std::vector<std::string> depends;  // version requirements dropped
  std::vector<std::string> own;      // the ids the archive itself is, first in ids
};

// Nothing when the file is no archive, has neither "fabric.mod.json" nor
// "quilt.mod.json", or its metadata is unreadable, past its limit, no UTF-8,
// no JSON or lacks its id. Nested archives ("META-INF/jars/...jar") go one
// level deep; one that is unreadable or past its limit is left out.
std::optional<ModIds> read_mod_ids(const std::filesystem::path& jar);

// As the instance's loader reads the archive: read_mod_ids for a loader that
// runs Fabric mods; "META-INF/mods.toml" for "forge"; for "neoforge"
// "META-INF/neoforge.mods.toml", else "META-INF/mods.toml" (each [[mods]]
// table's modId, no requirements); nothing for any other loader, or when
// that metadata is missing, unreadable, past its limit or names no mod.
std::optional<ModIds> read_loader_mod_ids(const std::filesystem::path& jar,
                                          std::string_view loader);

// Visits the mod jars of a "mods" folder whose metadata the loader reads,
// switched-off ones (".disabled") only when asked, until visit answers false.
// file is the name as listed. read, when given, stands in for
// read_loader_mod_ids (a caller that keeps what it read before).
using ModJarVisit = std::function<bool(const std::string& file, const ModIds& ids)>;
using ModIdsRead = std::function<std::optional<ModIds>(const std::filesystem::path& jar)>;
void for_each_mod_jar(const std::filesystem::path& mods, std::string_view loader,
                      bool switched_off, const ModJarVisit& visit, const ModIdsRead& read = {});

// Whether an enabled jar of the "mods" folder provides mod_id by its Fabric or
// Quilt metadata; reads jars only until one does.
bool mod_id_provided(const std::filesystem::path& mods, std::string_view mod_id);

}  // namespace cv::installed
