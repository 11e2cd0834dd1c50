#pragma once
// The busy mark: one job that writes into an instance (installing or
// launching it, installing, updating or removing its content, a modpack's
// install or update, an import or move, a restore, a mod set) at a time, a
// second one refused at once; and the install command. The mark functions
// take the getting-ready list's own mutex for one lookup or change;
// install_instance blocks its task for the whole installation.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "mc/instance.hpp"

namespace cv::mc {

// Held by the task whose job writes into an instance, from its first write to
// its last; leaving it (normally, on a failure, or when the task unwinds)
// takes the id out of the list. Taken at a command's entry only: what the
// command calls (a launch's Fabric API install, say) runs under its mark.
class BusyGuard {
 public:
  explicit BusyGuard(std::string id) : id_(std::move(id)) {}
  BusyGuard(BusyGuard&& other) noexcept : id_(std::move(other.id_)), owns_(other.owns_) {
    other.owns_ = false;
  }
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;
  BusyGuard& operator=(BusyGuard&&) = delete;
  ~BusyGuard() { release(); }

  const std::string& id() const { return id_; }
  // Idempotent: only the first call removes the id.
  void release();

 private:
  std::string id_;
  bool owns_ = true;
};

// Failure: "This instance is already getting ready."
Result<BusyGuard> mark_busy(std::string_view id);

// Whether a job holds id's mark now (byte-exact).
bool is_getting_ready(std::string_view id);

// The ids marked, in the order their jobs started.
std::vector<std::string> getting_ready_ids();

// Makes the instance's version ready to start; the record's profile may change.
using VersionInstaller = std::function<Result<>(Instance& instance)>;

// Installs with install, then sends "progress" "Ready" or "Stopped" (0 of 0).
// Refusals before the installation starts send no event.
Result<> install_instance_with(std::string_view id, const VersionInstaller& install);

}  // namespace cv::mc
