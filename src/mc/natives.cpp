/*
 * Walks from a list of library files to their archives and on to single entries, and writes the
 * accepted entries under one folder. Entries that don't belong there are skipped silently, while
 * an unreadable archive, an oversized entry or a failed copy ends the whole run at once. Files
 * written before such a failure stay, and the next run passes over those whose size already fits.
 */
#include "mc/natives.hpp"

#include <zip.h>

#include "base/os_error.hpp"
#include "base/path_checks.hpp"
#include "base/zip.hpp"

namespace cv::mc {
namespace {

namespace fs = std::filesystem;

// Shared by the check of the stated size and by the copy, so both refusals read the same.
constexpr char kTooLarge[] = "An entry of a natives archive is too large";
constexpr ZipEntryTexts kEntryTexts{
    .too_large = kTooLarge,
    .damaged = "A natives archive is damaged: an entry doesn't unpack to the size it states.",
    .bomb = "A natives archive was refused: it would unpack to more than 100 times its size."};

// Plain text prefixes, not patterns: "META-INF/" leaves out "META-INF/MANIFEST.MF", and an empty
// prefix would leave out every entry.
bool excluded(std::string_view name, const std::vector<std::string>& exclude) {
  for (const auto& prefix : exclude)
    if (name.starts_with(prefix)) return true;
  return false;
}

Result<> unpack_entry(zip_t* archive, zip_uint64_t index, const fs::path& natives_dir,
                      const std::vector<std::string>& exclude) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, index, 0, &st) != 0) return fail(zip_strerror(archive));
  std::string_view name = st.name ? st.name : "";
  if (name.empty() || name.back() == '/' || name.back() == '\\') return {};
  if (excluded(name, exclude)) return {};
  // No absolute names, no drive, no ".." anywhere: the entry stays in the folder.
  if (!check_relative_path(name)) return {};
  // Refused on the stated size before anything is written; an entry that states none is left to
  // the limits of copy_zip_entry.
  if ((st.valid & ZIP_STAT_SIZE) && st.size > kMaxZipEntryBytes) return fail(kTooLarge);
  fs::path target = game_path(natives_dir, name);
  std::error_code ec;
  // A missing target sets ec and so leads to the copy. For one that exists, only the size is
  // compared, not the contents.
  auto present = fs::file_size(target, ec);
  if (!ec && (st.valid & ZIP_STAT_SIZE) && present == st.size) return {};
  return copy_zip_entry(archive, index, target, kEntryTexts);
}

Result<> unpack_archive(const fs::path& path, const fs::path& natives_dir,
                        const std::vector<std::string>& exclude) {
  std::string shown = path.string();
  auto zip = open_zip_entries(
      path, {.os_prefix = shown + ": ", .too_many = shown + ": the archive holds too many entries"});
  if (!zip) return std::unexpected(zip.error());
  for (std::uint64_t i = 0; i < zip->count; ++i) {
    // st.name is a C string, so a name with a NUL inside would reach the checks cut short; such
    // entries are passed over by index.
    if (zip->nul_names.contains(i)) continue;
    auto done = unpack_entry(zip->archive.get(), i, natives_dir, exclude);
    if (!done) return done;
  }
  return {};
}

}  // namespace

Result<> extract_natives(const fs::path& natives_dir, const std::vector<LibraryFile>& files) {
  std::error_code ec;
  fs::create_directories(natives_dir, ec);
  if (ec) return fail(os_error_text(ec));
  for (const auto& file : files) {
    // An unset list means the file is not unpacked at all; a list that is set but empty unpacks it
    // with no prefix left out.
    if (!file.exclude) continue;
    auto done = unpack_archive(file.path, natives_dir, *file.exclude);
    if (!done) return done;
  }
  return {};
}

}  // namespace cv::mc
