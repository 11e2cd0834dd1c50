#pragma once
// An instance's waiting list ("waiting.json" in its instance folder): the mods
// a move could not bring along because the catalogue had no version for the
// new Minecraft version yet. Blocking file work on the calling thread; the
// commands that change a list hold its state-file lock for the whole
// read-change-write and never across a catalogue request.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json_records.hpp"
#include "base/result.hpp"

namespace cv::waiting {

inline constexpr std::string_view kWaitingFile = "waiting.json";

struct Waiting {
  std::string source;
  std::string project;
  std::string title;
  std::string icon;
};

struct WaitingAvailable {
  std::string instance;
  std::string instance_name;
  std::string source;
  std::string project;
  std::string title;
  std::string icon;
  std::string version;
};

// Nothing when the file is missing, unreadable or malformed (a key given
// twice, a value of another type); a missing key reads as empty.
std::optional<std::vector<Waiting>> read_waiting(const std::filesystem::path& path);

// Failure: the system's text.
Result<> write_waiting(const std::filesystem::path& path, const std::vector<Waiting>& list);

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

CV_RECORD(cv::waiting::Waiting, source, project, title, icon)
CV_RECORD(cv::waiting::WaitingAvailable, instance, instance_name, source, project, title, icon,
          version)
