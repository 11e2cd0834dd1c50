/*
 * Keeps skins as PNG files in pack folders and answers every command that succeeds with a fresh
 * listing of the disk, so no state in memory has to be kept in step. Names from the caller go
 * through skin_file_name before they become a folder or a new file, and bytes must pass
 * is_skin_png on the way in and again when listed. Adding runs check, folder, write and listing in
 * that order; a failed write takes back a folder made for it.
 */
#include "skins/library.hpp"
#include "skins/commands.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/digest.hpp"
#include "base/os_error.hpp"
#include "base/paths.hpp"
#include "base/regular_file.hpp"
#include "base/state_files.hpp"
#include "base/path_checks.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "platform/trash.hpp"
#include "skins/files.hpp"

namespace cv::skins {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kMySkins = "My skins";
constexpr std::size_t kMaxNameBytes = 48;

// Needs four bytes from at on, so callers check the size first. The step through unsigned char
// stops a byte such as 0x80 from being sign-extended over the others. 00 00 00 40 gives 64.
std::uint32_t big_endian_at(std::string_view bytes, std::size_t at) {
  auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

bool is_plain_folder(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::directory;
}

// Repeated endings go too: "a.png.png" becomes "a". The match is case-sensitive, so "a.PNG" stays
// whole.
std::string display_name(std::string name) {
  while (name.ends_with(".png")) name.resize(name.size() - 4);
  return name;
}

std::vector<SkinEntry> pack_skins(const fs::path& folder) {
  std::vector<SkinEntry> skins;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    auto bytes = read_regular_file(it->path(), kMaxSkinBytes, FinalLink::refuse);
    if (!bytes || !is_skin_png(*bytes)) continue;
    std::string id = utf8_lossy(it->path().filename().native());
    std::string name = display_name(id);
    skins.push_back({std::move(id), std::move(name), "", png_data_url(*bytes)});
  }
  std::vector<std::string> keys;
  // Positions are sorted rather than entries, so keys are built once and keep matching skins by
  // index. Names "b", "A" give keys "b", "a" and the order 1, 0.
  std::vector<std::size_t> order(skins.size());
  for (std::size_t i = 0; i < skins.size(); ++i) {
    keys.push_back(lower_text(skins[i].name));
    order[i] = i;
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<SkinEntry> sorted;
  for (auto i : order) sorted.push_back(std::move(skins[i]));
  return sorted;
}

fs::path pack_folder(std::string_view pack) { return skins_dir() / skin_file_name(pack); }

}  // namespace

bool is_skin_png(std::string_view bytes) {
  // The size test comes first because the header reads below reach byte 23.
  if (bytes.size() < 25 || bytes.size() > kMaxSkinBytes || !bytes.starts_with("\x89PNG"))
    return false;
  std::uint32_t height = big_endian_at(bytes, 20);
  return big_endian_at(bytes, 16) == 64 && (height == 64 || height == 32);
}

std::string skin_file_name(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    // In UTF-8 "é" is C3 A9: C3 becomes "_" and A9 is skipped here. What remains is ASCII, so the
    // cut to kMaxNameBytes can't split a character.
    if ((c & 0xC0) == 0x80) continue;  // the rest of a character already replaced
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '-' || c == ' ';
    out.push_back(keep ? static_cast<char>(c) : '_');
  }
  auto first = out.find_first_not_of(' ');
  if (first == std::string::npos) return "Skin";
  out = out.substr(first, out.find_last_not_of(' ') - first + 1);
  if (out.size() > kMaxNameBytes) out.resize(kMaxNameBytes);
  return out;
}

std::string png_data_url(std::string_view bytes) {
  return "data:image/png;base64," + encode_base64(as_bytes(bytes));
}

bool skin_pack_order(std::string_view a, std::string_view b) {
  // Testing b first makes two equal "My skins" answer false, as a sort's comparison must.
  if (b == kMySkins) return false;
  if (a == kMySkins) return true;
  return lower_text(a) < lower_text(b);
}

