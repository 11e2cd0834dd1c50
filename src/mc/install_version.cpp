#include "mc/install_version.hpp"

namespace cv {

void InstallLock::lock() {
  std::unique_lock guard(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  turn_.wait(guard, [&] { return serving_ == ticket; });
}

void InstallLock::unlock() {
  {
    std::lock_guard guard(mutex_);
    ++serving_;
  }
  turn_.notify_all();
}

InstallLock& install_lock() {
  static InstallLock lock;
  return lock;
}

Result<GameFiles> install_version(Instance&) {
  return fail("This part of the launcher isn't built yet.");
}

Result<InstallerRun> run_loader_installer(const std::filesystem::path&,
                                          const std::filesystem::path&,
                                          const std::filesystem::path&) {
  return fail("This part of the launcher isn't built yet.");
}

}  // namespace cv
