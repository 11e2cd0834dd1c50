#pragma once
// The busy mark every job that writes into an instance holds, by what the job
// writes: a job that needs the instance alone (launching it, a modpack's
// install or update, an import or move, a restore, a mod set, deleting it)
// runs by itself; content jobs (installing, updating, switching or removing
// its content, fixing its dependencies) run side by side with each other and with the game
// files' install, which writes only the shared game files and the record's
// profile. A job that may not share is refused at once, never queued. Each
// mark names its job, and every change of an instance's marks is sent to the
// page as "jobs" {id, jobs}: the names of the jobs holding it, oldest first.
// Here too: the game files' install (install_instance_with), which blocks its
// task for the whole installation. The mark functions take the getting-ready
// list's own mutex for one lookup or change; the "jobs" events go out in the
// order of the changes, one thread at a time, with no lock held.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "mc/instance.hpp"

namespace cv::mc {

enum class JobKind {
  alone,       // the instance to itself
  content,     // the content folders and the ledger ("content.json")
  game_files,  // the shared game-file folders, the natives and the record's profile
};

// Held by the task whose job writes into an instance, from its first write to
// its last; leaving it (normally, on a failure, or when the task unwinds)
// takes its mark out of the list. Taken at a command's entry only: what the
// command calls (a launch's Fabric API install, say) runs under its mark.
class BusyGuard {
 public:
  BusyGuard(BusyGuard&& other) noexcept
      : id_(std::move(other.id_)), mark_(other.mark_), owns_(other.owns_) {
    other.owns_ = false;
  }
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;
  BusyGuard& operator=(BusyGuard&&) = delete;
  ~BusyGuard() { release(); }

  const std::string& id() const { return id_; }
  // Idempotent: only the first call removes this guard's mark; the marks of
  // other jobs sharing the id stay.
  void release();

 private:
  friend Result<BusyGuard> mark_busy_as(std::string_view id, JobKind kind, std::string_view job);
  BusyGuard(std::string id, std::uint64_t mark) : id_(std::move(id)), mark_(mark) {}

  std::string id_;
  std::uint64_t mark_;
  bool owns_ = true;
};

// Whether a job of kind next may start while a job of kind held holds the
// same instance. The one rule every mark follows.
bool jobs_share(JobKind held, JobKind next);

// Marks id for a job of kind, unless a job it may not share with holds it;
// job is what the page shows for it ("Installing Sodium"). Failure: "This
// instance is already getting ready."
Result<BusyGuard> mark_busy_as(std::string_view id, JobKind kind, std::string_view job);

// mark_busy_as for a job that needs the instance alone.
Result<BusyGuard> mark_busy(std::string_view id, std::string_view job);

// The name of the game files' install.
inline constexpr std::string_view kJobGameFiles = "Getting the game files";

// Whether any job holds a mark of id now (byte-exact).
bool is_getting_ready(std::string_view id);

// The ids marked, each once, in the order their first held marks were taken.
std::vector<std::string> getting_ready_ids();

// What holds one instance now: the names of its jobs, oldest first.
struct InstanceJobs {
  std::string id;
  std::vector<std::string> jobs;
};

// Every marked instance's jobs, as its last "jobs" event names them, in the
// order of getting_ready_ids.
std::vector<InstanceJobs> current_jobs();

// Makes the instance's version ready to start; the record's profile may change.
using VersionInstaller = std::function<Result<>(Instance& instance)>;

// Installs with install under a game-files mark, then sends "progress"
// "Ready" or "Stopped" (0 of 0). Refusals before the installation starts send
// no event.
Result<> install_instance_with(std::string_view id, const VersionInstaller& install);

}  // namespace cv::mc
