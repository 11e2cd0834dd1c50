#pragma once
// The content files of a game directory with the SHA-1 of each, and the
// identification of files without a ledger entry by those hashes. The scan
// runs on the blocking pool (hash_content_files awaits it) and reads each
// file in pieces; identify_content blocks its task for at most two catalogue
// requests and changes only the ledger it is given. No locks.
#include <filesystem>
#include <string>
#include <vector>

#include "installed/ledger.hpp"
#include "base/json_records.hpp"
#include "base/result.hpp"

namespace cv::installed {

struct ContentFile {
  std::string file;  // as listed, ".disabled" kept; invalid UTF-8 replaced
  std::string sha1;  // 40 lower-case hex digits
  std::string kind;  // "mod", "resourcepack" or "shader"
};

// Mods, then resource packs, then shader packs, each in listing order. Only
// files (or links to files) whose ledger key ends in ".jar" (mods) or ".zip"
// (packs), in ASCII any case; a missing folder or an unreadable file gives
// nothing. Never fails.
std::vector<ContentFile> scan_content_files(const std::filesystem::path& game_dir);

// The scan on the blocking pool. Failure: the job's own end ("The content scan
// stopped: {}").
Result<std::vector<ContentFile>> hash_content_files(const std::filesystem::path& game_dir);

// Gives each file without an entry that the catalogue knows by its hash an
// entry with source "modrinth" (project, title, icon, version); answers
// whether any was added. A failure leaves the ledger as it was.
// Failures: modrinth_post's, the HTTP client's text for the projects request.
Result<bool> identify_content(const std::vector<ContentFile>& files, ContentLedger& ledger);

}  // namespace cv::installed

CV_RECORD(cv::installed::ContentFile, file, sha1, kind)
