/*
 * Builds a ".mrpack" from an instance. The game directory is scanned and split into files the
 * index can list by address and files that travel as overrides; the overrides, the optional
 * configuration and last the index then go into a zip under a temporary name, which is renamed
 * once it is whole. Each step hands its failure on, and a failure after the claim unlinks the
 * temporary file. That name carries the process id, which lets remove_unfinished_exports tell an
 * abandoned file from one still being written.
 */
#include "packs/export.hpp"
#include "packs/commands.hpp"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <set>

#include "base/os_error.hpp"
#include "base/paths.hpp"
#include "base/path_checks.hpp"
#include "base/regular_file.hpp"
#include "base/state_files.hpp"
#include "platform/opener.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "base/zip_writer.hpp"
#include "mc/instance_store.hpp"
#include "packs/pack_contents.hpp"
#include "packs/instance_index.hpp"
#include "packs/own_files.hpp"

namespace cv::packs {
namespace {

namespace fs = std::filesystem;

// zlib's own default.
constexpr int kDeflateLevel = 6;

// A regular file (links followed) streamed in as name; one that cannot be
// opened or is no regular file is left out.
Result<> add_file_if_readable(archive* writer, const fs::path& path, std::string_view name) {
  // Leaving a file out counts as success: one deleted between the scan and this read costs the
  // pack that file, not the whole export.
  auto file = open_regular_file(path);
  if (!file) return {};
  return add_zip_file_from(writer, file->fd(), name, file->size());
}

// Recognised files whose address our own import would refuse go in as
// overrides instead.
json installable_entries(const json& entries, std::set<std::string>& listed) {
  json kept = json::array();
  for (const auto& entry : entries) {
    // The entry is const, so a lookup adds nothing and the key has to be there: sort_share_files
    // must give each entry a "path" and at least one address under "downloads". The first address
    // alone decides.
    const json& url = entry["downloads"][0];
    if (!url.is_string() || !allowed_pack_download(url.get<std::string>())) continue;
    // Noted for kept entries alone: a path missing from listed is what makes collect carry the
    // file as an override.
    listed.insert(entry["path"].get<std::string>());
    kept.push_back(entry);
  }
  return kept;
}

// Names for a temporary file of this process in folder.
NameAt temporary_names(const fs::path& folder) {
  return [folder](std::uint64_t n) {
    // n starts at 1 and the name counts from 0, so process 4242 first tries
    // ".export-4242-0.mrpack.part". export_writer parses this form; change both together.
    return folder / (".export-" + std::to_string(::getpid()) + "-" + std::to_string(n - 1) +
                     ".mrpack.part");
  };
}

// The process id in a name temporary_names gives; -1 for any other name.
long export_writer(std::string_view name) {
  constexpr std::string_view kStart = ".export-", kEnd = ".mrpack.part";
  if (!name.starts_with(kStart) || !name.ends_with(kEnd) ||
      name.size() < kStart.size() + kEnd.size())
    return -1;
  // ".export-4242-0.mrpack.part" leaves "4242-0": the dash is at 4, n is "0" and the process id
  // 4242.
  std::string_view middle = name.substr(kStart.size(), name.size() - kStart.size() - kEnd.size());
  auto dash = middle.find('-');
  std::string_view n = dash == std::string_view::npos ? "" : middle.substr(dash + 1);
  // A missing dash gives an empty n and ends here, so dash is a real position when it is used as
  // an offset below.
  if (n.empty() || n.find_first_not_of("0123456789") != std::string_view::npos) return -1;
  long pid = -1;
  auto [end, error] = std::from_chars(middle.data(), middle.data() + dash, pid);
  // The number must reach right up to the dash: "42x-0" stops at the "x" and is refused, as are
  // "0-1" and an id too large for a long.
  if (error != std::errc() || end != middle.data() + dash || pid <= 0) return -1;
  return pid;
}

// "stem.mrpack", else "stem (2).mrpack", "stem (3).mrpack"...
NameAt pack_names(const fs::path& folder, const std::string& stem) {
  return [folder, stem](std::uint64_t n) {
    return folder / (stem + (n == 1 ? "" : " (" + std::to_string(n) + ")") + ".mrpack");
  };
}

// index is the finished manifest; overrides holds the scanned files whose path it does not list,
// so no file is both listed and packed.
struct Collected {
  json index;
  std::vector<ShareFile> overrides;
};

Result<Collected> collect(const mc::Instance& instance, const fs::path& game) {
  auto files = collect_share_files(game);
  if (!files) return std::unexpected(files.error());
  auto known = known_versions(*files);
  if (!known) return std::unexpected(known.error());
  std::set<std::string> listed;
  // installable_entries fills listed, so it must run before the loop below. With three files, two
  // of them recognised and one of those at a refused address, the index gets one entry and the
  // overrides two files.
  json entries = installable_entries(sort_share_files(*files, *known).entries, listed);
  Collected out{share_manifest(instance, std::move(entries)), {}};
  for (auto& file : *files)
    if (!listed.contains(file.path)) out.overrides.push_back(std::move(file));
  return out;
}

// Writes the whole archive to fd, which stays the caller's: export_mrpack still syncs and closes
// it afterwards.
Result<> write_pack(int fd, const fs::path& game, const Collected& collected, bool with_config) {
  auto writer = open_zip_writer(fd, kDeflateLevel);
  if (!writer) return std::unexpected(writer.error());
  archive* zip = writer->get();
  for (const auto& file : collected.overrides) {
    auto added = add_file_if_readable(zip, game_path(game, file.path), "overrides/" + file.path);
    if (!added) return added;
  }
  if (with_config) {
    // A missing "config" folder adds nothing and is no failure. The loop below goes on only while
    // added holds, so the first failure is the one returned.
    auto added = add_folder_to_pack(zip, game, game / "config", "overrides/");
    for (const char* name : {"options.txt", "servers.dat"})
      if (added) added = add_file_if_readable(zip, game / name, std::string("overrides/") + name);
    if (!added) return added;
  }
  // The index is turned into text first because its zip entry is opened with the exact size.
  std::string index = collected.index.dump(2);
  auto done = write_mrpack_index(zip, index.size());
  if (done) done = write_zip_data(zip, index.data(), index.size());
  if (done) done = finish_zip_entry(zip);
  // A zip's directory of entries is written at the close, so a full disk may show only here; the
  // result has to count.
  if (done) done = close_zip_writer(zip);
  return done;
}

}  // namespace

std::string pack_file_stem(std::string_view pack_name) {
  std::string out;
  each_code_point(pack_name, [&](std::size_t start, std::size_t end, std::int32_t c) {
    bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == ' ' || c == '-';
    // One "_" for each code point, not each byte: "Höhle: 2" becomes "H_hle_ 2".
    out += kept ? pack_name.substr(start, end - start) : std::string_view("_");
  });
  return std::string(trim_white_space(out));
}

// Calls itself for subfolders with base unchanged, so names keep their full path: for base "game",
// "game/config/a/b.toml" with the prefix "overrides/" becomes "overrides/config/a/b.toml".
Result<> add_folder_to_pack(archive* writer, const fs::path& base, const fs::path& folder,
                            std::string_view prefix) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    if (is_launcher_file(path.filename().native())) continue;
    auto own = fs::symlink_status(path, ec);
    // ec also ends the loop, so it is cleared before going on; otherwise one entry that vanished
    // would drop the rest of the folder.
    if (ec) {
      ec.clear();
      continue;
    }
    // A link to a folder may lead back into the tree: never followed.
    if (fs::is_symlink(own) && fs::is_directory(fs::status(path, ec))) continue;
    // A link whose target is gone makes the status call above set ec, which would end the loop
    // too.
    ec.clear();
    if (fs::is_directory(own)) {
      auto added = add_folder_to_pack(writer, base, path, prefix);
      if (!added) return added;
      continue;
    }
    std::string name = std::string(prefix) + utf8_lossy(path.lexically_relative(base).native());
    for (char& c : name)
      if (c == '\\') c = '/';
    auto added = add_file_if_readable(writer, path, name);
    if (!added) return added;
  }
  return {};
}

