/*
 * Looks up a served path in the built-in asset table, decompresses its bytes, and works out the
 * hashes of the page's two scripts. find_asset normalises the path, finds the entry and unpacks a
 * fresh copy on each call; script_hashes goes through it and hands the text to script_source_hash.
 * The only state kept is that hash list.
 */
#include "shell/assets.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include <brotli/decode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include "asset_table.hpp"

namespace cv {

namespace {

using asset_table::Entry;

const Entry* find_entry(std::string_view path) {
  const Entry* begin = asset_table::kEntries;
  const Entry* end = begin + asset_table::kCount;
  // Works only while the table is sorted by path in byte order. lower_bound gives the first path
  // not less than the wanted one, so equality is still checked.
  const Entry* at = std::lower_bound(
      begin, end, path, [](const Entry& e, std::string_view p) { return std::string_view(e.path) < p; });
  return at != end && at->path == path ? at : nullptr;
}

std::optional<std::string> unpack(const Entry& entry) {
  std::string out(entry.size, '\0');
  // Goes in as the room in out and comes back as the bytes written; a count short of entry.size is
  // a failure too.
  std::size_t size = entry.size;
  auto status = BrotliDecoderDecompress(
      entry.packed_size, asset_table::kBlob + entry.offset, &size,
      reinterpret_cast<std::uint8_t*>(out.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS || size != entry.size) return std::nullopt;
  return out;
}

}  // namespace

std::optional<Asset> find_asset(std::string_view path) {
  path = path.substr(0, path.find('?'));
  if (path.empty() || path == "/") path = "/index.html";
  const Entry* entry = find_entry(path);
  if (!entry) return std::nullopt;
  auto bytes = unpack(*entry);
  if (!bytes) return std::nullopt;
  return Asset{entry->path, entry->content_type, std::move(*bytes)};
}

std::vector<std::string> asset_paths() {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < asset_table::kCount; ++i) out.emplace_back(asset_table::kEntries[i].path);
  return out;
}

std::string script_source_hash(std::string_view text) {
  // Only the CR of a CR LF pair is dropped; a lone CR stays and is hashed.
  std::string lf;
  lf.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf += text[i];
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(lf.data()), lf.size(), digest.data());
  // 32 digest bytes make 4 * 11 = 44 characters, plus one for the NUL that EVP_EncodeBlock writes;
  // n leaves it out.
  std::array<unsigned char, 4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1> b64{};
  int n = EVP_EncodeBlock(b64.data(), digest.data(), static_cast<int>(digest.size()));
  return "'sha256-" + std::string(reinterpret_cast<const char*>(b64.data()), n) + "'";
}

const std::vector<std::string>& script_hashes() {
  // A script missing from the table still gets the hash of an empty text, so
  // the policy keeps its shape; the table test catches the missing file.
  static const std::vector<std::string> hashes = [] {
    std::vector<std::string> out;
    for (std::string_view path : {"/app.js", "/preview3d.js"}) {
      auto asset = find_asset(path);
      out.push_back(script_source_hash(asset ? asset->bytes : std::string()));
    }
    return out;
  }();
  return hashes;
}

}  // namespace cv
