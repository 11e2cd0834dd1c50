#pragma once
// Finding updates of content the catalogue knows by its SHA-1: for each kind,
// the installed versions and the catalogue's offered updates in two POSTs,
// then, where the offer is less stable than what is installed, the project's
// own version list. check_updates first lets the identification fill in the
// ledger, and answers the files as they are once the answers came: one
// removed or changed meanwhile is left out, one switched is named as it now
// is. Blocks its task; the requests go one after another in that order; the
// ledger is saved under its lock on a fresh read.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "installed/content_scan.hpp"
#include "base/json_records.hpp"
#include "base/result.hpp"

namespace cv::installed {

struct FoundUpdate {
  std::optional<std::uint64_t> size;
  std::string file;     // the installed name, ".disabled" kept
  std::string project;
  std::string version;  // the new version number
  std::string url;
  std::string filename;
  std::string sha1;     // of the new file; never empty
  std::string from;     // the installed version number
  std::string changelog;
  std::string kind;
  bool big = false;
  FileStamp stamp;      // the installed file as the scan found it
};

// One element of the check_updates answer.
struct UpdateInfo {
  std::string file;
  std::string kind;
  std::string version;
  std::string from;
  std::string changelog;
  bool big = false;
};

inline constexpr std::size_t kChangelogCharacters = 6000;

// The main number of a version text, passing over segments that are the
// Minecraft version or begin with its "major.minor" prefix: "v3.1.0" gives 3,
// "1.20-2.3.4" on 1.20.1 gives 2, "1.20.5" on 1.20.1 none.
std::optional<std::uint64_t> major_version_number(std::string_view version,
                                                  std::string_view minecraft);

// requested: only files of these names; none means all. In kind order, then
// scan order. Failures: load_instance's, and either POST's sentence.
Result<std::vector<FoundUpdate>> find_updates(std::string_view instance,
                                              const std::vector<ContentFile>& files,
                                              const std::optional<std::set<std::string>>& requested);

}  // namespace cv::installed

CV_RECORD(cv::installed::UpdateInfo, file, kind, version, from, changelog, big)