void remove_unfinished_exports() {
  std::error_code ec;
  for (fs::directory_iterator it(downloads_dir(), ec), end; !ec && it != end;
       it.increment(ec)) {
    // Downloads is the player's own folder, so a file goes only when its name parses in full and
    // its process is gone.
    long writer = export_writer(it->path().filename().native());
    // This process's own are exports still being written.
    if (writer < 0 || writer == ::getpid() || !process_gone(writer)) continue;
    std::error_code entry_ec;
    // The type is read without following links: a folder or link under such a name stays.
    if (it->symlink_status(entry_ec).type() == fs::file_type::regular)
      ::unlink(it->path().c_str());
  }
}

Result<std::string> export_mrpack(std::string_view instance_id, bool with_config) {
  auto instance = mc::load_instance(instance_id);
  if (!instance) return std::unexpected(instance.error());
  auto game = mc::game_dir(instance_id);
  if (!game) return std::unexpected(game.error());
  auto collected = collect(*instance, *game);
  if (!collected) return std::unexpected(collected.error());

  fs::path folder = downloads_dir();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(os_error_text(ec));
  remove_unfinished_exports();
  auto claimed = claim_new_file(temporary_names(folder));
  if (!claimed) return std::unexpected(claimed.error());
  const fs::path& temporary = claimed->path;
  int fd = claimed->fd.fd();
  auto written = write_pack(fd, *game, *collected, with_config);
  // Synced and closed before the rename, so the final name never stands for data still on its way
  // to disk. Both run after a failed write as well, but keep the first failure's text.
  if (::fsync(fd) != 0 && written) written = fail(os_error_text(errno));
  if (!claimed->fd.close() && written) written = fail(os_error_text(errno));
  Result<fs::path> target = std::unexpected(Failure{});
  if (written)
    target = move_to_free_name(
        temporary, pack_names(folder, pack_file_stem(collected->index["name"].get<std::string>())));
  // When written holds, the move is what failed; otherwise target is just its starting value and
  // written has the reason.
  if (!written || !target) {
    ::unlink(temporary.c_str());
    return std::unexpected(written ? target.error() : written.error());
  }
  platform::reveal_in_explorer(*target);
  return target->string();
}

}  // namespace cv::packs
