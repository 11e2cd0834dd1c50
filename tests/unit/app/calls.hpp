#pragma once
// Calls a command as a transport would and waits for its one answer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <ostream>
#include <string>

#include "app/command_table.hpp"
#include "app/dispatch.hpp"

namespace cv {
namespace app {

// Beside Reply, so that argument-dependent lookup finds them.
inline bool operator==(const Reply& a, const Reply& b) {
  return a.kind == b.kind && a.body == b.body;
}

inline void PrintTo(const Reply& reply, std::ostream* out) {
  const char* kinds[] = {"Json", "Bytes", "Error"};
  *out << kinds[static_cast<int>(reply.kind)] << " " << reply.body;
}

}  // namespace app

namespace test {

inline app::Reply ok(std::string json_text) {
  return app::Reply{app::Reply::Kind::Json, std::move(json_text)};
}
inline app::Reply error(std::string sentence) {
  return app::Reply{app::Reply::Kind::Error, std::move(sentence)};
}

using Payload = std::variant<json, ByteBody>;

inline ByteBody bytes(std::string_view text) { return ByteBody(text.begin(), text.end()); }

struct Answers {
  std::promise<app::Reply> first;
  std::atomic<int> count{0};
};

inline app::Call make_call(std::string name, Payload payload, std::vector<app::CallHeader> headers,
                      std::shared_ptr<Answers> answers) {
  return app::Call{std::move(name), std::move(payload), std::move(headers), [answers](app::Reply reply) {
                if (answers->count.fetch_add(1) == 0) answers->first.set_value(std::move(reply));
              }};
}

// The answer of one call through the table (the real one by default). A call
// that is not answered within a generous bound fails the test instead of
// hanging it.
inline app::Reply invoke(std::string name, Payload payload = json::object(),
                    std::vector<app::CallHeader> headers = {},
                    const app::CommandTable& table = app::command_table()) {
  auto answers = std::make_shared<Answers>();
  auto future = answers->first.get_future();
  if (!app::dispatch_with(table, make_call(name, std::move(payload), std::move(headers), answers))) {
    ADD_FAILURE() << name << " was not taken as a command";
    return error(app::unknown_command_text(name));
  }
  if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << name << " was never answered";
    return error("<no answer>");
  }
  return future.get();
}

}  // namespace test
}  // namespace cv
