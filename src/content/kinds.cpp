/*
 * Turns names and ids given by callers into checked values and paths, and switches content on or
 * off by renaming. Paths are built only after the instance, the kind and the file name have each
 * passed their check, and the first failure is returned unchanged. Toggling builds on that path
 * and on toggled_name, and asks whether a game is running only once the rename has failed, to
 * choose the sentence. Waiting downloads have one name shape, which waiting_download_name writes
 * and is_waiting_download recognises.
 */
#include "content/kinds.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "base/path_checks.hpp"
#include "base/state_files.hpp"
#include "base/text.hpp"
#include "mc/instance.hpp"
#include "mc/loaders.hpp"
#include "mc/running_games.hpp"

namespace cv::content {
namespace {

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

// Only one suffix changes: "a.jar" becomes "a.jar.disabled", and "a.jar.disabled.disabled" becomes
// "a.jar.disabled".
std::string toggled_name(std::string_view file_name) {
  if (file_name.ends_with(kDisabledSuffix))
    return std::string(file_name.substr(0, file_name.size() - kDisabledSuffix.size()));
  return std::string(file_name) + std::string(kDisabledSuffix);
}

Result<std::string> content_folder(std::string_view kind) {
  if (kind == "mod") return "mods";
  if (kind == "resourcepack") return "resourcepacks";
  if (kind == "shader") return "shaderpacks";
  return fail("Unknown kind of content.");
}

bool is_content_file(std::string_view kind, std::string_view name) {
  while (name.ends_with(kDisabledSuffix)) name.remove_suffix(kDisabledSuffix.size());
  // Lower-casing comes after the suffixes are taken off, so ".disabled" is matched in its exact
  // case while the extension is not.
  const std::string test = ascii_lower(name);
  if (kind == "mod") return test.ends_with(".jar");
  if (kind == "resourcepack" || kind == "shader") return test.ends_with(".zip");
  return false;
}

Result<std::filesystem::path> content_file_path(std::string_view instance_id,
                                                std::string_view kind,
                                                std::string_view file_name) {
  auto game = mc::game_dir(instance_id);
  if (!game) return std::unexpected(game.error());
  auto folder = content_folder(kind);
  if (!folder) return std::unexpected(folder.error());
  auto name = check_file_name(file_name);
  if (!name) return std::unexpected(name.error());
  return *game / *folder / *name;
}

Result<std::string> check_project_id(std::string_view id) {
  // The separate test for empty is needed because all_of is true for an empty range.
  bool ok = !id.empty() && id.size() <= 64 && std::ranges::all_of(id, [](char c) {
    return is_ascii_alnum(c) || c == '-' || c == '_';
  });
  if (!ok) return fail("That project id isn't valid.");
  return std::string(id);
}

Result<std::string> check_version_id(std::string_view id) {
  bool ok = !id.empty() && id.size() <= 32 && std::ranges::all_of(id, is_ascii_alnum);
  if (!ok) return fail("That version id isn't valid.");
  return std::string(id);
}

std::vector<std::string> compatible_loaders(std::string_view loader, std::string_view mc_version) {
  std::vector<std::string> ids;
  for (const mc::Loader* runs : mc::mods_it_runs(loader, mc_version)) ids.emplace_back(runs->id);
  return ids;
}

Result<> toggle_content(std::string_view instance_id, std::string_view kind,
                        std::string_view file_name) {
  auto from = content_file_path(instance_id, kind, file_name);
  if (!from) return std::unexpected(from.error());
  // file_name can be used here because content_file_path has already checked it; the parent path
  // keeps the new name in the same folder.
  auto to = from->parent_path() / toggled_name(file_name);
  // A plain rename would silently replace a file of the new name (an
  // install can leave a.jar beside a.jar.disabled); that one is kept.
  if (auto moved = rename_no_replace(*from, to); !moved)
    return fail(switch_failure(instance_id, moved.error().message));
  return {};
}

std::string switch_failure(std::string_view instance_id, std::string_view system_text) {
  if (mc::is_running(instance_id)) return "Couldn't switch it. Close Minecraft first if it's running.";
  return "Couldn't switch it: " + std::string(system_text) + ".";
}

std::vector<std::string> disabled_pack_files(std::span<const std::string> pack_paths,
                                             const std::filesystem::path& game_dir) {
  std::vector<std::string> off;
  for (const auto& path : pack_paths) {
    // A refused path is skipped before it is joined to game_dir, so no lookup is made for it.
    if (!check_relative_path(path)) continue;
    auto twin = game_dir / (path + std::string(kDisabledSuffix));
    struct stat st {};
    // Any failure of stat counts as no twin. The path goes into the list without the suffix, as
    // the pack names it.
    if (::stat(twin.c_str(), &st) == 0) off.push_back(path);
  }
  return off;
}

// Peels the name from the end: an optional ".part", then ".download", then the token.
// ".a.jar.0123456789abcdef.download" leaves ".a.jar.0123456789abcdef", whose last 16 characters
// are hex digits with a dot before them.
bool is_waiting_download(std::string_view name) {
  if (name.ends_with(".part")) name.remove_suffix(5);
  if (!name.starts_with('.') || !name.ends_with(kWaitingSuffix)) return false;
  name.remove_suffix(kWaitingSuffix.size());
  // "." + at least one character of the file name + "." + the token.
  if (name.size() < kWaitingTokenDigits + 3 || name[name.size() - kWaitingTokenDigits - 1] != '.')
    return false;
  return name.substr(name.size() - kWaitingTokenDigits).find_first_not_of("0123456789abcdef") ==
         std::string_view::npos;
}

std::string waiting_download_name(std::string_view file_name) {
  // Each thread seeds a generator of its own, so none is shared and no lock is needed.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  char token[kWaitingTokenDigits + 1];
  // Zero padding keeps the token at 16 digits, which is_waiting_download relies on: 255 becomes
  // "00000000000000ff". The buffer has one more byte for the terminator.
  std::snprintf(token, sizeof token, "%016llx", static_cast<unsigned long long>(random()));
  return "." + std::string(file_name) + "." + token + std::string(kWaitingSuffix);
}

}  // namespace cv::content
