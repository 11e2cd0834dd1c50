#pragma once
// Following one game's output: a reader thread per piped stream turns bytes
// into console lines, and one batcher thread writes them to
// "launcher-output.log" and hands them to the console in batches (500 lines,
// a 120 ms pause, or the end of the output). The threads are detached; each
// game's channel has its own mutex, and the batcher takes the console store's
// lock only inside append_game_log.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace cv::console {

inline constexpr std::size_t kBatchLines = 500;
inline constexpr std::chrono::milliseconds kBatchPause{120};

struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using LogFile = std::unique_ptr<std::FILE, CloseFile>;

// Creates the game directory's "logs" folder and opens "launcher-output.log"
// in it, emptied. Failure: the operating system's text.
Result<LogFile> open_output_log(const std::filesystem::path& game_dir);

// What waiting for the next line gave.
struct Taken {
  enum Kind { Line, Quiet, Ended } kind = Ended;
  std::string line;
};

// The first-in-first-out queue from one game's readers to its batcher; it
// ends when every one of its writers is done.
class LineChannel {
 public:
  explicit LineChannel(int writers) : writers_(writers) {}
  // False once the batcher has gone.
  bool push(std::string line);
  void writer_done();
  void reader_gone();
  // Waits at most `wait` (from the call) for a line.
  Taken take(std::chrono::milliseconds wait);

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> lines_;
  int writers_;
  bool reader_gone_ = false;
};

// Body of a reader thread: reads fd in 8 KiB pieces up to each line feed,
// until the end of the stream, a read error or the runtime's stop, then
// closes fd.
void read_game_output(int fd, LineChannel& channel);

// Body of the batcher thread. next waits for a line at most the given time
// (a test passes a script). log may be null; write failures are ignored.
using NextLine = std::function<Taken(std::chrono::milliseconds)>;
void batch_game_output(const NextLine& next, std::string_view id, LogFile log);

// Starts a reader for each stream that is present (fd >= 0; the readers own
// them) and the batcher. Returns at once; the future is ready once the last
// batch went out and the log file is closed.
std::future<void> start_output_threads(std::string id, int stdout_fd, int stderr_fd, LogFile log);

}  // namespace cv::console
