#include "packs/overrides.hpp"

#include <zip.h>


#include "base/os_error.hpp"
#include "base/path_checks.hpp"
#include "packs/own_files.hpp"

namespace cv::packs {
namespace {

namespace fs = std::filesystem;

constexpr char kTooMuch[] = "The modpack's overrides unpack to more than 16 GiB";
constexpr ZipEntryTexts kEntryTexts{
    .too_large = "An entry of the modpack archive is too large",
    .damaged = "The modpack archive is damaged: an entry doesn't unpack to the size it states. "
               "Get the pack again.",
    .bomb = "The modpack archive was refused: it would unpack to more than 100 times its size."};

bool is_separator(char c) { return c == '/' || c == '\\'; }

// One entry to unpack and where it lands.
struct Unpacked {
  zip_uint64_t index = 0;
  fs::path target;
  bool folder = false;
  bool players_own = false;  // kept when there by the time it is reached
};

// The entries of folder to unpack, in archive order, their stated sizes
// added to total.
Result<> plan_folder(const ZipEntries& zip, std::string_view folder, const fs::path& game_dir,
                     bool keep_user_files, ZipSizes& total, std::vector<Unpacked>& plan) {
  for (std::uint64_t i = 0; i < zip.count; ++i) {
    if (zip.nul_names.contains(i)) continue;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip.archive.get(), i, 0, &st) != 0)
      return fail(zip_strerror(zip.archive.get()));
    std::string_view name = st.name ? st.name : "";
    std::string rest = override_target(name, folder);
    if (rest.empty()) continue;
    bool is_folder = is_separator(name.back());
    if (!is_folder)
      if (auto weighed = add_zip_entry_sizes(zip.archive.get(), i, kEntryTexts, total); !weighed)
        return weighed;
    bool players_own = keep_user_files && (rest == "options.txt" || rest == "servers.dat");
    plan.push_back({i, game_path(game_dir, rest), is_folder, players_own});
  }
  return {};
}

}  // namespace

std::string override_target(std::string_view name, std::string_view folder) {
  if (!contained_entry_path(name)) return {};
  std::size_t sep = 0;
  while (sep < name.size() && !is_separator(name[sep])) ++sep;
  if (name.substr(0, sep) != folder || sep + 1 >= name.size()) return {};
  std::string_view rest = name.substr(sep + 1);
  if (!check_relative_path(rest)) return {};
  // A name of ours from a stranger's archive, in any part of the path, would
  // pass for ours: a note the start acts on, a download it sweeps away.
  if (names_launcher_file(rest)) return {};
  return std::string(rest);
}

Result<> unpack_overrides(const fs::path& archive_path, const std::vector<std::string>& folders,
                          const fs::path& game_dir, bool keep_user_files,
                          std::uint64_t budget) {
  auto zip = open_zip_entries(archive_path,
                              {.too_many = "The modpack archive holds too many entries"});
  if (!zip) return std::unexpected(zip.error());
  // Weighed whole before a byte is written: a refused pack changes nothing.
  ZipSizes total;
  std::vector<Unpacked> plan;
  for (const auto& folder : folders) {
    auto planned = plan_folder(*zip, folder, game_dir, keep_user_files, total, plan);
    if (!planned) return planned;
  }
  if (total.unpacked > budget) return fail(kTooMuch);
  for (const auto& entry : plan) {
    std::error_code ec;
    if (entry.players_own && fs::exists(entry.target, ec)) continue;
    if (entry.folder) {
      fs::create_directories(entry.target, ec);
      if (ec) return fail(os_error_text(ec));
      continue;
    }
    // Each entry stops at its stated size, so the budget weighed holds.
    auto copied = copy_zip_entry(zip->archive.get(), entry.index, entry.target, kEntryTexts);
    if (!copied) return copied;
  }
  return {};
}

}  // namespace cv::packs
