/*
 * Finds out which catalogue project each content file of an instance belongs to and records it in
 * the ledger. identify_instance_content runs the whole path: the files are hashed on the blocking
 * pool, their SHA-1s are looked up as versions, and the versions' projects supply titles and
 * icons. The lookups fill a working copy of the ledger. The stored ledger is changed only
 * afterwards, once each file has been checked again, because files and entries may change during
 * the requests.
 */
#include "installed/content_scan.hpp"

#include <exception>
#include <map>
#include <set>

#include "content/kinds.hpp"
#include "base/digest.hpp"
#include "base/runtime.hpp"
#include "base/text.hpp"
#include "mc/instance.hpp"
#include "catalogue/answer_fields.hpp"
#include "catalogue/client.hpp"
#include "net/http.hpp"
#include "net/query.hpp"

namespace fs = std::filesystem;

namespace cv::installed {
namespace {

// Gives the ids as a JSON array on one line, such as ["a","b"], for use as a query value. Invalid
// UTF-8 is replaced, since dump would otherwise throw on it.
std::string compact(const std::vector<std::string>& items) {
  return json(items).dump(-1, ' ', false, json::error_handler_t::replace);
}

struct ProjectInfo {
  std::string title;
  std::string icon;
};

// GET /projects through the client itself: its status is not looked at, and
// an answer that is no list gives no projects.
Result<std::map<std::string, ProjectInfo>> project_table(const std::vector<std::string>& ids) {
  auto answer = net::http_client().send(
      {.url = net::with_query(catalogue::modrinth_address("/projects"), {{"ids", compact(ids)}})});
  if (!answer) return fail(answer.error().text);
  auto body = parse_json_bounded(answer->body, static_cast<int>(catalogue::kMaxAnswerDepth));
  if (!body) return fail("error decoding response body");
  std::map<std::string, ProjectInfo> table;
  if (!body->is_array()) return table;
  for (const auto& item : *body) {
    if (!item.is_object()) continue;
    table[catalogue::text_or_empty(item, "id")] = {catalogue::text_or_empty(item, "title"),
                                              catalogue::text_or_empty(item, "icon_url")};
  }
  return table;
}

}  // namespace

// A file that can't be stamped or hashed is left out rather than failing the scan.
std::vector<ContentFile> scan_content_files(const fs::path& game_dir, const NameRule& takes) {
  std::vector<ContentFile> files;
  for (std::string_view kind : content::kKinds) {
    auto folder = content::content_folder(kind);
    std::error_code ec;
    fs::directory_iterator it(game_dir / *folder, ec), end;
    // A folder that can't be opened adds nothing, and an error partway ends only that folder's
    // listing: the files found so far stay and the next kind is still scanned.
    for (; !ec && it != end; it.increment(ec)) {
      // Through the path, so a link counts as what it points at.
      auto stamp = file_stamp(it->path());
      if (!stamp) continue;
      std::string name = utf8_lossy(it->path().filename().string());
      if (!takes(kind, name)) continue;
      // Hashed after the stamp is taken, so that a file replaced in between carries the older
      // stamp and name_now does not take it for the one recorded. The name rule comes before this,
      // sparing unwanted files a full read.
      auto hashed = hash_file(it->path());
      if (!hashed) continue;
      files.push_back(
          {std::move(name), std::move(hashed->sha1), std::string(kind), hashed->size, *stamp});
    }
  }
  return files;
}

// The task gets its own copies of the folder and the rule. An exception from the scan comes back
// as a failure instead of reaching the caller.
Result<std::vector<ContentFile>> hash_content_files(const fs::path& game_dir,
                                                    const NameRule& takes) {
  try {
    return run_blocking([game_dir, takes] { return scan_content_files(game_dir, takes); });
  } catch (const std::exception& e) {
    return fail("The content scan stopped: " + std::string(e.what()));
  } catch (...) {
    return fail("The content scan stopped.");
  }
}

// The answer is read as an object keyed by SHA-1. No hashes give an empty object without a
// request.
Result<json> versions_by_hash(const std::vector<std::string>& sha1s, catalogue::AnswerStatus status) {
  if (sha1s.empty()) return json::object();
  return catalogue::modrinth_post(catalogue::modrinth_address("/version_files"),
                             {{"hashes", sha1s}, {"algorithm", "sha1"}}, status);
}

// Answers whether the ledger gained an entry. Existing entries are left alone, and a failed
// request leaves the ledger unchanged, since both requests come before the first write. A file
// whose hash or project isn't found simply gets no entry.
Result<bool> identify_content(const std::vector<ContentFile>& files, ContentLedger& ledger) {
  std::vector<const ContentFile*> unknown;
  for (const auto& file : files)
    if (!ledger.contains(ledger_key(file.file))) unknown.push_back(&file);
  if (unknown.empty()) return false;

  std::vector<std::string> hashes;
  for (const ContentFile* file : unknown) hashes.push_back(file->sha1);
  auto versions = versions_by_hash(hashes);
  if (!versions) return std::unexpected(versions.error());

  auto version_of = [&](const ContentFile& file) -> const json* {
    const json* version = catalogue::field(*versions, file.sha1);
    return version && version->is_object() ? version : nullptr;
  };
  std::vector<std::string> ids;
  // Several files can share a project: files of projects A, B and A ask for A and B only, in the
  // order first met.
  std::set<std::string> seen;
  for (const ContentFile* file : unknown) {
    const json* version = version_of(*file);
    auto project = version ? catalogue::text_field(*version, "project_id") : std::nullopt;
    if (project && !project->empty() && seen.insert(*project).second) ids.push_back(*project);
  }
  if (ids.empty()) return false;

  auto projects = project_table(ids);
  if (!projects) return std::unexpected(projects.error());
  bool added = false;
  for (const ContentFile* file : unknown) {
    const json* version = version_of(*file);
    if (!version) continue;
    auto project = projects->find(catalogue::text_or_empty(*version, "project_id"));
    // An empty id is refused too, because project_table may hold an item that came without one
    // under the empty key.
    if (project == projects->end() || project->first.empty()) continue;
    ledger[ledger_key(file->file)] = {.source = "modrinth",
                                      .project = project->first,
                                      .title = project->second.title,
                                      .icon = project->second.icon,
                                      .version = catalogue::text_or_empty(*version, "version_number")};
    added = true;
  }
  return added;
}

// Looks for the scanned file under its own name, then under its switched one, and answers the name
// whose stamp still matches. If "x.jar" was switched off since the scan, the answer is
// "x.jar.disabled"; a different file under either name doesn't count.
std::optional<std::string> name_now(const fs::path& game_dir, std::string_view kind,
                                    const std::string& file, const FileStamp& stamp) {
  auto folder = content::content_folder(kind);
  if (!folder) return std::nullopt;
  for (std::string name : {file, content::toggled_name(file)})
    if (file_stamp(game_dir / *folder / name) == stamp) return name;
  return std::nullopt;
}

Result<InstanceContent> identify_instance_content(std::string_view instance,
                                                  const NameRule& takes) {
  auto game = mc::game_dir(instance);
  if (!game) return std::unexpected(game.error());
  auto files = hash_content_files(*game, takes);
  if (!files) return std::unexpected(files.error());

  // Kept unchanged beside the working copy, to tell entries found by this run from those that were
  // already there.
  const ContentLedger before = load_content_ledger(instance);
  InstanceContent content{*game, std::move(*files), before};
  auto changed = identify_content(content.files, content.ledger);
  // A failed lookup is not passed on: the caller still gets the files, with the ledger as it was
  // loaded.
  if (changed && *changed) {
    // Only for a file still as it was hashed, under either name: one removed
    // or replaced meanwhile (or an instance made again under the id) gets
    // none.
    auto saved = change_content_ledger(instance, [&](ContentLedger& fresh) {
      for (const auto& file : content.files) {
        const std::string key = ledger_key(file.file);
        auto identified = content.ledger.find(key);
        // An entry present at the start but gone now was dropped by another job and must not come
        // back; one that appeared meanwhile is newer and is kept.
        if (identified == content.ledger.end() || before.contains(key) || fresh.contains(key))
          continue;
        if (name_now(*game, file.kind, file.file, file.stamp)) fresh[key] = identified->second;
      }
      return true;
    });
    if (!saved) return std::unexpected(saved.error());
  }
  // Carries the working copy, so it can hold an entry that was not stored because its file had
  // changed by then.
  return content;
}

}  // namespace cv::installed
