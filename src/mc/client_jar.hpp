#pragma once
// The game's own client jar: versions/<id>/<id>.jar. A profile that takes its
// jar from its parent gets its own file as a hard link (or copy) of the
// parent's. Blocking file work in link_client_jar; no locks.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "mc/game_download.hpp"
#include "mc/version_document.hpp"

namespace cv::mc {

// The id is not checked here; callers pass it through check_name first.
std::filesystem::path client_jar_path(std::string_view id);

// Checks the document's jar id and adds the jar's download when the document
// has one ("/downloads/client"); answers the jar id. Failure: check_name's
// refusal.
Result<std::string> prepare_client_jar(const VersionDocument& document, DownloadList& downloads);

// After the downloads: the version's own jar, when it is not the jar id's and
// is missing, made as a hard link to that jar, else a copy of it.
// Failure: the os text of the folder or the copy.
Result<> link_client_jar(std::string_view version_id, std::string_view jar_id);

}  // namespace cv::mc
