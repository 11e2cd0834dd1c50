/*
 * Turns a modpack archive into a new instance, from a CurseForge project, a Modrinth project or a
 * ".mrpack" on disk. The catalogue routes pick a version and fetch its archive into the cache;
 * every route then reads the archive's index into PackContents, which install_contents uses to
 * make and fill the instance. finish_install has to come last, after any link to the catalogue is
 * written, because it declares the instance ready. The pending busy mark is passed by reference so
 * that install_contents can let it go at the right moment, and one counter shared by all installs
 * keeps the marks' ids apart.
 */
#include "packs/install.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "content/kinds.hpp"
#include "base/clock.hpp"
#include "base/digest.hpp"
#include "base/os_error.hpp"
#include "base/paths.hpp"
#include "base/path_checks.hpp"
#include "base/events.hpp"
#include "base/unicode.hpp"
#include "base/zip.hpp"
#include "mc/instance.hpp"
#include "mc/instance_lifecycle.hpp"
#include "catalogue/answer_fields.hpp"
#include "catalogue/client.hpp"
#include "mods/curseforge_files.hpp"
#include "mods/version_choice.hpp"
#include "net/download.hpp"
#include "packs/pack_files.hpp"
#include "packs/pack_origin.hpp"
#include "play/client_mod.hpp"

