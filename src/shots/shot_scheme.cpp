#include "shots/shot_scheme.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "shots/screenshots.hpp"

namespace cv {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_continuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// Length of the sequence a lead byte starts and the allowed range of the
// byte after it (which rules out overlong forms, surrogates and > U+10FFFF).
struct Lead {
  int length;
  unsigned char low, high;
};

Lead lead_of(unsigned char c) {
  if (c >= 0xC2 && c <= 0xDF) return {2, 0x80, 0xBF};
  if (c == 0xE0) return {3, 0xA0, 0xBF};
  if (c == 0xED) return {3, 0x80, 0x9F};
  if (c >= 0xE1 && c <= 0xEF) return {3, 0x80, 0xBF};
  if (c == 0xF0) return {4, 0x90, 0xBF};
  if (c >= 0xF1 && c <= 0xF3) return {4, 0x80, 0xBF};
  if (c == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

bool read_whole_file(const std::filesystem::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool is_png_path(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  auto dot = name.rfind('.');
  if (dot == std::string::npos || name.size() - dot - 1 != 3) return false;
  std::string ext = name.substr(dot + 1);
  for (auto& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext == "png";
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    Lead lead = lead_of(c);
    // Each maximal invalid prefix becomes one replacement character; the byte
    // that broke it starts the next sequence.
    std::size_t end = i + 1;
    bool valid = lead.length > 0;
    for (int k = 1; valid && k < lead.length; ++k, ++end) {
      if (end >= bytes.size()) {
        valid = false;
        break;
      }
      auto next = static_cast<unsigned char>(bytes[end]);
      bool ok = k == 1 ? next >= lead.low && next <= lead.high : is_continuation(next);
      if (!ok) {
        valid = false;
        break;
      }
    }
    if (valid)
      out.append(bytes.substr(i, end - i));
    else
      out += kReplacement;
    i = end;
  }
  return out;
}

ShotResponse serve_screenshot(std::string_view request_path) {
  std::string_view path = request_path.substr(0, request_path.find('?'));
  path.remove_prefix(std::min(path.find_first_not_of('/'), path.size()));
  std::string text = utf8_lossy(percent_decode(path));
  auto slash = text.find('/');
  if (slash == std::string::npos) return {};
  auto file = screenshot_path(std::string_view(text).substr(0, slash),
                              std::string_view(text).substr(slash + 1));
  if (!file) return {};
  ShotResponse response;
  if (!read_whole_file(*file, response.body)) return {};
  response.status = 200;
  response.headers = {{"Content-Type", is_png_path(*file) ? "image/png" : "image/jpeg"},
                      {"Access-Control-Allow-Origin", "*"},
                      {"Cache-Control", "max-age=3600"}};
  return response;
}

}  // namespace cv
