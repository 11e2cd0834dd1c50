#pragma once
// The one redaction point: the game tokens handed to a game are masked in
// every text that can reach the console, "launcher-output.log" or a failure
// sentence. The list of known secrets has its own mutex, taken for one
// change or one scan; nothing blocks beyond that.
#include <string>
#include <string_view>

namespace cv::console {

inline constexpr std::string_view kRedacted = "<redacted>";

// Remembers a secret for the life of the process. Texts shorter than 8 bytes
// are ignored: masking them would garble ordinary output.
void add_secret(std::string secret);

// The text with every known secret replaced by kRedacted.
std::string redact_secrets(std::string_view text);

}  // namespace cv::console
