/*
 * Moves a game's output from its pipes to the log file and the console store. Each reader cuts its
 * stream into lines, assembles events, masks secrets and pushes the results into the shared
 * channel; the batcher takes them out, writes each to the file and passes groups on to
 * append_game_log. Readers report the end through writer_done, and the batcher stops only after
 * the queue is drained and every writer has reported. Once the batcher has left, a failed push
 * tells a reader to stop.
 */
#include "console/output.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "console/game_log.hpp"
#include "console/log4j.hpp"
#include "console/redaction.hpp"
#include "base/os_error.hpp"
#include "base/runtime.hpp"
#include "base/text.hpp"

namespace cv::console {
namespace {

constexpr std::size_t kReadPiece = 8 * 1024;
// A game that prints without line breaks must not grow one line without end.
constexpr std::size_t kMaxLineBytes = 1024 * 1024;

// The longest prefix of at most limit bytes that doesn't split a UTF-8 character
// (a lead byte is only cut off with its continuation bytes).
std::size_t utf8_cut(std::string_view bytes, std::size_t limit) {
  // A longer text has a byte at index limit, which the checks below read to see whether the cut
  // falls inside a character.
  if (bytes.size() <= limit) return bytes.size();
  std::size_t cut = limit;
  // For "abc" plus a three-byte character and a limit of 4, index 4 is a continuation byte, so the
  // cut steps back to 3 and the character stays whole for the next piece. A character has at most
  // three continuation bytes, hence three steps.
  for (int back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80;
       ++back)
    --cut;
  // Still on a continuation byte after that, the text isn't valid UTF-8, and the plain limit is
  // used.
  return cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80 ? limit : cut;
}

// Decodes one raw line and passes on what it completes; false once the batcher has gone.
bool pass_line(std::string_view raw, LineAssembly& state, LineChannel& channel) {
  while (!raw.empty() && (raw.back() == '\r' || raw.back() == '\n')) raw.remove_suffix(1);
  // Masking comes after assembly, so it sees whole console lines, and before the channel, so the
  // log file gets masked text too.
  for (auto& line : take_output_line(state, utf8_lossy(raw)))
    if (!channel.push(redact_secrets(line))) return false;
  return true;
}

void write_line(std::FILE* log, const std::string& line) {
  if (!log) return;
  std::fwrite(line.data(), 1, line.size(), log);
  std::fputc('\n', log);
}

}  // namespace

Result<LogFile> open_output_log(const std::filesystem::path& game_dir) {
  std::error_code ec;
  auto logs = game_dir / "logs";
  std::filesystem::create_directories(logs, ec);
  if (ec) return fail(os_error_text(ec));
  LogFile file(std::fopen((logs / "launcher-output.log").c_str(), "wb"));
  if (!file) return fail(os_error_text(errno));
  return file;
}

bool LineChannel::push(std::string line) {
  {
    std::lock_guard lock(mutex_);
    if (reader_gone_) return false;
    lines_.push_back(std::move(line));
  }
  ready_.notify_one();
  return true;
}

void LineChannel::writer_done() {
  {
    std::lock_guard lock(mutex_);
    // The count changes under the mutex so that take can't test it and then miss the wake-up.
    --writers_;
  }
  ready_.notify_one();
}

void LineChannel::reader_gone() {
  std::lock_guard lock(mutex_);
  reader_gone_ = true;
  // Lines still queued have no one left to take them.
  lines_.clear();
}

Taken LineChannel::take(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  bool woke = ready_.wait_for(lock, wait, [&] { return !lines_.empty() || writers_ <= 0; });
  // Lines come first even when all writers are done, so Ended is answered only for an empty queue.
  // Quiet means the wait ran out with a writer still active.
  if (!lines_.empty()) {
    Taken got{Taken::Line, std::move(lines_.front())};
    lines_.pop_front();
    return got;
  }
  return {woke ? Taken::Ended : Taken::Quiet, {}};
}

void read_game_output(int fd, LineChannel& channel) {
  LineAssembly state;
  // Holds the unfinished line across reads: pieces "ab\ncd" and "e\n" give the lines "ab" and
  // "cde".
  std::string partial;
  std::vector<char> piece(kReadPiece);
  bool open = true;
  while (open) {
    // The launcher's end stops the reading; the game keeps running.
    pollfd wanted[2] = {{fd, POLLIN, 0}, {stop_fd(), POLLIN, 0}};
    if (::poll(wanted, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // No event on the game's stream means the stop descriptor woke the poll. When both are ready
    // the stream is read first.
    if (wanted[0].revents == 0) break;
    ssize_t got = ::read(fd, piece.data(), piece.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    std::string_view bytes(piece.data(), static_cast<std::size_t>(got));
    while (open && !bytes.empty()) {
      auto at = bytes.find('\n');
      bool ends_line = at != std::string_view::npos;
      partial.append(bytes.substr(0, ends_line ? at : bytes.size()));
      bytes.remove_prefix(ends_line ? at + 1 : bytes.size());
      // An overlong line is passed on in pieces, and the rest stays in partial to be joined by
      // what follows.
      while (open && partial.size() > kMaxLineBytes) {
        auto cut = utf8_cut(partial, kMaxLineBytes);
        open = pass_line(std::string_view(partial).substr(0, cut), state, channel);
        partial.erase(0, cut);
      }
      if (open && ends_line) {
        open = pass_line(partial, state, channel);
        partial.clear();
      }
    }
  }
  // The last line may lack its line feed; an event left open is dropped with the state.
  if (open && !partial.empty()) pass_line(partial, state, channel);
  ::close(fd);
}

void batch_game_output(const NextLine& next, std::string_view id, LogFile log) {
  std::vector<std::string> batch;
  auto hand_over = [&] {
    // Flushing before the hand-over puts the lines in the file by the time the console shows them.
    if (log) std::fflush(log.get());
    if (!batch.empty()) append_game_log(id, std::exchange(batch, {}));
  };
  for (;;) {
    // The pause is counted anew after each line, so a steady stream is handed over by count
    // instead.
    Taken got = next(kBatchPause);
    if (got.kind == Taken::Ended) break;
    if (got.kind == Taken::Quiet) {
      hand_over();
      continue;
    }
    write_line(log.get(), got.line);
    batch.push_back(std::move(got.line));
    if (batch.size() >= kBatchLines) hand_over();
  }
  hand_over();
  log.reset();
}

std::future<void> start_output_threads(std::string id, int stdout_fd, int stderr_fd, LogFile log) {
  std::vector<int> fds;
  for (int fd : {stdout_fd, stderr_fd})
    if (fd >= 0) fds.push_back(fd);
  // The writer count must equal the number of readers started, since each calls writer_done once.
  // With no stream it is 0, and the batcher ends at once.
  auto channel = std::make_shared<LineChannel>(static_cast<int>(fds.size()));
  for (int fd : fds) {
    start_thread([fd, channel] {
      read_game_output(fd, *channel);
      channel->writer_done();
    });
  }
  std::promise<void> done;
  auto finished = done.get_future();
  // start_thread takes a copyable function: the log and the promise go in shared.
  auto log_held = std::make_shared<LogFile>(std::move(log));
  auto done_held = std::make_shared<std::promise<void>>(std::move(done));
  start_thread([channel, id = std::move(id), log_held, done_held] {
    batch_game_output([&](auto wait) { return channel->take(wait); }, id, std::move(*log_held));
    channel->reader_gone();
    // Set last, after batch_game_output has closed the log, so a waiter finds the file complete.
    done_held->set_value();
  });
  return finished;
}

}  // namespace cv::console
