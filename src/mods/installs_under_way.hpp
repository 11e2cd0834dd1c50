#pragma once
// The catalogue projects being installed now, by instance, so a page that
// starts while they run shows them as installing and offers no second
// install. Each note is held for the whole install, under a lock of its own
// taken for one change or one read.
#include <cstdint>
#include <string>
#include <vector>

#include "base/json_records.hpp"

namespace cv::mods {

struct InstallUnderWay {
  std::string instance;
  std::string source;
  std::string project;
};

// Held by install_mod from its mark to its answer; taken before the mark is
// let go, so the "jobs" event that follows finds the note gone.
class InstallNote {
 public:
  explicit InstallNote(InstallUnderWay install);
  InstallNote(const InstallNote&) = delete;
  InstallNote& operator=(const InstallNote&) = delete;
  ~InstallNote();

 private:
  std::uint64_t id_;
};

// Every install under way, oldest first.
std::vector<InstallUnderWay> installs_under_way();

}  // namespace cv::mods

CV_RECORD(cv::mods::InstallUnderWay, instance, source, project)
