#pragma once
// Reading entries of zip archives (jars, installers) with caps, for archives
// that come from outside. Blocking file reads on the calling thread; no locks.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/result.hpp"

struct zip;
struct zip_file;

namespace cv::inline base {

struct ZipCloser {
  void operator()(struct zip* archive) const;
};
using ZipArchive = std::unique_ptr<struct zip, ZipCloser>;

struct ZipEntryCloser {
  void operator()(struct zip_file* entry) const;
};
using ZipEntry = std::unique_ptr<struct zip_file, ZipEntryCloser>;

// Caps for archives from outside: far above any real jar, installer or
// modpack, far below what would exhaust memory or fill a disk.
inline constexpr std::uint64_t kMaxZipEntries = 200'000;
inline constexpr std::uint64_t kMaxZipEntryBytes = 4ull << 30;  // one unpacked entry
inline constexpr std::uint64_t kMaxZipTextBytes = 64ull << 20;  // an entry read as text

// Only a regular file is opened (open_regular_file, links followed).
// Failures: open_regular_file's, the zip reader's text, or
// "The archive holds too many entries." past kMaxZipEntries.
Result<ZipArchive> open_zip(const std::filesystem::path& path);

// An archive over bytes the caller keeps alive while it is open; null when
// they are empty or no archive. check_consistency asks the reader to compare
// each local header with the central directory as well.
ZipArchive open_zip_bytes(std::string_view bytes, bool check_consistency = false);

// The zip reader's text for one of its error codes.
std::string zip_error_text(int code);

// An archive opened to walk every entry, with the indices of the entries
// whose raw name holds a NUL (libzip shows it as a blank, so they are skipped).
struct ZipEntries {
  ZipArchive archive;
  std::uint64_t count = 0;
  std::set<std::uint64_t> nul_names;
};

// The caller's own sentences for an archive it cannot open.
struct ZipOpenTexts {
  std::string os_prefix;  // put before the file system's text
  std::string too_many;   // past kMaxZipEntries
};

// Failures: os_prefix and open_regular_file's text, the zip reader's text,
// too_many.
Result<ZipEntries> open_zip_entries(const std::filesystem::path& path, const ZipOpenTexts& texts);

// An entry that unpacks past kZipBombFloor to more than kMaxZipRatio times
// its packed size is refused: no real jar, pack or world packs that well,
// and a few MiB of such an archive would fill a disk.
inline constexpr std::uint64_t kZipBombFloor = 16ull << 20;
inline constexpr std::uint64_t kMaxZipRatio = 100;

// unpacked is past kZipBombFloor and more than kMaxZipRatio times packed. Pure.
bool is_zip_bomb(std::uint64_t unpacked, std::uint64_t packed);

// The sentences of one road that unpacks archives to disk.
struct ZipEntryTexts {
  std::string_view too_large;  // an entry states more than the limit
  std::string_view damaged;    // an entry's data unpacks to other than its stated size
  std::string_view bomb;       // is_zip_bomb of an entry, or of the entries together
};

// What entries state they unpack to and take packed, added up.
struct ZipSizes {
  std::uint64_t unpacked = 0;
  std::uint64_t packed = 0;
};

// Adds the stated sizes of entry index to total, refusing first what
// copy_zip_entry would refuse before writing a byte, so a road can weigh a
// whole archive before it changes anything.
// Failures: the zip reader's text, texts.damaged when the entry states no
// size, texts.too_large past limit, texts.bomb for the entry or for total.
Result<> add_zip_entry_sizes(struct zip* archive, std::uint64_t index, const ZipEntryTexts& texts,
                             ZipSizes& total, std::uint64_t limit = kMaxZipEntryBytes);

// Writes entry index to target (its folders made, a file there replaced),
// never more bytes than the entry states: data that unpacks to more, or to
// less, is a damaged archive. A failure removes what was written to target.
// Failures: add_zip_entry_sizes's for the entry alone, the zip reader's text,
// the file system's text, texts.damaged.
Result<> copy_zip_entry(struct zip* archive, std::uint64_t index,
                        const std::filesystem::path& target, const ZipEntryTexts& texts,
                        std::uint64_t limit = kMaxZipEntryBytes);

// The entry's bytes; leading "/" of the name are dropped. Nothing when the
// entry is absent, larger than limit (as declared or as read) or unreadable.
std::optional<std::string> zip_entry_bytes(struct zip* archive, std::string_view name,
                                           std::uint64_t limit);

// Where an entry lands below the folder it is unpacked into, as a relative
// path with "/" between components ("/" and "\" both separate; "." and empty
// components dropped; ".." takes back the component before it). Nothing for
// a name that holds a NUL, starts at a root ("/", "\") or a drive ("C:"), or
// has a ".." that climbs above where the name started. A name that ends at
// the folder itself answers "". Pure.
std::optional<std::string> contained_entry_path(std::string_view name);

// The entry is there under exactly this name and its data can be opened.
bool zip_entry_opens(struct zip* archive, std::string_view name);

// The same for the entry at index.
std::optional<std::string> zip_entry_bytes_at(struct zip* archive, std::uint64_t index,
                                              std::uint64_t limit);

// An entry as UTF-8 text. Failures: open_zip's, "{name} is missing from the
// installer." (also when the entry is there but cannot be opened), "{name} is
// too large in the installer.", the zip reader's text, "stream did not
// contain valid UTF-8".
Result<std::string> read_zip_text(const std::filesystem::path& path, std::string_view name);

}  // namespace cv::base
