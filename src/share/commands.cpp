/*
 * Turns an instance into a share code and a code back into an instance, with the online service
 * holding the manifest in between. share_create collects and sorts the instance's files and posts
 * the manifest; share_lookup only summarises a stored one. share_import fetches the record, checks
 * it, wraps the manifest in a temporary pack file and hands that to the modpack installer. That
 * order matters: the pack file is not created until the manifest has passed its check.
 */
#include "share/commands.hpp"

#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "base/os_error.hpp"
#include "base/paths.hpp"
#include "base/records.hpp"
#include "base/path_checks.hpp"
#include "base/zip_writer.hpp"
#include "mc/instance_store.hpp"
#include "online/service_request.hpp"
#include "packs/install.hpp"
#include "packs/instance_index.hpp"
#include "packs/pack_contents.hpp"
#include "share/share.hpp"

namespace cv::share {
namespace {

namespace fs = std::filesystem;

constexpr int kDeflateLevel = 6;

// The member, or null when the value is no object or lacks it; a view into
// the value, so a large answer is not copied to look inside it.
template <class Json>
const Json& member_or_null(const Json& value, const char* key) {
  // Static because a reference to it is returned. Lookups can therefore be chained: a record
  // without "manifest" gives null, and asking that null for "files" gives null again. A found
  // member is only valid while `value` lives.
  static const Json none;
  if (!value.is_object()) return none;
  auto it = value.find(key);
  return it == value.end() ? none : *it;
}

// The installer's own refusals, before anything is written: a code is a
// stranger's manifest.
Result<> check_manifest(const json& manifest) {
  auto contents = packs::read_pack_files(manifest);
  if (!contents) return std::unexpected(contents.error());
  for (const auto& file : contents->files) {
    auto safe = check_relative_path(file.path);
    if (!safe) return std::unexpected(safe.error());
  }
  return {};
}

// The entry is opened with its full size, filled, finished, and then the archive is closed, in
// that order. After a failure the remaining steps are skipped and the first error is returned. The
// descriptor is left for the caller to close.
Result<> write_pack(int fd, const std::string& index) {
  auto writer = open_zip_writer(fd, kDeflateLevel);
  if (!writer) return std::unexpected(writer.error());
  auto done = packs::write_mrpack_index(writer->get(), index.size());
  if (done) done = write_zip_data(writer->get(), index.data(), index.size());
  if (done) done = finish_zip_entry(writer->get());
  if (done) done = close_zip_writer(writer->get());
  return done;
}

}  // namespace

Result<json> share_create(std::string instance_id) {
  auto instance = mc::load_instance(instance_id);
  if (!instance) return std::unexpected(instance.error());
  auto game = mc::game_dir(instance_id);
  if (!game) return std::unexpected(game.error());
  auto files = packs::collect_share_files(*game);
  if (!files) return std::unexpected(files.error());
  auto known = packs::known_versions(*files);
  if (!known) return std::unexpected(known.error());
  auto sorted = packs::sort_share_files(*files, *known);
  // Counted before the entries are moved into the manifest on the next line.
  std::size_t shared = sorted.entries.size();
  json manifest = packs::share_manifest(*instance, std::move(sorted.entries));
  auto stored = online::service_request(
      {.method = "POST", .path = "/v1/share", .body = ordered_json{{"manifest", manifest}}});
  if (!stored) return std::unexpected(stored.error());
  return json{{"code", json(member_or_null(*stored, "code"))},
              {"expires", json(member_or_null(*stored, "expires"))},
              {"files", shared},
              {"leftOut", sorted.left_out}};
}

Result<json> share_lookup(std::string code) {
  auto record = fetch_share(code);
  if (!record) return std::unexpected(record.error());
  const json& manifest = member_or_null(*record, "manifest");
  const json& files = member_or_null(manifest, "files");
  const json& dependencies = member_or_null(manifest, "dependencies");
  // Anything but an array counts as 0 files, so an odd record still gets an answer.
  return json{{"files", files.is_array() ? files.size() : 0},
              {"from", member_or_null(*record, "from")},
              {"loader", manifest_loader(manifest)},
              {"name", member_or_null(manifest, "name")},
              {"version", member_or_null(dependencies, "minecraft")}};
}

Result<ordered_json> share_import(std::string code) {
  // Named from the start: the page shows the job while the code is fetched.
  auto pending = packs::mark_pack_install(packs::kJobSharedInstance);
  if (!pending) return std::unexpected(pending.error());
  auto record = fetch_share(code);
  if (!record) return std::unexpected(record.error());
  // Checked before the lookup below, since [] on an object that isn't const would add a null under
  // a missing key.
  if (!record->is_object() || !record->contains("manifest"))
    return fail("That code's instance is empty.");
  const json& manifest = (*record)["manifest"];
  auto checked = check_manifest(manifest);
  if (!checked) return std::unexpected(checked.error());

  auto claimed = packs::claim_cache_file(packs::kSharePrefix);
  if (!claimed) return std::unexpected(claimed.error());
  auto written = write_pack(claimed->fd.fd(), manifest.dump());
  // The close stands first in the condition so that it runs even after a failed write. Its own
  // error is reported only when the write had succeeded, so the earlier cause is kept. It also
  // comes before the installer opens the file by its path.
  if (!claimed->fd.close() && written) written = fail(os_error_text(errno));
  if (!written) {
    ::unlink(claimed->path.c_str());
    return std::unexpected(written.error());
  }
  auto installed = packs::install_mrpack_file("", claimed->path, std::move(*pending));
  ::unlink(claimed->path.c_str());
  // Looked at only after the temporary file is removed, so success and failure both leave none
  // behind.
  if (!installed) return std::unexpected(installed.error());
  return packs::pack_install_result_to_json(*installed);
}

}  // namespace cv::share
