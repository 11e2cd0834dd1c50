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

}  // namespace cv::waiting

CV_RECORD(cv::waiting::Waiting, source, project, title, icon)
CV_RECORD(cv::waiting::WaitingAvailable, instance, instance_name, source, project, title, icon,
          version)
