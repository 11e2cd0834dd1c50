#include "play/jei_warning.hpp"

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

#include "base/text.hpp"

namespace fs = std::filesystem;

namespace cv::play {
namespace {

constexpr std::string_view kOn = "recipeSyncWarningEnabled = true";
constexpr std::string_view kOff = "recipeSyncWarningEnabled = false";

bool is_jei_archive(std::string name) {
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name.starts_with("jei-") && name.ends_with(".jar");
}

bool has_jei_archive(const fs::path& mods) {
  std::error_code ec;
  fs::directory_iterator it(mods, ec), end;
  for (; !ec && it != end; it.increment(ec))
    if (is_jei_archive(it->path().filename().string())) return true;
  return false;
}

std::optional<std::string> read_utf8(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text{std::istreambuf_iterator<char>(in), {}};
  if (in.bad() || !is_utf8(text)) return std::nullopt;
  return text;
}

void write_text(const fs::path& file, std::string_view text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

void quiet_jei_warning(const fs::path& game_dir) {
  if (!has_jei_archive(game_dir / "mods")) return;
  const fs::path file = game_dir / "config" / "jei" / "client" / "default" / "jei-client.ini";
  if (auto text = read_utf8(file)) {
    if (text->find(kOn) == std::string::npos) return;
    std::string out;
    std::size_t from = 0;
    for (auto at = text->find(kOn); at != std::string::npos; at = text->find(kOn, from)) {
      out.append(*text, from, at - from).append(kOff);
      from = at + kOn.size();
    }
    out.append(*text, from);
    write_text(file, out);
    return;
  }
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  write_text(file, kJeiQuietText);
}

}  // namespace cv::play
