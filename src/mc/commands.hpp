#pragma once
// The commands of instances and game installation, as the command table
// names them. get_versions and get_loader_versions fetch (blocking); the
// others do short file work, install_instance for the whole installation.
#include <string>
#include <vector>

#include "base/json_records.hpp"
#include "mc/version_catalogue.hpp"

namespace cv::mc {

Result<LatestVersions> get_versions();
Result<std::vector<std::string>> get_loader_versions(std::string loader, std::string mc_version);
// The records' keys followed by "running".
Result<ordered_json> list_instances();
// Installs the instance's version, then sends "progress" "Ready" or "Stopped"
// (0 of 0). Refusals before the installation starts send no event.
Result<> install_instance(std::string id);
// {instance id: the names of the jobs holding it, oldest first}, for a page
// that starts while jobs run (the "jobs" event names each later change).
Result<ordered_json> list_jobs();
Result<> delete_instance(std::string id);

}  // namespace cv::mc
