/*
 * Goes through the archive's entries once per folder and writes those below that folder to the
 * matching place in the game directory. override_target decides from the name alone whether an
 * entry counts, game_path turns the remainder into a disk path, and unpack_entry does the writing.
 * The first failure ends the run, and what was written before it stays.
 */
#include "net/overrides.hpp"

#include <zip.h>

#include "base/os_error.hpp"
#include "base/path_checks.hpp"

namespace cv::net {
namespace {

namespace fs = std::filesystem;

constexpr char kTooLarge[] = "An entry of the modpack archive is too large";

bool is_separator(char c) { return c == '/' || c == '\\'; }

Result<> unpack_entry(zip_t* archive, zip_uint64_t index, std::string_view folder,
                      const fs::path& game_dir, bool keep_user_files) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, index, 0, &st) != 0) return fail(zip_strerror(archive));
  std::string_view name = st.name ? st.name : "";
  std::string rest = override_target(name, folder);
  // A skipped entry counts as success, so the caller's loop goes on. Past this point name is not
  // empty, which name.back() below relies on.
  if (rest.empty()) return {};
  fs::path target = game_path(game_dir, rest);
  std::error_code ec;
  if (keep_user_files && (rest == "options.txt" || rest == "servers.dat") &&
      fs::exists(target, ec))
    return {};
  if (is_separator(name.back())) {
    fs::create_directories(target, ec);
    if (ec) return fail(os_error_text(ec));
    return {};
  }
  // The archive may leave the size unstated, so it is compared only when the valid bit says it is
  // there; the copy gets the same text for its own failure.
  if ((st.valid & ZIP_STAT_SIZE) && st.size > kMaxZipEntryBytes) return fail(kTooLarge);
  return copy_zip_entry(archive, index, target, kTooLarge);
}

}  // namespace

fs::path game_path(const fs::path& root, std::string_view relative) {
  std::string text(relative);
  for (char& c : text)
    if (c == '\\') c = '/';
  return root / text;
}

std::string override_target(std::string_view name, std::string_view folder) {
  if (!contained_entry_path(name)) return {};
  std::size_t sep = 0;
  while (sep < name.size() && !is_separator(name[sep])) ++sep;
  // For "overrides/config/a.txt" and "overrides", sep is 9 and the rest is "config/a.txt". The
  // folder's own entry "overrides/" has nothing after the separator and is skipped, as is a name
  // without one.
  if (name.substr(0, sep) != folder || sep + 1 >= name.size()) return {};
  std::string_view rest = name.substr(sep + 1);
  if (!check_relative_path(rest)) return {};
  return std::string(rest);
}

Result<> unpack_overrides(const fs::path& archive_path, const std::vector<std::string>& folders,
                          const fs::path& game_dir, bool keep_user_files) {
  auto zip = open_zip_entries(archive_path,
                              {.too_many = "The modpack archive holds too many entries"});
  if (!zip) return std::unexpected(zip.error());
  if (folders.empty() || zip->count == 0) return {};
  // Folders form the outer loop so that their order, not the order of entries in the archive,
  // decides which copy is written last.
  for (const auto& folder : folders) {
    for (std::uint64_t i = 0; i < zip->count; ++i) {
      if (zip->nul_names.contains(i)) continue;
      auto done = unpack_entry(zip->archive.get(), i, folder, game_dir, keep_user_files);
      if (!done) return done;
    }
  }
  return {};
}

}  // namespace cv::net