namespace cv::packs {
namespace {

namespace fs = std::filesystem;

// A failed install's instance goes, and the page hears that its job stopped.
void remove_instance_folder(std::string_view id) {
  // A folder that cannot be found or removed is passed over: the callers already have a failure to
  // report, and the page must hear of the stop either way.
  if (auto folder = instance_dir(id)) {
    std::error_code ec;
    fs::remove_all(*folder, ec);
  }
  emit_progress(id, kStageStopped, 0, 0);
}

// Makes the instance, marked as being made, and puts the pack's files in; a
// failed file step takes the instance away again. Answers it with its busy
// mark, held until "Ready". The install's pending mark goes once the
// instance holds its own: the archive is never without one.
Result<mc::MarkedInstance> install_contents(std::string_view title, const PackContents& contents,
                                            const fs::path& archive,
                                            std::optional<mc::BusyGuard>& pending) {
  // Checked before the instance is made, so there is nothing to take away again.
  if (contents.minecraft_version.empty())
    return fail("This modpack doesn't say which Minecraft version it's for.");
  // Trimming only decides whose name is used: a title of three spaces gives way to the pack's
  // name, while " My pack " is handed on with its spaces.
  std::string_view name = trim_white_space(title).empty() ? std::string_view(contents.name)
                                                           : title;
  auto made = play::new_ready_instance(name, contents.minecraft_version, contents.loader,
                                       contents.loader_version, "Installing " + std::string(name));
  if (!made) return std::unexpected(made.error());
  // Empty when install_mrpack_file was called without a mark. On the failures above it stays with
  // the caller, as no instance holds a mark yet.
  if (pending) pending->release();
  const std::string& id = made->instance.id;
  // Set before the first pack file goes in, so a launcher killed during the downloads leaves a
  // folder the next start can recognise.
  if (auto marked = mc::mark_being_made(id); !marked) {
    remove_instance_folder(id);
    return std::unexpected(marked.error());
  }
  auto installed = install_pack_files(id, archive, contents, false, {}, made->instance.name);
  if (!installed) {
    remove_instance_folder(id);
    return std::unexpected(installed.error());
  }
  // The busy mark travels inside made, so the instance stays busy while the caller links it and
  // calls finish_install.
  return made;
}

// The install's last step: the mark goes, then "Ready". A mark that cannot
// go would remove the instance at the next start, so it is taken away now.
// Failure: the system's text.
Result<> finish_install(const mc::Instance& instance) {
  if (auto cleared = mc::clear_being_made(instance.id); !cleared) {
    remove_instance_folder(instance.id);
    return cleared;
  }
  // Sent only once the mark is gone, so the page is never told that an instance is ready which the
  // next start would remove.
  emit_progress(instance.id, kStageReady, 0, 0);
  return {};
}

// The catalogue's version of this exact file, linked when it names a valid project.
void link_by_hash(const mc::Instance& instance, const fs::path& path, const PackContents& contents) {
  // Linking is an extra: an unreadable file, a failed request or an unknown hash just leaves the
  // instance unlinked, and the install still succeeds.
  auto sha1 = file_sha1(path);
  if (!sha1) return;
  auto known = catalogue::modrinth_get(catalogue::modrinth_address("/version_file/" + *sha1),
                                  {{"algorithm", "sha1"}});
  if (!known) return;
  std::string project = catalogue::text_or_empty(*known, "project_id");
  // The project id comes from the catalogue's answer and is written into the instance, so it
  // passes the same check as one the page sends.
  if (project.empty() || !content::check_project_id(project)) return;
  write_pack_origin(instance.id, project, catalogue::text_or_empty(*known, "id"),
                    catalogue::text_or_empty(*known, "version_number"), contents);
}

// What a catalogue install is called before its index is read: the title the
// page shows, else the project as asked for.
std::string pack_name(std::string_view title, std::string_view project) {
  return std::string(trim_white_space(title).empty() ? project : title);
}

// The pending marks' ids: names refuse a ":", so no instance has one.
constexpr std::string_view kPendingInstall = "pack:";
// Raised before use, so the first id is "pack:1". No number comes back while the launcher runs, so
// two installs of the same pack get separate marks; atomic because installs may overlap.
std::atomic<std::uint64_t> pending_installs{0};

// No game version or loader is known before the manifest is read: the
// project's newest release, whatever it is for. Never linked.
Result<PackInstallResult> install_curseforge_modpack(std::string_view project,
                                                     std::string_view title) {
  // Asked for first: without a key the install ends before it has marked a job or sent a request.
  auto key = catalogue::curseforge_key();
  if (!key) return std::unexpected(key.error());
  const std::string pack = pack_name(title, project);
  auto marked = mark_pack_install("Installing " + pack);
  if (!marked) return std::unexpected(marked.error());
  std::optional<mc::BusyGuard> pending(std::move(*marked));
  auto choice = mods::pick_curseforge_file(*key, project, "modpack", "", "", std::nullopt);
  if (!choice) return std::unexpected(choice.error());
  auto archive =
      fetch_pack_archive({choice->url, choice->file_name, choice->sha1, choice->size, pack});
  if (!archive) return std::unexpected(archive.error());
  // A CurseForge archive keeps its file list under kManifestEntry, not kIndexEntry, and in another
  // form, so read_mrpack_contents cannot be used here.
  auto text = read_zip_text(*archive, kManifestEntry);
  if (!text) return std::unexpected(text.error());
  auto manifest = parse_json(*text);
  if (!manifest) return std::unexpected(manifest.error());
  auto contents = read_curseforge_manifest(*manifest, *key);
  if (!contents) return std::unexpected(contents.error());
  auto made = install_contents(title, *contents, *archive, pending);
  if (!made) return std::unexpected(made.error());
  // No origin is written on this route, so the last step follows the files directly.
  if (auto finished = finish_install(made->instance); !finished)
    return std::unexpected(finished.error());
  return PackInstallResult{std::move(made->instance), contents->skipped};
}

// A name claim_cache_file gives: "<prefix>-<digits>.mrpack" or
// "<prefix>-<digits>-<digits>.mrpack".
bool is_claimed_name(std::string_view name, std::string_view prefix) {
  constexpr std::string_view kSuffix = ".mrpack";
  // The length is checked first because the subtraction below is unsigned and would wrap for a
  // name shorter than its two fixed parts.
  if (name.size() < prefix.size() + kSuffix.size() || !name.starts_with(prefix) ||
      !name.ends_with(kSuffix))
    return false;
  std::string_view middle =
      name.substr(prefix.size(), name.size() - prefix.size() - kSuffix.size());
  auto digits = [](std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
  };
  // "import-1700000000-2.mrpack" leaves "-1700000000-2", then the digits "1700000000" and "2".
  // "important.mrpack" leaves "ant" without a dash and is refused, so an archive cached under such
  // a name stays.
  if (!middle.starts_with('-')) return false;
  middle.remove_prefix(1);
  auto dash = middle.find('-');
  // Without a dash the first part is the whole text. With one, all that follows it must be digits,
  // so "1-2-3" fails on "2-3".
  return digits(middle.substr(0, dash)) &&
         (dash == std::string_view::npos || digits(middle.substr(dash + 1)));
}

}  // namespace

ordered_json pack_install_result_to_json(const PackInstallResult& result) {
  ordered_json out = ordered_json::object();
  out["instance"] = mc::instance_to_json(result.instance);
  out["skipped"] = write_value(result.skipped);
  return out;
}

fs::path modpack_cache_dir() { return data_dir() / "cache" / "modpacks"; }

void remove_claimed_cache_files() {
  std::error_code ec;
  // A cache folder that does not exist yet sets ec, and the loop is skipped. Entries use an error
  // code of their own, so one that cannot be removed does not end the sweep.
  for (fs::directory_iterator it(modpack_cache_dir(), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().native();
    std::error_code entry_ec;
    if ((is_claimed_name(name, kImportPrefix) || is_claimed_name(name, kSharePrefix)) &&
        it->symlink_status(entry_ec).type() == fs::file_type::regular)
      fs::remove(it->path(), entry_ec);
  }
}

Result<NewFile> claim_cache_file(std::string_view prefix) {
  fs::path folder = modpack_cache_dir();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(os_error_text(ec));
  // Taken once, so every name tried shares the same second: "import-1700000000.mrpack", then
  // "import-1700000000-2.mrpack". is_claimed_name must keep accepting whatever form is built here.
  std::string stem = std::string(prefix) + "-" + std::to_string(unix_seconds());
  return claim_new_file([&](std::uint64_t n) {
    return folder / (stem + (n == 1 ? "" : "-" + std::to_string(n)) + ".mrpack");
  });
}

Result<> fill_claimed_file(NewFile& file, std::string_view bytes) {
  Result<> done = write_all(file.fd.fd(), bytes);
  // The close comes first in the condition, so it happens after a failed write too; its own error
  // counts only when the write succeeded.
  if (!file.fd.close() && done) done = fail(os_error_text(errno));
  if (!done) ::unlink(file.path.c_str());
  return done;
}

bool cached_copy_fits(const fs::path& path, std::optional<std::uint64_t> size,
                      const std::optional<std::string>& sha1) {
  std::error_code ec;
  // Looked at without following links, so a link in the cache never counts as a copy, whatever it
  // points to.
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) return false;
  auto length = fs::file_size(path, ec);
  // A known size must match exactly: 999 bytes of 1000 do not fit. This comes before the hash, so
  // a partial copy is turned down without being read through.
  if (ec || (size ? length != *size : length == 0)) return false;
  // A file that cannot be hashed gives a failure, which equals no SHA-1, so the copy does not fit
  // and is fetched again.
  return !sha1 || file_sha1(path) == *sha1;
}

Result<mc::BusyGuard> mark_pack_install(std::string_view job) {
  return mc::mark_busy(std::string(kPendingInstall) + std::to_string(++pending_installs), job);
}

Result<fs::path> fetch_pack_archive(const ArchiveSource& source) {
  // The name comes from the catalogue and becomes part of a path, so it is checked before it is
  // joined to the cache folder.
  auto name = check_file_name(source.file_name);
  if (!name) return std::unexpected(name.error());
  fs::path cached = modpack_cache_dir() / *name;
  if (cached_copy_fits(cached, source.size, source.sha1)) return cached;
  auto fetched = net::download_file({source.url, cached, source.sha1, source.size});
  // With a pack name the failure is worded for that pack; without one the download's own text goes
  // out as it is.
  if (!fetched && !source.pack.empty())
    return fail(pack_download_failure(source.pack, fetched.error().message));
  if (!fetched) return std::unexpected(fetched.error());
  return cached;
}

Result<PackContents> read_mrpack_contents(const fs::path& archive) {
  auto text = read_zip_text(archive, kIndexEntry);
  if (!text) return std::unexpected(text.error());
  auto index = parse_json(*text);
  if (!index) return std::unexpected(index.error());
  return read_pack_files(*index);
}

Result<PackInstallResult> install_catalogue_modpack(std::string_view source,
                                                    std::string_view project,
                                                    std::string_view title) {
  auto id = content::check_project_id(project);
  if (!id) return std::unexpected(id.error());
  // CurseForge gets the checked id, while the Modrinth route below goes on with project as given,
  // since that text is what the instance is linked to.
  if (source == "curseforge") return install_curseforge_modpack(*id, title);
  const std::string pack = pack_name(title, project);
  auto marked = mark_pack_install("Installing " + pack);
  if (!marked) return std::unexpected(marked.error());
  std::optional<mc::BusyGuard> pending(std::move(*marked));
  auto choice = mods::pick_modrinth_version(project, "modpack", "", "", std::nullopt);
  if (!choice) return std::unexpected(choice.error());
  auto archive =
      fetch_pack_archive({choice->url, choice->file_name, choice->sha1, choice->size, pack});
  if (!archive) return std::unexpected(archive.error());
  auto contents = read_mrpack_contents(*archive);
  if (!contents) return std::unexpected(contents.error());
  auto made = install_contents(title, *contents, *archive, pending);
  if (!made) return std::unexpected(made.error());
  // Without a version id there is nothing to link to, and the instance stays unlinked. This comes
  // before finish_install so that the link is in place when the page hears "Ready".
  if (!choice->id.empty())
    write_pack_origin(made->instance.id, project, choice->id, choice->version_number, *contents);
  if (auto finished = finish_install(made->instance); !finished)
    return std::unexpected(finished.error());
  return PackInstallResult{std::move(made->instance), contents->skipped};
}

Result<PackInstallResult> install_mrpack_file(std::string_view title, const fs::path& path,
                                              std::optional<mc::BusyGuard> pending) {
  // The same steps as read_mrpack_contents, done here so that a file without a readable index gets
  // a sentence of its own instead of the zip reader's text.
  auto text = read_zip_text(path, kIndexEntry);
  if (!text) return fail("That isn't a modpack file (.mrpack).");
  auto index = parse_json(*text);
  if (!index) return std::unexpected(index.error());
  auto contents = read_pack_files(*index);
  if (!contents) return std::unexpected(contents.error());
  auto made = install_contents(title, *contents, path, pending);
  if (!made) return std::unexpected(made.error());
  // Needs the archive still on disk to hash it, so a caller may delete its file only after this
  // function returns.
  link_by_hash(made->instance, path, *contents);
  if (auto finished = finish_install(made->instance); !finished)
    return std::unexpected(finished.error());
  return PackInstallResult{std::move(made->instance), {}};
}

}  // namespace cv::packs
