/*
 * Looks a call's name up in a command table and delivers the handler's reply through the call's
 * responder. A row marked Sync runs and answers before dispatch_with returns; other rows are moved
 * with their call onto a spawned task. Both paths go through run_guarded and answer, so an
 * exception from a handler becomes an Error reply and one from the responder is dropped.
 */
#include "app/dispatch.hpp"

#include <exception>

#include "app/command_table.hpp"
#include "base/runtime.hpp"
#include "base/text.hpp"

namespace cv::app {
namespace {

// Whatever escapes a handler still becomes the call's one answer.
Reply run_guarded(const Command& row, Call& call) noexcept {
  try {
    return row.run(call);
  } catch (const std::exception& e) {
    return Reply{Reply::Kind::Error,
                 std::string("Something went wrong in the launcher (") + e.what() + ")."};
  } catch (...) {
    return Reply{Reply::Kind::Error, "Something went wrong in the launcher."};
  }
}

// A transport that fails while answering must not take a worker thread down.
void answer(const Responder& responder, Reply reply) noexcept {
  if (!responder) return;
  try {
    responder(std::move(reply));
  } catch (...) {
  }
}

}  // namespace

bool dispatch_with(const CommandTable& table, Call call) {
  const Command* row = table.find(call.name);
  if (row == nullptr) return false;
  if (row->runs == Runs::Sync) {
    Reply reply = run_guarded(*row, call);
    answer(call.responder, std::move(reply));
    return true;
  }
  // The task keeps a bare pointer to the row, so the table must outlive it.
  spawn_task([row, call = std::move(call)]() mutable {
    Reply reply = run_guarded(*row, call);
    answer(call.responder, std::move(reply));
  });
  return true;
}

bool dispatch_command(Call call) { return dispatch_with(command_table(), std::move(call)); }

std::string unknown_command_text(std::string_view name) {
  std::string text = "Command ";
  text.append(excerpt(name)).append(" not found");
  return text;
}

}  // namespace cv::app
