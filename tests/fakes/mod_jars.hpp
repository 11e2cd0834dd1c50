#pragma once
// Mod jars for tests, made at test time: the loaders' metadata files, jars
// inside jars, and damaged entries.
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/zip_maker.hpp"

namespace cv::test {

struct ModJar {
  std::string file;  // its name in the "mods" folder
  std::vector<ZipEntry> entries;
};

// Writes each jar into the folder, making it first.
void write_mod_jars(const std::filesystem::path& mods_dir, const std::vector<ModJar>& jars);

// A jar holding only a fabric.mod.json: {"id", "name", "version"} and the extra members.
ModJar fabric_jar(std::string file, std::string id, std::string name, std::string version,
                  const nlohmann::json& extra = nlohmann::json::object());

// A jar holding only META-INF/mods.toml (or neoforge.mods.toml) with one mod.
ModJar forge_jar(std::string file, std::string id, std::string name, bool neoforge = false);



// Changes the recorded CRC-32 of the named entry in its local and central
// headers, so that the entry opens but reading it to the end fails.
void break_entry_crc(const std::filesystem::path& archive, const std::string& entry);

}  // namespace cv::test
