#pragma once
// Small JSON state files: pretty JSON written to a unique temporary file beside
// the target and renamed over it, so a reader never sees half a file; a
// missing, unreadable or malformed file reads as absent.
//
// Blocking. write_json_file takes no lock; a read-modify-write of one file
// holds that file's lock (lock_state_file) for the whole change.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "main/json_records.hpp"

namespace cv {

// owner_only: the file (its temporary file included) is created 0600, for
// files that hold a token or key.
enum class FileAccess { normal, owner_only };

// Failure: the file system's description (os_error_text).
Result<> write_json_file(const std::filesystem::path& path, const ordered_json& value,
                         FileAccess access = FileAccess::normal);

// The whole file's bytes; nothing when missing, unreadable or not a regular file.
std::optional<std::string> read_state_bytes(const std::filesystem::path& path);

// The whole file parsed strictly; nothing when missing, unreadable or malformed.
std::optional<json> read_json_file(const std::filesystem::path& path);

// The file as a record: nothing also when a known field has the wrong type.
template <class T>
std::optional<T> read_json_file_as(const std::filesystem::path& path) {
  auto value = read_json_file(path);
  if (!value) return std::nullopt;
  auto record = read_value<T>(*value);
  if (!record) return std::nullopt;
  return std::move(*record);
}

// A process-wide lock per file path (by its absolute, normal form).
std::unique_lock<std::mutex> lock_state_file(const std::filesystem::path& path);

}  // namespace cv
