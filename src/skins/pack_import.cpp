#include "skins/pack_import.hpp"
#include "skins/commands.hpp"

#include <unistd.h>
#include <zip.h>

#include <memory>

#include "base/state_files.hpp"
#include "base/zip.hpp"
#include "skins/files.hpp"

namespace cv::skins {
namespace fs = std::filesystem;
namespace {

struct EntryCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

// The part after the last "/"; a backslash is no separator here.
std::string_view file_part(std::string_view name) {
  auto slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

bool has_png_suffix(std::string_view part) {
  if (part.size() < 4) return false;
  std::string tail(part.substr(part.size() - 4));
  for (auto& c : tail)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return tail == ".png";
}

// The entry's bytes, or nothing when it is encrypted, packed with a method
// other than stored or deflate, larger than a skin can be, damaged or fails
// its CRC-32. budget is what may still be unpacked in this import.
std::optional<std::string> read_candidate(zip_t* archive, zip_uint64_t index,
                                          const zip_stat_t& st, std::uint64_t& budget) {
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
    return std::nullopt;
  if (!(st.valid & ZIP_STAT_COMP_METHOD) ||
      (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE))
    return std::nullopt;
  if ((st.valid & ZIP_STAT_SIZE) && st.size > kMaxSkinBytes) return std::nullopt;
  Entry entry(zip_fopen_index(archive, index, 0));
  if (!entry) return std::nullopt;
  std::string out;
  char buffer[16 * 1024];
  for (;;) {
    zip_int64_t n = zip_fread(entry.get(), buffer, sizeof buffer);
    if (n < 0) return std::nullopt;  // damaged data or a CRC-32 mismatch
    if (n == 0) return out;
    auto got = static_cast<std::uint64_t>(n);
    // A declared size can lie; what arrives is what counts.
    if (got > budget || out.size() + got > kMaxSkinBytes) {
      budget = got > budget ? 0 : budget - got;
      return std::nullopt;
    }
    budget -= got;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

Result<std::vector<SkinPack>> import_skin_zip(const ByteBody& zip, std::string_view pack_name) {
  ZipArchive archive = open_zip_bytes(
      std::string_view(reinterpret_cast<const char*>(zip.data()), zip.size()), true);
  if (!archive) return fail("That isn't a .zip file.");
  zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
  if (entries < 0) return fail("That isn't a .zip file.");
  if (static_cast<std::uint64_t>(entries) > kMaxPackEntries)
    return fail("That .zip file holds too many files for a skin pack.");

  auto folder = make_pack_folder(pack_name);
  if (!folder) return std::unexpected(folder.error());

  std::vector<fs::path> written;
  std::uint64_t budget = kMaxPackUnpackedBytes;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(entries) && budget > 0; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive.get(), i, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) continue;
    std::string_view part = file_part(st.name);
    if (part.empty() || !has_png_suffix(part)) continue;
    auto bytes = read_candidate(archive.get(), i, st, budget);
    if (!bytes || !is_skin_png(*bytes)) continue;
    fs::path file = folder->path / (skin_file_name(part.substr(0, part.size() - 4)) + ".png");
    auto saved = write_file_atomically(file, *bytes);
    if (!saved) {
      drop_made_pack(*folder, written);
      return std::unexpected(saved.error());
    }
    written.push_back(std::move(file));
  }
  if (!written.empty()) return list_skin_packs();
  ::rmdir(folder->path.c_str());  // only when empty: a pack that held files stays
  return fail("No Minecraft skins (64 by 64 PNGs) in that file.");
}

Result<std::vector<SkinPack>> import_skin_pack(SkinPackUpload upload) {
  return import_skin_zip(upload.zip, upload.name);
}

}  // namespace cv::skins
