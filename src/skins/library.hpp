#pragma once
// The local skin library: the folder "skins" in the data directory, one
// sub-folder per pack, one PNG file per skin; no index file, every call reads
// the folders afresh. Blocking file I/O on the calling thread; no locks.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/records.hpp"
#include "base/json_records.hpp"
#include "base/result.hpp"

namespace cv::skins {

struct SkinEntry {
  std::string id;       // the file's name in its pack folder, extension included
  std::string name;     // the file name without its trailing ".png"s
  std::string variant;  // "" for library skins; "classic" or "slim" for default skins
  std::string data;     // "data:image/png;base64,..."
};

struct SkinPack {
  std::string name;  // the pack folder's name
  std::vector<SkinEntry> skins;
};

}  // namespace cv::skins

CV_RECORD(cv::skins::SkinEntry, id, name, variant, data)
CV_RECORD(cv::skins::SkinPack, name, skins)

namespace cv::skins {


// A 64-wide PNG whose height is 64 or 32 (signature start, header width and
// height), no larger than kMaxSkinBytes.
bool is_skin_png(std::string_view bytes);

// Letters, digits, "-" and spaces kept, every other character one "_";
// trimmed, cut to 48 bytes; "Skin" when nothing is left.
std::string skin_file_name(std::string_view text);

// "data:image/png;base64,..." of the whole file.
std::string png_data_url(std::string_view bytes);

// "My skins" first, then by lower-cased name, byte by byte.
bool skin_pack_order(std::string_view a, std::string_view b);

// The whole library; unreadable folders and files are passed over. Symbolic
// links are neither packs nor skins. Never fails.
std::vector<SkinPack> list_skin_packs();

// A pack folder ready to be written to; made says this command made it.
struct PackFolder {
  std::filesystem::path path;
  bool made = false;
};

// skins_dir joined with skin_file_name(pack), made with its parents when
// missing. Failure: the system's text.
Result<PackFolder> make_pack_folder(std::string_view pack);

// After a failed command: the files it wrote go with the pack folder when the
// command made it, so no empty pack is left listed. A folder that was there
// before keeps what it holds.
void drop_made_pack(const PackFolder& folder, const std::vector<std::filesystem::path>& written);

// Stores the picture in its pack as "{name}.png", else "{name} 2.png" and on;
// a file that already holds the same bytes is kept and nothing is written.
Result<std::vector<SkinPack>> add_skin(const ByteBody& png, std::string_view pack,
                                       std::string_view name);

}  // namespace cv::skins
