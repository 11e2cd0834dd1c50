/*
 * Carries out the two self-update commands, which meet only in the pending slot. update_check
 * answers from that slot when it can; otherwise it gathers settings, asks for a manifest,
 * downloads the installer and stores it there. update_install takes the update out and starts it,
 * so it fails unless a check has stored one first. The hooks for tests replace the update source
 * and the executable's path that these steps read.
 */
#include "update/update.hpp"
#include "update/commands.hpp"

#include <cstdlib>

#include "base/replaceable.hpp"
#include "base/endpoints.hpp"
#include "update/minisign.hpp"
#include "update/pending.hpp"
#include "update/progress.hpp"
#include "update/updater.hpp"
#include "update/url.hpp"

namespace cv::update {
namespace {

constexpr const char* kManifestOverride = "CV_LAUNCHER_UPDATES";
// A copy of the launcher without it beside the executable never updates itself.
constexpr const char* kMarker = "uninstall";

Replaceable<std::optional<UpdateSource>>& source_override() {
  static Replaceable<std::optional<UpdateSource>> slot;
  return slot;
}

Replaceable<std::optional<std::filesystem::path>>& executable_override() {
  static Replaceable<std::optional<std::filesystem::path>> slot;
  return slot;
}

// A path set for tests wins. Otherwise the kernel's link names the running file, whatever the
// working directory or the name it was started by.
std::optional<std::filesystem::path> executable_path() {
  if (auto executable = executable_override().get()) return executable;
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return path;
}

// An unknown executable path or a file-system error counts as no marker, which turns updating off
// instead of failing.
bool marker_present() {
  auto exe = executable_path();
  if (!exe || !exe->has_parent_path()) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(exe->parent_path() / kMarker, ec);
}

UpdaterSettings configured_settings() {
  UpdaterSettings settings{{std::string(endpoints().update_manifest)},
                           std::string(endpoints().update_public_key), std::string(kVersion)};
  if (auto source = source_override().get()) {
    settings.manifest_addresses = {source->manifest_address};
    settings.public_key = source->public_key;
  }
  return settings;
}

// The lead byte sets how many bytes follow, which of its bits count and the least code point that
// length may encode. For e0 80 af these are 2 bytes, bits 0 and least 0x800; the result is 0x2f,
// so the overlong form is refused.
bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    std::uint32_t point = c, least = 0;
    if (c >= 0xf0 && c <= 0xf4) extra = 3, point = c & 0x07, least = 0x10000;
    else if (c >= 0xe0 && c <= 0xef) extra = 2, point = c & 0x0f, least = 0x800;
    else if (c >= 0xc2 && c <= 0xdf) extra = 1, point = c & 0x1f, least = 0x80;
    else if (c >= 0x80) return false;
    // Refuses a sequence cut off by the end of the text, before the loop reads past it: a lone c3
    // needs one more byte, and 1 <= 1 holds.
    if (text.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0) != 0x80) return false;
      point = point << 6 | (next & 0x3f);
    }
    // Besides overlong forms this refuses surrogates and values past the Unicode range, such as f4
    // 90 80 80, which gives 0x110000.
    if (point < least || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) return false;
    i += extra + 1;
  }
  return true;
}

// The override replaces the configured address for this check only.
Result<> apply_override(UpdaterSettings& settings) {
  const char* value = std::getenv(kManifestOverride);
  // A value that isn't UTF-8 counts as unset, while readable text that is no absolute URL fails
  // the check. Only the address changes: the public key stays, so an installer found this way must
  // still be signed with the configured key.
  if (value == nullptr || !valid_utf8(value)) return {};
  auto url = parse_absolute_url(value);
  if (!url) return std::unexpected(url.error());
  settings.manifest_addresses = {url->text};
  return {};
}

ordered_json offer(const std::string& version, const std::string& notes) {
  ordered_json answer = ordered_json::object();
  answer["version"] = version;
  answer["notes"] = notes;
  return answer;
}

// Ends the process, or fails.
Result<> start_installer(const PendingUpdate& waiting) {
  // The key is read from the settings again and not kept with the waiting update.
  auto key = read_public_key(configured_settings().public_key);
  if (!key) return std::unexpected(key.error());
  return install_update(*key, waiting.update, waiting.installer);
}

}  // namespace

Result<ordered_json> update_check() {
  // A waiting update is offered again without any network use or second download.
  if (auto waiting = pending_summary()) return offer(waiting->version, waiting->notes);
  if (!marker_present()) return ordered_json(nullptr);

  auto settings = configured_settings();
  if (auto applied = apply_override(settings); !applied) return std::unexpected(applied.error());
  // Comes after the override, so an address from the environment passes the same checks as a
  // configured one.
  auto updater = finish_updater(std::move(settings));
  if (!updater) return std::unexpected(updater.error());

  auto found = check_for_update(*updater);
  if (!found) return fail("Couldn't check for launcher updates: " + found.error().message);
  if (!*found) return ordered_json(nullptr);
  auto update = std::move(**found);

  // Announces the version before the first byte arrives, while no size is known yet.
  emit_update(update.version, 0, 0);
  auto installer = download_update(*updater, update, update_progress(update.version));
  if (!installer) return fail("The launcher update didn't download: " + installer.error().message);

  // Built before the next line moves update away.
  auto answer = offer(update.version, update.notes.value_or(""));
  store_pending(PendingUpdate{std::move(update), std::move(*installer)});
  return answer;
}

Result<> update_install() {
  // Taking the update out first means that of two installs at once only one gets it; the other
  // finds the slot empty.
  auto waiting = take_pending();
  if (!waiting) return fail("No launcher update is ready.");
  auto installed = start_installer(*waiting);
  // Whatever failed, the update is gone: the next check downloads again.
  discard_installer(waiting->installer);
  if (!installed) return fail("The launcher update didn't start: " + installed.error().message);
  return {};
}

void set_update_source_for_tests(std::optional<UpdateSource> source) {
  source_override().replace(std::move(source));
}

void set_executable_for_tests(std::optional<std::filesystem::path> path) {
  executable_override().replace(std::move(path));
}

}  // namespace cv::update
