#pragma once
// The waiting-list commands, as the command table names them. Blocking file
// work on the calling thread (waiting_check asks the catalogue too); a list
// that changes is held under its state-file lock, never across a request.
#include <string>
#include <vector>

#include "base/result.hpp"
#include "waiting/waiting.hpp"

namespace cv::waiting {

// Command waiting_check: drops from every list the mods the instance's
// ledger now records under the same source and project (deleting a list left
// empty), then answers the remaining ones the catalogue has a version for.
// Never fails.
Result<std::vector<WaitingAvailable>> waiting_check();

// Command waiting_list: an empty list for an instance without one, or an id
// that cannot be a folder name.
Result<std::vector<Waiting>> waiting_list(std::string instance);

// Command waiting_forget: every entry of the project, whatever its source.
// Failures: instance_dir's, the system's text when the list cannot be written.
Result<> waiting_forget(std::string instance, std::string project);

}  // namespace cv::waiting
