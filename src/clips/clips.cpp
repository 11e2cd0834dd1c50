/*
 * Serves clips by id from a cache folder, downloading one when its cached copy is absent or wrong.
 * clip looks the id up in clips_table, which parses the table text on every call, so a table set
 * through set_clips_table counts from the next lookup. cached_copy and download both hold the
 * bytes to the row's size and SHA-256 through sha256_matches before handing them on. A downloaded
 * clip is saved before it is returned, and a failed save fails the call.
 */
#include "clips/clips.hpp"

#include <filesystem>

#include "base/replaceable.hpp"
#include "base/digest.hpp"
#include "base/endpoints.hpp"
#include "base/paths.hpp"
#include "base/regular_file.hpp"
#include "base/runtime.hpp"
#include "base/state_files.hpp"
#include "net/http.hpp"

namespace cv::clips {
namespace {

namespace fs = std::filesystem;

Replaceable<std::optional<std::string>>& table_slot() {
  static Replaceable<std::optional<std::string>> slot;
  return slot;
}

std::string table_text() {
  // The text in the slot wins; with none set, the built-in table is used.
  return table_slot().get().value_or(std::string(built_in_clips_table()));
}

std::optional<Clip> row_of(const json& item) {
  if (!item.is_object()) return std::nullopt;
  // All four keys must be there before read_value is asked. A row that lacks one is left out by
  // itself, and clips_table keeps the others.
  for (const char* key : {"id", "file", "size", "sha256"})
    if (!item.contains(key)) return std::nullopt;
  auto row = read_value<Clip>(item);
  return row ? std::optional<Clip>(std::move(*row)) : std::nullopt;
}

ByteBody bytes_of(const std::string& text) { return ByteBody(text.begin(), text.end()); }

// The cached copy when it still matches its row; a larger file is not read.
std::optional<std::string> cached_copy(const fs::path& target, const Clip& row) {
  auto bytes = read_regular_file(target, row.size, FinalLink::refuse);
  if (!bytes || !sha256_matches(row.size, row.sha256, *bytes)) return std::nullopt;
  return bytes;
}

Result<std::string> download(const Clip& row) {
  const std::string url = std::string(endpoints().update_site_base) + "/launcher/clips/" + row.file;
  int refused = 0;
  bool too_long = false;
  std::string body;
  auto done = net::http_client().stream(
      {.url = url},
      [&](const net::ResponseHead& head) {
        if (head.status >= 400 && head.status <= 599) {
          refused = head.status;
          return false;
        }
        too_long = head.content_length && *head.content_length > row.size;
        return !too_long;
      },
      // A server that sends more than the row's size never fills the memory.
      [&](std::string_view piece) {
        // The subtraction cannot wrap, as body only takes pieces that fit: with a size of 10 and 8
        // bytes held, a piece of 3 exceeds the 2 left and is not appended.
        too_long = piece.size() > row.size - body.size();
        if (!too_long) body.append(piece);
        return !too_long;
      });
  // The callbacks note in refused and too_long why they returned false. Both are looked at before
  // done, so the specific reason wins over the client's own error.
  if (refused) return fail("Couldn't download the clip (HTTP " + net::status_text(refused) + ")");
  if (too_long) return fail("The clip didn't download properly.");
  if (!done) {
    if (done.error().kind == net::ErrorKind::body) return fail(done.error().text);
    return fail("Couldn't download the clip (" + done.error().text + ")");
  }
  if (!sha256_matches(row.size, row.sha256, body)) return fail("The clip didn't download properly.");
  return body;
}

}  // namespace

std::vector<Clip> clips_table() {
  std::vector<Clip> rows;
  auto value = parse_strict(table_text());
  if (!value || !value->is_array()) return rows;
  for (const auto& item : *value)
    if (auto row = row_of(item)) rows.push_back(std::move(*row));
  return rows;
}

std::optional<std::string> set_clips_table(std::optional<std::string> text) {
  return table_slot().replace(std::move(text));
}

bool sha256_matches(std::uint64_t size, std::string_view digest, std::string_view bytes) {
  // Compared first, so that a wrong length costs no hashing.
  if (bytes.size() != size) return false;
  return sha256_hex(as_bytes(bytes)) == digest;
}

Result<ByteBody> clip(std::string id) {
  std::optional<Clip> row;
  for (auto& candidate : clips_table())
    if (candidate.id == id) {
      // When two rows share an id, the first in the table wins.
      row = std::move(candidate);
      break;
    }
  if (!row) return fail("There's no clip by that name.");
  const fs::path target = cache_dir() / "clips" / row->file;
  if (auto cached = run_blocking([&] { return cached_copy(target, *row); }))
    return bytes_of(*cached);
  auto body = download(*row);
  if (!body) return std::unexpected(body.error());
  // A temporary file of this write's own, renamed over any bad copy.
  if (auto written = write_file_atomically(target, *body); !written)
    return std::unexpected(written.error());
  return bytes_of(*body);
}

}  // namespace cv::clips
