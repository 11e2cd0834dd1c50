#pragma once
// The one door of the web interface: a named command call in, exactly one
// reply out. Transport-agnostic: the window and the loopback test host both
// hand calls to dispatch_command.
//
// Sync commands run on the calling thread and reply before it returns; async
// ones run on the task pool and reply when they finish, in any order.
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "base/json_records.hpp"
#include "base/records.hpp"

namespace cv::app {

struct CallHeader {
  std::string name;
  std::string value;
};

struct Reply {
  enum class Kind { Json, Bytes, Error };
  Kind kind = Kind::Json;
  // Json: compact JSON text; Bytes: the raw answer; Error: the sentence
  // itself (the transport writes it as a JSON string).
  std::string body;
};

using Responder = std::function<void(Reply)>;

struct Call {
  std::string name;
  std::variant<json, ByteBody> payload;  // JSON arguments or a byte body
  std::vector<CallHeader> headers;
  Responder responder;
};

// True when the name is a command: the call is then answered, now or later.
// False when it is not: nothing ran and the transport answers
// unknown_command_text(name).
bool dispatch_command(Call call);

std::string unknown_command_text(std::string_view name);  // "Command {} not found"

}  // namespace cv::app
