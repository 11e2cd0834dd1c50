#pragma once
// The game-file check: makes one installed version ready to start (version
// files, Java, client jar, libraries, natives, assets, logging configuration)
// through one list of downloads, at most 48 at once, and answers what the
// launch builds its command line from. Blocks the calling thread (run it
// inside a command task). Checks of different instances may run at once:
// each destination is downloaded by one of them while the others wait for
// it, under a process-wide list of claimed paths held for one change at a
// time; files made after the downloads are moved into place whole.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/settings.hpp"
#include "mc/game_download.hpp"
#include "mc/rules.hpp"
#include "mc/version_document.hpp"

namespace cv::mc {

struct GameFiles {
  std::string version;  // the requested version id
  std::filesystem::path java;
  std::uint64_t java_major = 8;
  std::vector<std::filesystem::path> classpath;  // libraries in order, the client jar last
  std::filesystem::path natives_dir;
  std::string asset_index;
  std::filesystem::path assets_dir;
  std::optional<std::string> logging_arg;
  VersionDocument document;  // the merged version document, as read
};

// What is left to fetch: the first item of each destination, and none whose
// file is already there with the expected size (any size above zero when none
// is known). Present files are never hashed.
DownloadList pending_downloads(const DownloadList& downloads);

// The Java is the one settings name, else the version's runtime.
// Sends "progress" for instance_id: "Checking game files" (0 of 0), then
// "Downloading game files" (0 of N, even when N is 0, then every 16th and the
// last); N leaves out files another check is fetching at the time, and a file
// that check failed to bring is fetched after it in one more such round.
// Every download runs to its end; the first failure to finish is the answer,
// and natives are not unpacked then.
// Failures: those of the version files, Java, jar, libraries, assets and
// logging steps and of the downloads, and "A game file is missing ({}).
// Press Play again to repair it."
Result<GameFiles> check_game_files(std::string_view instance_id, std::string_view version_id,
                                   const HostProfile& host, const Settings& settings);

}  // namespace cv::mc
