#pragma once
// Installing a modpack as a new instance, from the catalogue or from a
// ".mrpack" file on disk: the pack's Minecraft version and loader make the
// instance, its files are downloaded into the new game directory ("progress"
// under the new id) and its override folders copied over them; a pack the
// catalogue knows is linked through "pack.json". Blocks the calling task
// (catalogue requests, downloads); no locks of its own.
//
// Archives fetched from the catalogue stay in data_dir/cache/modpacks under
// the catalogue's file name, reused only while they match the file's SHA-1.
//
// From its creation until the install has ended the new instance's folder
// holds the mark mc::kBeingMade: a launcher killed in between leaves it, and
// the next start removes the half-made instance.
//
// Before the instance exists an install holds a busy mark of its own
// (mark_pack_install), from its first request (a share code's fetch, the
// catalogue's version choice) until the new instance holds its mark: the page
// names the job from the start, and a clean of the cache, which refuses while
// any job is getting ready, never takes the archive being fetched or written.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mc/instance.hpp"
#include "mc/preparation.hpp"
#include "base/result.hpp"
#include "base/state_files.hpp"
#include "packs/pack_contents.hpp"

namespace cv::packs {

// The answer of every modpack install.
struct PackInstallResult {
  mc::Instance instance;
  std::vector<std::string> skipped;
};
// {"instance", "skipped"}, in this order.
ordered_json pack_install_result_to_json(const PackInstallResult& result);

// data_dir/cache/modpacks.
std::filesystem::path modpack_cache_dir();

// What claim_cache_file is given by the ".mrpack" import and the share import.
inline constexpr std::string_view kImportPrefix = "import";
inline constexpr std::string_view kSharePrefix = "share";

// Removes from the modpack cache the files claimed with kImportPrefix or
// kSharePrefix. Call at start, before any command runs: then no install is
// reading them.
void remove_claimed_cache_files();

// A new file of the cache (claim_new_file), open for writing:
// "<prefix>-<seconds>.mrpack", or "<prefix>-<seconds>-<n>.mrpack" when a
// file started in the same second holds that name. The folder is made first.
// Failure: the system's text.
Result<NewFile> claim_cache_file(std::string_view prefix);

// Writes bytes to a claimed file and closes it; a failed write removes it.
// Failure: the system's text.
Result<> fill_claimed_file(NewFile& file, std::string_view bytes);

// A regular file (no folder, no link) stands at path with the given size (or,
// without one, is not empty) and, when a SHA-1 is given, that SHA-1.
bool cached_copy_fits(const std::filesystem::path& path, std::optional<std::uint64_t> size,
                      const std::optional<std::string>& sha1);

// The mark of a pack install whose instance is not made yet, named job, under
// an id no instance can have (names refuse a ":"), one per install.
Result<mc::BusyGuard> mark_pack_install(std::string_view job);

// The jobs of a share code's install while its code is fetched, and of a
// ".mrpack" file's while its bytes are written and read.
inline constexpr std::string_view kJobSharedInstance = "Setting up the shared instance";
inline constexpr std::string_view kJobImportedPack = "Installing a modpack";

// A catalogue file fetched into the cache (or the cached copy when it fits).
// Failures: "Refused the file name {}.", download_file's (pack_download_failure's
// when pack names the pack).
struct ArchiveSource {
  std::string url;
  std::string file_name;
  std::optional<std::string> sha1;
  std::optional<std::uint64_t> size;
  std::string pack;
};
Result<std::filesystem::path> fetch_pack_archive(const ArchiveSource& source);

// The archive's index read into contents.
// Failures: read_zip_text's, the JSON reader's text, read_pack_files's.
Result<PackContents> read_mrpack_contents(const std::filesystem::path& archive);

// source "curseforge" means CurseForge, any other text Modrinth; project is
// linked exactly as given.
// Failures: "That project id isn't valid.", kCurseForgeUnavailable without a
// key, the version choice's, "Refused the file name {}.",
// pack_download_failure's for the archive or a file, the index's, "This
// modpack doesn't say which Minecraft version it's for.", new_instance's,
// install_pack_files's or the system's text for the mark (the new instance
// removed).
Result<PackInstallResult> install_catalogue_modpack(std::string_view source,
                                                    std::string_view project,
                                                    std::string_view title);

// title: the instance's name when it holds more than white space, else the
// pack's. The file is left where it is. Linked when the catalogue knows the
// file's SHA-1. pending: the caller's mark_pack_install, taken before it
// wrote the file, let go once the new instance holds its own mark.
// Failures: "That isn't a modpack file (.mrpack).", the JSON reader's text,
// read_pack_files's, "This modpack doesn't say which Minecraft version it's
// for.", new_instance's, pack_download_failure's for a file,
// install_pack_files's or the system's text for the mark (the new instance
// removed).
Result<PackInstallResult> install_mrpack_file(std::string_view title,
                                              const std::filesystem::path& path,
                                              std::optional<mc::BusyGuard> pending = std::nullopt);

}  // namespace cv::packs
