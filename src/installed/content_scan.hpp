#pragma once
// The content files of a game directory with the SHA-1 and size of each, the
// catalogue's versions of those hashes, and the identification of files
// without a ledger entry by them. The scan runs on the blocking pool
// (hash_content_files awaits it) and reads each file in pieces;
// identify_content blocks its task for at most two catalogue requests and
// changes only the ledger it is given; identify_instance_content takes the
// ledger's lock only to save what it added.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/kinds.hpp"
#include "installed/ledger.hpp"
#include "catalogue/client.hpp"
#include "base/json_records.hpp"
#include "base/result.hpp"

namespace cv::installed {

struct ContentFile {
  std::string file;  // as listed, ".disabled" kept; invalid UTF-8 replaced
  std::string sha1;  // 40 lower-case hex digits
  std::string kind;  // "mod", "resourcepack" or "shader"
  std::uint64_t size = 0;  // the bytes hashed
  FileStamp stamp;         // taken before the hash: a change since shows
};

// Which file names of a kind's folder a scan takes. The content rule serves
// where content is meant; a feature with a rule of its own passes that.
using NameRule = std::function<bool(std::string_view kind, std::string_view name)>;

// Mods, then resource packs, then shader packs, each in listing order. Only
// files (or links to files) whose name passes takes for their kind (by
// default content::is_content_file); a missing folder or an unreadable file
// gives nothing. Never fails.
std::vector<ContentFile> scan_content_files(const std::filesystem::path& game_dir,
                                            const NameRule& takes = content::is_content_file);

// The scan on the blocking pool. Failure: the job's own end ("The content scan
// stopped: {}").
Result<std::vector<ContentFile>> hash_content_files(
    const std::filesystem::path& game_dir, const NameRule& takes = content::is_content_file);

// POST "/version_files" of these SHA-1s, in order, repeats kept: the answer
// maps each hash the catalogue knows to its version. No request for none (an
// empty object). Failures: modrinth_post's; with AnswerStatus::any a refusal's
// JSON body is the answer (it knows none of the files, so nothing matches).
Result<json> versions_by_hash(const std::vector<std::string>& sha1s,
                              catalogue::AnswerStatus status = catalogue::AnswerStatus::ok_only);

// Gives each file without an entry that the catalogue knows by its hash an
// entry with source "modrinth" (project, title, icon, version); answers
// whether any was added. A failure leaves the ledger as it was.
// Failures: modrinth_post's, the HTTP client's text for the projects request.
Result<bool> identify_content(const std::vector<ContentFile>& files, ContentLedger& ledger);

// The name a scanned file goes by now: its own while it is still as the
// scan found it, the other name of the switch when it was switched on or off
// since (a rename keeps the stamp), nothing when it was removed or changed.
std::optional<std::string> name_now(const std::filesystem::path& game_dir, std::string_view kind,
                                    const std::string& file, const FileStamp& stamp);

struct InstanceContent {
  std::filesystem::path game_dir;
  std::vector<ContentFile> files;
  ContentLedger ledger;  // as loaded, with the entries identified
};

// The instance's files that pass takes, hashed (hash_content_files) and
// identified (identify_content); what was identified is saved under the
// ledger's lock over a fresh read, so entries an install wrote meanwhile
// stay, and only for files still as they were hashed (name_now), switched on
// or off meanwhile or not. A failed identification only leaves files without
// an entry.
// Failures: game_dir's, hash_content_files', the ledger save's.
Result<InstanceContent> identify_instance_content(
    std::string_view instance, const NameRule& takes = content::is_content_file);

}  // namespace cv::installed

CV_RECORD(cv::installed::ContentFile, file, sha1, kind, size)
