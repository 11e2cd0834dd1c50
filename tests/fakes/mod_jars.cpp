/*
 * Builds small mod jars from metadata text and writes them through the zip helpers, or damages one
 * that is already on disk. The jar builders only fill in a ModJar in memory; write_mod_jars puts
 * it in a folder. break_entry_crc works on a finished archive, so it has to run after the jar is
 * written.
 */
#include "fakes/mod_jars.hpp"

#include <zip.h>

#include <fstream>
#include <stdexcept>

#include "support/files.hpp"

namespace cv::test {

namespace fs = std::filesystem;

namespace {

// Gives the byte order that zip headers use: 0x12345678 becomes the bytes 78 56 34 12.
std::string little_endian(std::uint32_t value) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

}  // namespace

void write_mod_jars(const fs::path& mods_dir, const std::vector<ModJar>& jars) {
  fs::create_directories(mods_dir);
  for (const auto& jar : jars) write_zip(mods_dir / jar.file, jar.entries);
}

ModJar fabric_jar(std::string file, std::string id, std::string name, std::string version,
                  const nlohmann::json& extra) {
  nlohmann::json doc = {{"schemaVersion", 1}, {"id", id}, {"name", name}, {"version", version}};
  // Merged last, so a member of extra replaces the standard one of the same name.
  doc.update(extra);
  return {std::move(file), {{"fabric.mod.json", doc.dump(2)}}};
}

ModJar forge_jar(std::string file, std::string id, std::string name, bool neoforge) {
  std::string toml = "modLoader=\"javafml\"\nloaderVersion=\"[47,)\"\n\n[[mods]]\nmodId=\"" + id +
                     "\"\nversion=\"${file.jarVersion}\"\ndisplayName=\"" + name + "\"\n";
  return {std::move(file),
          {{neoforge ? "META-INF/neoforge.mods.toml" : "META-INF/mods.toml", toml}}};
}

void break_entry_crc(const fs::path& archive, const std::string& entry) {
  std::uint32_t crc = 0;
  {
    int error = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
    zip_stat_t st;
    // The valid flag is checked because zip_stat can succeed without knowing the CRC.
    bool found = zip && zip_stat(zip, entry.c_str(), 0, &st) == 0 && (st.valid & ZIP_STAT_CRC);
    if (zip) zip_discard(zip);
    if (!found) throw std::runtime_error("break_entry_crc: no entry " + entry);
    crc = st.crc;
  }
  // XOR with a nonzero constant makes the new value differ from the old one whatever the CRC is.
  std::string from = little_endian(crc), to = little_endian(crc ^ 0xA5A5A5A5u);
  std::string bytes = read_file(archive);
  // Matches by value, which reaches both headers without parsing the archive. The replacement is
  // four bytes long too, so the offsets stored in the archive still hold.
  for (auto at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 4))
    bytes.replace(at, 4, to);
  std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace cv::test
