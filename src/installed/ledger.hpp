#pragma once
// An instance's "content.json": where each content file came from, keyed by
// the file's name less every trailing ".disabled" (so switching a file on or
// off keeps its entry). The three content folders share one ledger.
//
// Also the one step each content job finishes a file in (content_step):
// the file's moves in the content folders and its ledger change, one job at
// a time per instance, so jobs that share an instance finish in some order.
//
// Blocking file work on the calling thread. content_step (and
// change_content_ledger, one load, change and save through it) holds the
// file's state-file lock (lock_state_file) for its whole length; it is never
// held across a download, a world backup or a catalogue request. Every writer
// goes through it, so two writers of one instance never drop each other's
// entries. Neither makes the instance's folder.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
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

// A content file as a job found it: the same file (links followed), size
// and last-write time. A job's finish compares it with the file as it is
// then, to see that no other job moved, switched or replaced it meanwhile.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;

  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// Nothing when path is no regular file (after links) or cannot be looked at.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

// What a step's finish works with: the ledger as it was when the step began,
// to change and save.
struct ContentStep {
  std::filesystem::path file;  // "content.json"
  ContentLedger ledger;
};

// Writes step.ledger as it now is; never makes the instance's folder.
// Failures: "That instance no longer exists." when the folder is gone, else
// the file system's text.
Result<> save_step_ledger(const ContentStep& step);

// Runs finish under the ledger's lock with the ledger loaded: its checks of
// the files it started from, its moves in the content folders and its ledger
// saves (save_step_ledger, once or more) make one step no other job's step
// runs beside. finish must not download, back up worlds, ask the catalogue or
// start a step of its own. Failures: instance_dir's refusal, finish's.
Result<> content_step(std::string_view instance_id,
                      const std::function<Result<>(ContentStep&)>& finish);

// Content files an update or an install took away under their name (a new
// version went in under another), so a later job that still names the old
// file (the page listed it before) can say so. Kept in memory for each
// content folder, every one until its name is placed again; written and read
// inside a step (their own lock besides). forget_update drops the notes of
// both names the file's entry goes by, switched on and off, when a file takes
// one of them again or goes another way.
void note_update(const std::filesystem::path& old_file);
bool was_updated(const std::filesystem::path& file);
void forget_update(const std::filesystem::path& file);

// A step that only changes the ledger: change alters it and the ledger is
// saved when change answers true. Failures: instance_dir's refusal,
// save_step_ledger's.
Result<> change_content_ledger(std::string_view instance_id,
                               const std::function<bool(ContentLedger&)>& change);

}  // namespace cv::installed

CV_RECORD(cv::installed::Entry, source, project, title, icon, version)
