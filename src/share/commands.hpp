#pragma once
// The share-code commands: making a code for an instance, looking one up
// and installing it as a new instance. Blocking (files, network); run as
// tasks; no locks.
#include <string>

#include "base/json_records.hpp"
#include "base/result.hpp"

namespace cv::share {

// {"code", "expires", "files", "leftOut"}. Failures: load_instance's,
// game_dir's, collect_share_files', known_versions's, online::service_request's.
Result<json> share_create(std::string instance);

// {"files", "from", "loader", "name", "version"}. Failures: fetch_share's.
Result<json> share_lookup(std::string code);

// The new instance and its skipped files, as every modpack install answers.
// The manifest is checked before anything is written: its paths
// ("Refused an unsafe path in the game files: {}") and download hosts (the
// installer's sentence). Failures: fetch_share's, "That code's instance is
// empty.", those checks, the system's and the zip writer's texts,
// install_mrpack_file's.
Result<ordered_json> share_import(std::string code);

}  // namespace cv::share
