#pragma once
// Reading, writing and listing files in a test's own folders.
#include <filesystem>
#include <set>
#include <string>

namespace cv::test {

// The whole file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Replaces the file, making its folders first.
void write_file(const std::filesystem::path& path, const std::string& text);

// Every file and folder below root as relative paths, folders ending in "/";
// empty when root is absent.
std::set<std::string> tree(const std::filesystem::path& root);

}  // namespace cv::test
