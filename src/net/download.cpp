/*
 * Downloads one file in up to three tries under a lock for its destination. Each try streams the
 * body through a head check, then hashes, counts and writes each piece, and renames the part file
 * only after the checks pass. The stream callbacks can only say stop, so they leave the reason in
 * variables that the try reads once the stream has returned. The text of the last failed try goes
 * into the final message.
 */
#include "net/download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "base/replaceable.hpp"
#include "base/runtime.hpp"
#include "base/digest.hpp"
#include "base/os_error.hpp"
#include "base/owned_fd.hpp"
#include "base/state_files.hpp"
#include "net/http.hpp"

namespace cv::net {
namespace {

namespace fs = std::filesystem;

Replaceable<SleepFn>& sleep_slot() {
  static Replaceable<SleepFn> slot;
  return slot;
}

// A copy, called outside the hold: a real pause must not keep a test from swapping.
void pause(std::chrono::milliseconds length) {
  SleepFn sleep = sleep_slot().get();
  if (sleep) sleep(length);
  else (void)pause_unless_stopping(length);
}

// One lock per destination, alive while someone holds or waits for it.
class PathLocks {
 public:
  class Held {
   public:
    // Takes over a lock that acquire has already locked; it locks nothing itself, and its
    // destructor is what unlocks.
    Held(PathLocks& owner, std::string key) : owner_(owner), key_(std::move(key)) {}
    ~Held() { owner_.release(key_); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

   private:
    PathLocks& owner_;
    std::string key_;
  };

  std::unique_ptr<Held> acquire(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    // Normalised so that "/a/x/../b" and "/a/b" share one lock. This works on the text alone:
    // symbolic links are not resolved.
    std::string key = (ec ? path : absolute).lexically_normal().string();
    Entry* entry;
    {
      std::lock_guard guard(lock_);
      entry = &entries_[key];
      // Counted before waiting, so a release in the meantime sees a user left and does not erase
      // the entry.
      ++entry->users;
    }
    // Waits outside lock_: release needs lock_ too, so waiting while holding it would block the
    // very holder being waited for.
    entry->lock.lock();
    return std::make_unique<Held>(*this, std::move(key));
  }

 private:
  struct Entry {
    std::mutex lock;
    int users = 0;
  };

  void release(const std::string& key) {
    std::lock_guard guard(lock_);
    auto it = entries_.find(key);
    // Unlocked before a possible erase, since a mutex must not be destroyed while locked. With one
    // holder and one waiter, users goes from 2 to 1 and the entry stays.
    it->second.lock.unlock();
    if (--it->second.users == 0) entries_.erase(it);
  }

  std::mutex lock_;
  std::map<std::string, Entry> entries_;  // node-based: entries never move
};

PathLocks& path_locks() {
  static PathLocks locks;
  return locks;
}


std::string os_text() { return os_error_text(errno); }

std::string too_large_text(const DownloadJob& job) {
  return job.size ? "checksum mismatch" : "the file is larger than " + size_text(job.limit);
}

void remove_part(const fs::path& part) {
  std::error_code ignored;
  fs::remove(part, ignored);
}

// One attempt; the failure is the text the final message quotes.
Result<> attempt(const DownloadJob& job) {
  fs::path part = job.path;
  part += ".part";
  OwnedFd file;
  Sha1 sha1;
  std::uint64_t count = 0;
  const std::uint64_t most = job.size.value_or(job.limit);
  std::string failure;
  bool too_large = false;

  auto done = http_client().stream(
      Request{.url = job.url},
      [&](const ResponseHead& head) {
        if (head.status < 200 || head.status > 299) {
          failure = "HTTP " + status_text(head.status);
          return false;
        }
        if (head.content_length && *head.content_length > most) {
          too_large = true;
          return false;
        }
        if (job.path.has_parent_path()) {
          std::error_code ec;
          fs::create_directories(job.path.parent_path(), ec);
          if (ec) {
            failure = os_error_text(ec);
            return false;
          }
        }
        // O_TRUNC drops what an earlier try left behind: each try starts at byte zero, matching
        // its fresh hash and count.
        file = OwnedFd(::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!file.is_open()) {
          failure = os_text();
          return false;
        }
        return true;
      },
      [&](std::string_view piece) {
        // Past the size the file is wrong whatever follows: stop before writing it.
        if (piece.size() > most - count) {
          too_large = true;
          return false;
        }
        sha1.update(as_bytes(piece));
        // count never passes most, so the subtraction above can't wrap: with most 100 and count
        // 90, a piece of 10 passes and one of 11 stops.
        count += piece.size();
        auto written = write_all(file.fd(), piece);
        if (written) return true;
        failure = written.error().message;
        return false;
      });
  // The callbacks' reasons come before done, which after a stop would only say that the caller
  // stopped it.
  if (too_large) {
    if (file.is_open()) {
      file.close();
      remove_part(part);
    }
    return fail(too_large_text(job));
  }
  if (!failure.empty()) return fail(failure);
  if (!done) return fail(done.error().text);
  // Closed before the rename, because a write error may show only at the close.
  if (!file.close()) return fail(os_text());

  bool mismatch = (job.sha1 && digest_hex(sha1.finish()) != *job.sha1) ||
                  (job.size && count != *job.size);
  if (mismatch) {
    remove_part(part);
    return fail("checksum mismatch");
  }
  std::error_code ec;
  // The part file lies in the same directory, so the rename replaces an existing file in one step.
  fs::rename(part, job.path, ec);
  if (ec) return fail(os_error_text(ec));
  return {};
}

}  // namespace

SleepFn set_retry_sleep(SleepFn sleep) { return sleep_slot().replace(std::move(sleep)); }

Result<> download_file(const DownloadJob& job) {
  // Two downloads of one destination would share its part file.
  auto held = path_locks().acquire(job.path);
  std::string last;
  for (int n = 1; n <= 3; ++n) {
    auto done = attempt(job);
    if (done) return {};
    last = done.error().message;
    // Runs after the third failure too: 400, 800 and 1200 ms, with the path's lock held
    // throughout.
    pause(std::chrono::milliseconds(400 * n));
  }
  return fail(std::string(kCouldNotDownload) + redact_url(job.url) + " (" + last + ")");
}

}  // namespace cv::net
