/*
 * Keeps one process-wide list of running installs: building an InstallNote adds an entry,
 * destroying it removes that entry, and installs_under_way copies the list out under the same
 * mutex.
 */
#include "mods/installs_under_way.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

namespace cv::mods {
namespace {

struct Notes {
  std::mutex lock;
  std::uint64_t last = 0;
  std::vector<std::pair<std::uint64_t, InstallUnderWay>> held;
};

Notes& notes() {
  static Notes all;
  return all;
}

}  // namespace

InstallNote::InstallNote(InstallUnderWay install) {
  auto& all = notes();
  std::lock_guard held(all.lock);
  id_ = ++all.last;
  all.held.emplace_back(id_, std::move(install));
}

InstallNote::~InstallNote() {
  auto& all = notes();
  std::lock_guard held(all.lock);
  // Matched by id and not by content, so two notes with equal instance, source and project come
  // and go separately.
  std::erase_if(all.held, [this](const auto& note) { return note.first == id_; });
}

std::vector<InstallUnderWay> installs_under_way() {
  auto& all = notes();
  std::lock_guard held(all.lock);
  std::vector<InstallUnderWay> out;
  for (const auto& note : all.held) out.push_back(note.second);
  return out;
}

}  // namespace cv::mods
