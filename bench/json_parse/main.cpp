// parse_strict against the library's plain parse on an asset index of
// realistic shape (3,500 objects, each with a hash and a size). Run by hand;
// prints the median of each and their ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/digest.hpp"
#include "base/json_records.hpp"

using Millis = std::chrono::duration<double, std::milli>;

namespace {

constexpr int kObjects = 3500;
constexpr int kRuns = 15;

// The generator's fixed seed gives the same sizes on every run, so timings from separate runs
// compare the same text. The index i is part of each name, which keeps the keys distinct and
// leaves exactly kObjects entries.
std::string asset_index_text() {
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int> size(1024, 200 * 1024);
  const char* folders[] = {"sounds/ambient/cave", "sounds/mob/zombie", "lang", "textures/block",
                           "sounds/music/game", "icons"};
  cv::json objects = cv::json::object();
  for (int i = 0; i < kObjects; ++i) {
    // Index 2 of folders is "lang", so i = 2, 8, 14 and so on get ".json" and the rest ".ogg".
    std::string name = std::string("minecraft/") + folders[i % 6] + "/entry" + std::to_string(i) +
                       (i % 6 == 2 ? ".json" : ".ogg");
    objects[name] = {{"hash", cv::sha1_hex(cv::as_bytes(name))}, {"size", size(rng)}};
  }
  return cv::json{{"objects", std::move(objects)}}.dump();
}

template <class F>
double median_ms(F&& parse) {
  std::vector<double> times;
  for (int run = 0; run < kRuns; ++run) {
    auto start = std::chrono::steady_clock::now();
    parse();
    times.push_back(Millis(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  // With 15 runs this is index 7, the eighth smallest: seven times lie on each side, so no
  // averaging is needed.
  return times[times.size() / 2];
}

}  // namespace

int main() {
  const std::string text = asset_index_text();
  std::size_t seen = 0;
  double plain = median_ms([&] { seen += cv::json::parse(text)["objects"].size(); });
  double strict = median_ms([&] {
    auto value = cv::parse_strict(text);
    if (!value) {
      std::fprintf(stderr, "parse_strict refused the index: %s\n", value.error().message.c_str());
      std::exit(1);
    }
    seen += (*value)["objects"].size();
  });
  std::printf("asset index: %d objects, %zu bytes, median of %d runs\n", kObjects, text.size(),
              kRuns);
  std::printf("plain parse   %8.2f ms\n", plain);
  std::printf("parse_strict  %8.2f ms\n", strict);
  std::printf("ratio         %8.2f (strict / plain)\n", strict / plain);
  // Both timed lambdas add to seen, which puts every parse result to use and checks it: 2 parsers
  // x 15 runs x 3,500 objects must give 105,000, or the exit status is 1.
  return seen == 2u * kRuns * kObjects ? 0 : 1;
}
