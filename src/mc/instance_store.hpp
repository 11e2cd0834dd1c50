#pragma once
// Reading and writing one instance's "instance.json", and the scan behind the
// instance list. Blocking file work on the calling thread; scan_instances
// takes the running-games lock only while copying its ids; update_instance
// holds the record file's state-file lock for its whole change.
#include <functional>
#include <string_view>
#include <vector>

#include "mc/instance.hpp"

namespace cv::mc {

// The record with its id replaced by the one asked for.
// Failures: check_name's refusal, "That instance no longer exists."
Result<Instance> load_instance(std::string_view id);

// Writes the record to the instance_dir of its id, whole or not at all.
// Failures: check_name's refusal, the file system's text.
Result<> save_instance(const Instance& instance);

// Reads, changes and writes one record under its file lock, so two changes
// of one instance never lose each other. Answers the record as written.
Result<Instance> update_instance(std::string_view id, const std::function<void(Instance&)>& change);

struct ScannedInstance {
  Instance instance;
  bool running = false;
};

// Every readable record under "instances", its id taken from its folder
// name, newest first by max(created, last_played); ties keep listing order.
std::vector<ScannedInstance> scan_instances();

// Removes the instance folders a killed creation left behind, so their names
// are free again: folders under "instances" without "instance.json" holding
// nothing but empty folders. Call at start, before any command runs.
void reclaim_unfinished_instances();

}  // namespace cv::mc
