/*
 * Looks through the game directory's "mods" folder for a JEI archive and, if there is one, makes
 * the client config say the recipe-sync warning is off. An existing readable config has just that
 * switch rewritten, while a missing one is created with a minimal text.
 */
#include "play/jei_warning.hpp"

#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include "base/regular_file.hpp"
#include "base/text.hpp"

namespace fs = std::filesystem;

namespace cv::play {
namespace {

constexpr std::string_view kOn = "recipeSyncWarningEnabled = true";
constexpr std::string_view kOff = "recipeSyncWarningEnabled = false";

// Takes the name by value so it can be lowered in place; "JEI-1.20.JAR" matches as well.
bool is_jei_archive(std::string name) {
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name.starts_with("jei-") && name.ends_with(".jar");
}

bool has_jei_archive(const fs::path& mods) {
  std::error_code ec;
  fs::directory_iterator it(mods, ec), end;
  // A missing or unreadable folder sets ec, which ends the loop and counts as no archive.
  for (; !ec && it != end; it.increment(ec))
    if (is_jei_archive(it->path().filename().string())) return true;
  return false;
}

void write_text(const fs::path& file, std::string_view text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

void quiet_jei_warning(const fs::path& game_dir) {
  if (!has_jei_archive(game_dir / "mods")) return;
  const fs::path file = game_dir / "config" / "jei" / "client" / "default" / "jei-client.ini";
  auto text = read_regular_file(file, kNoSizeCap);
  std::error_code ec;
  // A folder, FIFO or device in its place is left alone: writing would wait
  // on a FIFO for good.
  if (!text && fs::exists(fs::symlink_status(file, ec))) return;
  // Text that is not UTF-8 skips this branch and is replaced whole by the minimal text below.
  if (text && is_utf8(*text)) {
    // Without the exact "true" spelling the file stays untouched, so a switch already off causes
    // no write.
    if (text->find(kOn) == std::string::npos) return;
    std::string out;
    std::size_t from = 0;
    // With "[advanced]\n\t" before the switch, at is 12: those 12 bytes are copied, kOff is added,
    // and the search resumes at 12 + 31 = 43.
    for (auto at = text->find(kOn); at != std::string::npos; at = text->find(kOn, from)) {
      out.append(*text, from, at - from).append(kOff);
      from = at + kOn.size();
    }
    out.append(*text, from);
    write_text(file, out);
    return;
  }
  fs::create_directories(file.parent_path(), ec);
  write_text(file, kJeiQuietText);
}

}  // namespace cv::play
