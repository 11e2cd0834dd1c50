/*
 * Writes the uploaded bytes to a claimed cache file, installs from it and deletes it, all under
 * one busy mark taken before the first write.
 */
#include "packs/commands.hpp"

#include <unistd.h>

#include "packs/install.hpp"

namespace cv::packs {

Result<ordered_json> import_mrpack(PackUpload upload) {
  // The bytes go into the cache, which a clean must leave alone meanwhile.
  auto pending = mark_pack_install(kJobImportedPack);
  if (!pending) return std::unexpected(pending.error());
  auto claimed = claim_cache_file(kImportPrefix);
  if (!claimed) return std::unexpected(claimed.error());
  std::string_view bytes(reinterpret_cast<const char*>(upload.archive.data()),
                         upload.archive.size());
  auto written = fill_claimed_file(*claimed, bytes);
  // No unlink here: fill_claimed_file has removed the file already.
  if (!written) return std::unexpected(written.error());
  // The empty title leaves the name to the pack. The file is unlinked before the result is looked
  // at, so a failed install removes it too.
  auto installed = install_mrpack_file("", claimed->path, std::move(*pending));
  ::unlink(claimed->path.c_str());
  if (!installed) return std::unexpected(installed.error());
  return pack_install_result_to_json(*installed);
}

}  // namespace cv::packs
