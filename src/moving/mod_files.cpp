/*
 * Lists the jars in a game's "mods" folder by hash, then gives those the ledger does not know an
 * entry from the catalogue. The first request turns hashes into versions, the second turns their
 * project ids into titles and icons, and the ledger is written last.
 */
#include "moving/mod_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <map>
#include <optional>
#include <set>

#include "base/digest.hpp"
#include "base/text.hpp"
#include "mods/answer_fields.hpp"
#include "mods/catalogue.hpp"

namespace cv::moving {
namespace {

namespace fs = std::filesystem;

// Read in pieces, so a large jar never sits in memory whole.
std::optional<std::string> file_sha1(const fs::path& path) {
  // O_NONBLOCK keeps the open from hanging should the path have become a pipe since the
  // regular-file test; regular files read the same with it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  Sha1 sha1;
  std::array<std::uint8_t, 1 << 16> buffer;
  for (;;) {
    auto n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    sha1.update(Bytes(buffer.data(), static_cast<std::size_t>(n)));
  }
  ::close(fd);
  return digest_hex(sha1.finish());
}

// The answer is an object keyed by hash; a hash without an entry, or with one that is not an
// object, gives null.
const json* version_for(const json& answer, const std::string& sha1) {
  const json* version = mods::field(answer, sha1);
  return version && version->is_object() ? version : nullptr;
}

}  // namespace

std::vector<ModFile> scan_mod_files(const fs::path& game_dir) {
  std::vector<ModFile> files;
  std::error_code ec;
  // A missing folder sets ec at once and yields an empty list; an error midway ends the walk with
  // the files found so far.
  for (fs::directory_iterator it(game_dir / "mods", ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code status_ec;
    if (!fs::is_regular_file(it->path(), status_ec)) continue;
    std::string name = utf8_lossy(it->path().filename().native());
    if (!ascii_lower(installed::ledger_key(name)).ends_with(".jar")) continue;
    // Hashing opens the path itself, since the name may have lost bytes in the conversion to
    // UTF-8.
    auto sha1 = file_sha1(it->path());
    if (sha1) files.push_back({std::move(name), std::move(*sha1)});
  }
  return files;
}

Result<bool> identify_mods(const std::vector<ModFile>& files, installed::ContentLedger& ledger) {
  std::vector<const ModFile*> unknown;
  for (const auto& file : files)
    if (!ledger.contains(installed::ledger_key(file.file))) unknown.push_back(&file);
  if (unknown.empty()) return false;
  json hashes = json::array();
  for (const ModFile* file : unknown) hashes.push_back(file->sha1);
  auto versions = mods::modrinth_post(mods::modrinth_address("/version_files"),
                                      {{"hashes", std::move(hashes)}, {"algorithm", "sha1"}});
  if (!versions) return std::unexpected(versions.error());
  // A set, so two jars of one project ask for it once.
  std::set<std::string> ids;
  for (const ModFile* file : unknown)
    if (const json* version = version_for(*versions, file->sha1)) {
      std::string project = mods::text_or_empty(*version, "project_id");
      if (!project.empty()) ids.insert(std::move(project));
    }
  if (ids.empty()) return false;
  auto projects = mods::modrinth_get(mods::modrinth_address("/projects"),
                                     {{"ids", json(ids).dump()}});
  if (!projects) return std::unexpected(projects.error());
  std::map<std::string, std::pair<std::string, std::string>> table;  // id -> title, icon
  if (projects->is_array())
    for (const auto& project : *projects)
      table[mods::text_or_empty(project, "id")] = {mods::text_or_empty(project, "title"), mods::text_or_empty(project, "icon_url")};
  bool added = false;
  for (const ModFile* file : unknown) {
    const json* version = version_for(*versions, file->sha1);
    if (!version) continue;
    auto found = table.find(mods::text_or_empty(*version, "project_id"));
    // A project without an id is stored under the empty key, and a version without a project id
    // looks up that same key; the test for empty keeps the two from being paired.
    if (found == table.end() || found->first.empty()) continue;
    ledger[installed::ledger_key(file->file)] = {"modrinth", found->first, found->second.first,
                                                 found->second.second,
                                                 mods::text_or_empty(*version, "version_number")};
    added = true;
  }
  return added;
}

}  // namespace cv::moving
