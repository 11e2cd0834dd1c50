#include "app/commands.hpp"

#include <array>
#include <filesystem>
#include <optional>

#include "base/os_error.hpp"
#include "base/paths.hpp"
#include "mc/instance.hpp"
#include "catalogue/client.hpp"
#include "platform/memory.hpp"
#include "platform/opener.hpp"
#include "play/client_mod.hpp"

namespace cv::app {
namespace {

constexpr std::string_view kOnlyHttps = "Only https links can be opened.";
constexpr std::string_view kUnknownFolder = "Unknown folder.";

// The folders of a game directory that the interface may open.
constexpr std::array<std::string_view, 7> kInstanceFolders = {
    "", "mods", "logs", "saves", "shaderpacks", "screenshots", "resourcepacks"};

// Unicode's White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes one UTF-8 character at text[at], advancing at; nothing when the
// bytes there are not well-formed UTF-8.
std::optional<char32_t> next_char(std::string_view text, std::size_t& at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  std::size_t length = lead < 0x80           ? 1
                       : (lead >> 5) == 0x6  ? 2
                       : (lead >> 4) == 0xE  ? 3
                       : (lead >> 3) == 0x1E ? 4
                                             : 0;
  if (length == 0 || at + length > text.size()) return std::nullopt;
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  at += length;
  return c;
}

}  // namespace

Result<Settings> get_settings() { return load_settings(); }

Result<> save_settings(Settings settings) { return ::cv::save_settings(std::move(settings)); }

Result<ordered_json> features() {
  return ordered_json{{"curseforge", catalogue::curseforge_key().has_value()}};
}

Result<std::uint64_t> system_memory_mb() { return platform::memory_mb(); }

bool is_openable_link(std::string_view url) {
  if (!url.starts_with("https://")) return false;
  for (std::size_t at = 0; at < url.size();) {
    auto c = next_char(url, at);
    // Text that is not UTF-8 cannot be a link the page meant to open.
    if (!c || *c == U'"' || is_white_space(*c)) return false;
  }
  return true;
}

Result<> open_url(const std::string& url) {
  if (!is_openable_link(url)) return fail(std::string(kOnlyHttps));
  return platform::opener().open(url);
}

Result<> open_data_folder() {
  // A failure to start the file manager is not the player's problem to read.
  (void)platform::opener().open(data_dir().string());
  return {};
}

Result<> open_instance_folder(const std::string& id, const std::string& sub) {
  auto dir = mc::game_dir(id);
  if (!dir) return std::unexpected(dir.error());
  bool known = false;
  for (auto name : kInstanceFolders) known = known || name == sub;
  if (!known) return fail(std::string(kUnknownFolder));
  auto folder = sub.empty() ? *dir : *dir / sub;
  // Created first so the file manager never opens a missing path.
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(os_error_text(ec));
  (void)platform::opener().open(folder.string());
  return {};
}

Result<ordered_json> create_instance(std::string name, std::string version, std::string loader,
                                     std::string loader_version) {
  auto made = play::new_ready_instance(name, version, loader, loader_version, mc::kJobNewInstance);
  if (!made) return fail(made.error().message);
  return mc::instance_to_json(made->instance);
}

}  // namespace cv::app
