#pragma once
// An instance's "content.json": where each content file came from, keyed by
// the file's name less every trailing ".disabled" (so switching a file on or
// off keeps its entry). The three content folders share one ledger.
//
// Blocking file work on the calling thread. change_content_ledger holds the
// file's state-file lock (lock_state_file) for one load, change and save;
// it is never held across a download. Every writer goes through it, so two
// writers of one instance never drop each other's entries.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/json_records.hpp"

namespace cv::installed {

// Empty text means nothing is recorded.
struct Entry {
  std::string source;   // "modrinth", "curseforge", or "corvane" for the client mod
  std::string project;  // the catalogue's project id ("client" for the client mod)
  std::string title;
  std::string icon;     // the catalogue's icon address
  std::string version;  // the catalogue's version number text

  friend bool operator==(const Entry&, const Entry&) = default;
};

using ContentLedger = std::unordered_map<std::string, Entry>;

// The name with every trailing ".disabled" removed, letter case kept.
std::string ledger_key(std::string_view file_name);

// Whether a file other than skip stands in folder under key or key plus
// ".disabled", the two names one entry goes by (a link counts; none is
// followed).
bool key_in_use(const std::filesystem::path& folder, std::string_view key,
                const std::filesystem::path& skip = {});

// Never fails: a refused id, a missing, unreadable or malformed file reads as
// an empty ledger, never a partial one. A member named twice: the later one
// stands. A field named twice within one entry makes the file malformed.
ContentLedger load_content_ledger(std::string_view instance_id);

// Replaces the whole file (members in byte order of their keys).
// Failures: instance_dir's refusal, the file system's text.
Result<> save_content_ledger(std::string_view instance_id, const ContentLedger& ledger);

// Under the file's lock: loads the ledger, lets change alter it and saves it
// when change answers true. change must not touch the ledger of the same
// instance itself. Failures: save_content_ledger's.
Result<> change_content_ledger(std::string_view instance_id,
                               const std::function<bool(ContentLedger&)>& change);

}  // namespace cv::installed

CV_RECORD(cv::installed::Entry, source, project, title, icon, version)