std::vector<SkinPack> list_skin_packs() {
  std::vector<SkinPack> packs;
  std::error_code ec;
  for (fs::directory_iterator it(skins_dir(), ec), end; !ec && it != end; it.increment(ec)) {
    if (!is_plain_folder(it->path())) continue;
    packs.push_back({utf8_lossy(it->path().filename().native()), pack_skins(it->path())});
  }
  std::stable_sort(packs.begin(), packs.end(), [](const SkinPack& a, const SkinPack& b) {
    return skin_pack_order(a.name, b.name);
  });
  return packs;
}

Result<PackFolder> make_pack_folder(std::string_view pack) {
  PackFolder folder{pack_folder(pack)};
  std::error_code ec;
  fs::create_directories(skins_dir(), ec);
  // For a folder that already exists this answers false without an error, so drop_made_pack later
  // leaves that folder alone.
  if (!ec) folder.made = fs::create_directory(folder.path, ec);
  if (ec) return fail(os_error_text(ec));
  return folder;
}

void drop_made_pack(const PackFolder& folder, const std::vector<fs::path>& written) {
  if (!folder.made) return;
  for (const auto& file : written) ::unlink(file.c_str());
  // Only when empty: what another command put there meanwhile stays.
  ::rmdir(folder.path.c_str());
}

Result<std::vector<SkinPack>> add_skin(const ByteBody& png, std::string_view pack,
                                       std::string_view name) {
  std::string_view bytes(reinterpret_cast<const char*>(png.data()), png.size());
  if (!is_skin_png(bytes)) return fail("That isn't a 64 by 64 Minecraft skin.");
  auto folder = make_pack_folder(pack);
  if (!folder) return std::unexpected(folder.error());
  std::string base = skin_file_name(name);
  std::error_code ec;
  // Storing "Alex" beside a different "Alex.png" tries "Alex 2.png" next. The loop ends at a free
  // name, at a file with the same bytes or at a failed write.
  for (std::uint64_t n = 1;; ++n) {
    fs::path file =
        folder->path / (n == 1 ? base + ".png" : base + " " + std::to_string(n) + ".png");
    // The link itself is looked at, so even a dangling one counts as a taken name.
    if (!fs::exists(fs::symlink_status(file, ec))) {
      auto written = write_file_atomically(file, bytes);
      if (!written) {
        drop_made_pack(*folder, {});
        return std::unexpected(written.error());
      }
      break;
    }
    auto held = read_regular_file(file, bytes.size(), FinalLink::refuse);
    if (held && *held == bytes) break;  // already in the library
  }
  return list_skin_packs();
}

Result<std::vector<SkinPack>> skin_packs() { return list_skin_packs(); }

Result<std::vector<SkinPack>> add_to_library(LibrarySkin upload) {
  return add_skin(upload.png, upload.pack, upload.name);
}

Result<std::vector<SkinPack>> delete_skin_pack(std::string pack) {
  fs::path folder = pack_folder(pack);
  // A pack that is missing is no failure: nothing moves and the listing is answered.
  if (is_plain_folder(folder)) {
    auto moved = platform::move_to_recycle_bin(folder);
    if (!moved) return std::unexpected(moved.error());
  }
  return list_skin_packs();
}

Result<std::vector<SkinPack>> delete_library_skin(std::string pack, std::string id) {
  fs::path folder = pack_folder(pack);
  // Unlike pack, id joins the path as given, so it must pass this check before the unlink.
  auto checked = check_file_name(id);
  if (!checked) return std::unexpected(checked.error());
  // Deleted for good, not trashed; a file already gone or a folder is no failure.
  ::unlink((folder / id).c_str());
  std::error_code ec;
  // Taking out the last file removes the pack too; anything else left inside keeps it.
  if (is_plain_folder(folder) && fs::is_empty(folder, ec) && !ec) ::rmdir(folder.c_str());
  return list_skin_packs();
}

}  // namespace cv::skins
