#include "packs/overrides.hpp"

#include <zip.h>

#include <algorithm>

#include "base/os_error.hpp"
#include "base/path_checks.hpp"

namespace cv::packs {
namespace {

namespace fs = std::filesystem;

constexpr char kTooLarge[] = "An entry of the modpack archive is too large";
constexpr char kTooMuch[] = "The modpack's overrides unpack to more than 16 GiB";

bool is_separator(char c) { return c == '/' || c == '\\'; }

// left: what the overrides may still unpack; lowered by what this entry brought.
Result<> unpack_entry(zip_t* archive, zip_uint64_t index, std::string_view folder,
                      const fs::path& game_dir, bool keep_user_files, std::uint64_t& left) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, index, 0, &st) != 0) return fail(zip_strerror(archive));
  std::string_view name = st.name ? st.name : "";
  std::string rest = override_target(name, folder);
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
  if ((st.valid & ZIP_STAT_SIZE) && st.size > kMaxZipEntryBytes) return fail(kTooLarge);
  if ((st.valid & ZIP_STAT_SIZE) && st.size > left) return fail(kTooMuch);
  bool budget_binds = left < kMaxZipEntryBytes;
  std::uint64_t copied = 0;
  auto done = copy_zip_entry(archive, index, target, budget_binds ? kTooMuch : kTooLarge,
                             budget_binds ? left : kMaxZipEntryBytes, &copied);
  left -= std::min(copied, left);
  return done;
}

}  // namespace

std::string override_target(std::string_view name, std::string_view folder) {
  if (!contained_entry_path(name)) return {};
  std::size_t sep = 0;
  while (sep < name.size() && !is_separator(name[sep])) ++sep;
  if (name.substr(0, sep) != folder || sep + 1 >= name.size()) return {};
  std::string_view rest = name.substr(sep + 1);
  if (!check_relative_path(rest)) return {};
  return std::string(rest);
}

Result<> unpack_overrides(const fs::path& archive_path, const std::vector<std::string>& folders,
                          const fs::path& game_dir, bool keep_user_files,
                          std::uint64_t budget) {
  auto zip = open_zip_entries(archive_path,
                              {.too_many = "The modpack archive holds too many entries"});
  if (!zip) return std::unexpected(zip.error());
  if (folders.empty() || zip->count == 0) return {};
  std::uint64_t left = budget;
  for (const auto& folder : folders) {
    for (std::uint64_t i = 0; i < zip->count; ++i) {
      if (zip->nul_names.contains(i)) continue;
      auto done = unpack_entry(zip->archive.get(), i, folder, game_dir, keep_user_files, left);
      if (!done) return done;
    }
  }
  return {};
}

}  // namespace cv::packs
