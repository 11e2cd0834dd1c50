/*
 * Gives each skin test its own data folder and turns files, folders and pack lists into plain
 * values that can be compared. SkinsTest builds its TempEnv member before the constructor body
 * calls reset_paths_for_tests, so paths looked up afterwards belong to the new folder. Tests write
 * under skins() and read the outcome back with the helpers.
 */
#pragma once
// A fresh data folder for each case, and small helpers to read and write the
// skin folders and to make pictures and zips.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fakes/skin_pictures.hpp"
#include "app/dispatch.hpp"
#include "base/paths.hpp"
#include "skins/library.hpp"
#include "support/temp_env.hpp"

namespace cv::test {

inline std::string read_bytes(const std::filesystem::path& path) {
  // A file that can't be opened reads as an empty string, the same as an empty file.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline ByteBody body_of(const std::string& bytes) { return ByteBody(bytes.begin(), bytes.end()); }

inline std::string skin_png(std::uint8_t seed = 0) { return png_picture(64, 64, seed); }

// Pack name -> skin ids, in answer order.
inline std::vector<std::pair<std::string, std::vector<std::string>>> shape(
    const std::vector<skins::SkinPack>& packs) {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  for (const auto& pack : packs) {
    std::vector<std::string> ids;
    for (const auto& skin : pack.skins) ids.push_back(skin.id);
    out.emplace_back(pack.name, ids);
  }
  return out;
}

// A missing folder gives an empty list. Names are sorted because a directory's own order is
// unspecified.
inline std::vector<std::string> files_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; ++it)
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class SkinsTest : public ::testing::Test {
 protected:
  SkinsTest() { reset_paths_for_tests(); }
  std::filesystem::path skins() const { return env.data() / "CorvaneLauncher" / "skins"; }
  TempEnv env;
};

}  // namespace cv::test
