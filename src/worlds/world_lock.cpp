#include "worlds/world_lock.hpp"

#include <map>
#include <mutex>
#include <utility>

namespace cv::worlds {
namespace {

// Per world: the number of backups running, or kRestoring.
constexpr int kRestoring = -1;

struct Table {
  std::mutex lock;
  std::map<std::string, int, std::less<>> jobs;
};

Table& table() {
  static Table t;
  return t;
}

std::string key_of(std::string_view instance, std::string_view world) {
  // A NUL is in no checked id, so the pair reads back one way only.
  std::string key(instance);
  key += '\0';
  key += world;
  return key;
}

}  // namespace

Result<WorldHold> hold_world(std::string_view instance, std::string_view world, WorldJob job) {
  std::string key = key_of(instance, world);
  Table& t = table();
  std::lock_guard hold(t.lock);
  int& running = t.jobs.try_emplace(key, 0).first->second;
  if (running == kRestoring) return fail(std::string(kBeingRestored));
  if (job == WorldJob::restore) {
    if (running > 0) return fail(std::string(kBeingBackedUp));
    running = kRestoring;
  } else {
    ++running;
  }
  return WorldHold(std::move(key), job);
}

WorldHold::WorldHold(WorldHold&& other) noexcept
    : key_(std::exchange(other.key_, std::string())), job_(other.job_) {}

WorldHold::~WorldHold() {
  if (key_.empty()) return;
  Table& t = table();
  std::lock_guard hold(t.lock);
  auto at = t.jobs.find(key_);
  if (at == t.jobs.end()) return;
  if (job_ == WorldJob::restore || --at->second <= 0) t.jobs.erase(at);
}

}  // namespace cv::worlds
