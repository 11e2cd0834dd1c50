#pragma once
// The Fabric and Quilt mod ids a mod archive stands for (its own, those it
// provides, those of the archives nested in it) and the ids it requires.
// Forge and NeoForge metadata are not read.
//
// Blocking file reads on the calling thread; no locks. The archive is read
// from its file; only its metadata (at most kModIdsMetadataLimit) and one
// nested archive at a time (at most kNestedJarLimit) are held in memory.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cv::installed {

inline constexpr std::uint64_t kModIdsMetadataLimit = 1 << 20;
inline constexpr std::uint64_t kNestedJarLimit = 64ull << 20;

struct ModIds {
  std::vector<std::string> ids;      // own id, provided ids, nested archives' ids; duplicates kept
  std::vector<std::string> depends;  // version requirements dropped
};

// Nothing when the file is no archive, has neither "fabric.mod.json" nor
// "quilt.mod.json", or its metadata is unreadable, past its limit, no UTF-8,
// no JSON or lacks its id. Nested archives ("META-INF/jars/...jar") go one
// level deep; one that is unreadable or past its limit is left out.
std::optional<ModIds> read_mod_ids(const std::filesystem::path& jar);

}  // namespace cv::installed
