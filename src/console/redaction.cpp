/*
 * Masks known secrets by plain substring search over a process-wide list that only grows, so a
 * secret must be added before the text that may carry it is scanned.
 */
#include "console/redaction.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

namespace cv::console {
namespace {

constexpr std::size_t kShortest = 8;

struct Secrets {
  std::mutex mutex;
  std::vector<std::string> list;
};

Secrets& secrets() {
  static Secrets held;
  return held;
}

}  // namespace

void add_secret(std::string secret) {
  if (secret.size() < kShortest) return;
  auto& s = secrets();
  std::lock_guard lock(s.mutex);
  if (std::find(s.list.begin(), s.list.end(), secret) == s.list.end())
    s.list.push_back(std::move(secret));
}

std::string redact_secrets(std::string_view text) {
  std::string out(text);
  auto& s = secrets();
  std::lock_guard lock(s.mutex);
  for (const auto& secret : s.list) {
    // The search resumes after the inserted mask; otherwise a secret like "redacted", itself part
    // of the mask, would be replaced forever.
    for (auto at = out.find(secret); at != std::string::npos;
         at = out.find(secret, at + kRedacted.size()))
      out.replace(at, secret.size(), kRedacted);
  }
  return out;
}

}  // namespace cv::console
