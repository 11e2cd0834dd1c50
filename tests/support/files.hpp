#pragma once
// Reading, writing and listing files in a test's own folders.
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace cv::test {

// The whole file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// A file of tests/fixtures (name relative to it) as text; empty when missing.
std::string fixture_text(const std::string& name);

// A JSON file of tests/fixtures, parsed; throws when missing or malformed.
nlohmann::json fixture(const std::string& name);

// Replaces the file, making its folders first.
void write_file(const std::filesystem::path& path, const std::string& text);

// Every file and folder below root as relative paths, folders ending in "/";
// empty when root is absent.
std::set<std::string> tree(const std::filesystem::path& root);

// Sets the last-write time of what path leads to (links followed), in seconds
// since 1970 (negative for before).
void set_modified(const std::filesystem::path& path, std::int64_t seconds);

// The entry names of a zip archive in archive order; none when it does not open.
std::vector<std::string> zip_names(const std::filesystem::path& archive);

// A file of that length that takes next to no disk: its bytes are a hole.
void write_sparse_file(const std::filesystem::path& path, std::uint64_t length);

// The bytes this process has handed to write calls so far (/proc/self/io
// "wchar"), whatever thread made them: what a call wrote is the difference
// around it.
std::uint64_t bytes_written_by_process();

// A chain of folders below under whose full path is longer than the system
// takes (PATH_MAX), so listing its deepest folder fails even for root.
void make_unlistable_folder(const std::filesystem::path& under);

// Removes root with everything below it, however deep (rm -rf works by
// folder handles where std::filesystem passes whole paths).
void remove_deep_tree(const std::filesystem::path& root);

}  // namespace cv::test
