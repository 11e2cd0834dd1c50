/*
 * Opens zip archives through libzip and reads entries into strings or unpacks them to files, with
 * caps on what it accepts. Both opens by path go through open_archive, which settles who owns the
 * descriptor and checks the entry count before a caller gets the archive; open_zip_bytes wraps
 * memory instead. Reads into strings end in read_entry_at, whose ReadFault the public functions
 * turn into nothing or a sentence. Copies to disk weigh the stated sizes with add_zip_entry_sizes
 * first, then hold the unpacked data to exactly that size.
 */
#include "base/zip.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cctype>
#include <cerrno>
#include <vector>

#include "base/os_error.hpp"
#include "base/regular_file.hpp"
#include "base/text.hpp"
#include "base/zip_names.hpp"

namespace cv::inline base {
namespace {

namespace fs = std::filesystem;

// nul_names, when given, receives the entries whose raw name holds a NUL.
Result<ZipArchive> open_archive(const fs::path& path, const ZipOpenTexts& texts,
                                std::set<std::uint64_t>* nul_names) {
  // A FIFO in a jar's place must not hold the thread; only a regular file is read.
  auto file = open_regular_file(path);
  if (!file) return fail(texts.os_prefix + file.error().message);
  // From here the descriptor has no owner until zip_fdopen succeeds, so a return put in between
  // would have to close it.
  int fd = file->release();
  // Scanned before libzip takes the descriptor over; the scan uses pread, so the file position
  // stays where it was.
  if (nul_names) *nul_names = entries_with_nul(fd);
  int code = 0;
  ZipArchive archive(zip_fdopen(fd, ZIP_RDONLY, &code));
  if (!archive) {
    ::close(fd);  // zip_fdopen keeps the descriptor only on success
    return fail(zip_error_text(code));
  }
  zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count < 0) return fail(zip_strerror(archive.get()));
  if (static_cast<std::uint64_t>(count) > kMaxZipEntries) return fail(texts.too_many);
  return archive;
}

std::string_view without_leading_slashes(std::string_view name) {
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  return name;
}

// none is success, absent means no entry of that name, and unopened that its data could not be
// opened. Only unreadable comes with reader_text filled.
enum class ReadFault { none, absent, unopened, too_large, unreadable };

// Reads at most limit bytes, refusing entries whose size says, or whose
// stream shows, more: a declared size can lie.
ReadFault read_entry_at(zip_t* archive, zip_uint64_t index, std::uint64_t limit,
                        std::string& out, std::string& reader_text) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, index, 0, &st) != 0) {
    reader_text = zip_strerror(archive);
    return ReadFault::unreadable;
  }
  // Refused before anything is unpacked, which also bounds the reserve below. An entry that states
  // no size is held by the check in the loop alone.
  if ((st.valid & ZIP_STAT_SIZE) && st.size > limit) return ReadFault::too_large;
  ZipEntry entry(zip_fopen_index(archive, index, 0));
  if (!entry) return ReadFault::unopened;  // an unknown method, a password
  out.clear();
  if (st.valid & ZIP_STAT_SIZE) out.reserve(static_cast<std::size_t>(st.size));
  char buffer[64 * 1024];
  for (;;) {
    zip_int64_t n = zip_fread(entry.get(), buffer, sizeof buffer);
    if (n < 0) {
      reader_text = zip_file_strerror(entry.get());
      return ReadFault::unreadable;
    }
    if (n == 0) return ReadFault::none;
    // Tested before the append, so out never passes limit: with a limit of 100000, a read of 65536
    // fits and a second of 34465 would make 100001 and is refused. out still holds the first part
    // then, so callers look at the fault before using it.
    if (out.size() + static_cast<std::uint64_t>(n) > limit) return ReadFault::too_large;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

ReadFault read_entry(zip_t* archive, std::string_view name, std::uint64_t limit,
                     std::string& out, std::string& reader_text) {
  std::string wanted(name);
  zip_int64_t index = zip_name_locate(archive, wanted.c_str(), 0);
  if (index < 0) return ReadFault::absent;
  return read_entry_at(archive, static_cast<zip_uint64_t>(index), limit, out, reader_text);
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Copies the entry's data to fd, refusing data that runs past, or ends
// before, the size the entry states: the headers' size (its CRC-32 maybe
// true) is all that bounds a deflate stream.
Result<> write_entry_data(zip_file_t* entry, int fd, std::uint64_t stated,
                          std::string_view damaged) {
  char buffer[64 * 1024];
  // What the entry may still deliver: with 10 stated, reads of 8 and then 0 leave 2 and count as
  // damaged, and so does a second read of 3.
  std::uint64_t left = stated;
  for (;;) {
    zip_int64_t n = zip_fread(entry, buffer, sizeof buffer);
    if (n < 0) {
      // The reader's own size check, at the end of a stream that came out short.
      if (zip_error_code_zip(zip_file_get_error(entry)) == ZIP_ER_INCONS)
        return fail(std::string(damaged));
      return fail(zip_file_strerror(entry));
    }
    if (n == 0) return left == 0 ? Result<>{} : fail(std::string(damaged));
    if (static_cast<std::uint64_t>(n) > left) return fail(std::string(damaged));
    left -= static_cast<std::uint64_t>(n);
    // write may take fewer bytes than asked, so the loop goes on from off until the whole piece is
    // out.
    for (zip_int64_t off = 0; off < n;) {
      ssize_t w = ::write(fd, buffer + off, static_cast<std::size_t>(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return fail(os_error_text(errno));
      off += w;
    }
  }
}

}  // namespace

// parts works as a stack: "a/./b/../c" pushes a and b, takes b back, pushes c and gives "a/c".
// "a/../../b" finds the stack empty at its second ".." and is refused there and then, since going
// on to push b would hide the climb.
std::optional<std::string> contained_entry_path(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  if (!name.empty() && is_separator(name.front())) return std::nullopt;
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
    return std::nullopt;
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // start may equal the size, for an empty name or after a trailing separator; substr then gives
  // an empty part, which is dropped.
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    std::string_view part = name.substr(start, end - start);
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string path;
  for (auto part : parts) {
    if (!path.empty()) path += '/';
    path += part;
  }
  return path;
}

// Discarding never writes back, and it frees the archive in every case, whereas a failed zip_close
// leaves it allocated.
void ZipCloser::operator()(zip_t* archive) const { zip_discard(archive); }

void ZipEntryCloser::operator()(zip_file_t* entry) const { zip_fclose(entry); }

std::string zip_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  // Copied before zip_error_fini, which frees the text the error owns.
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

Result<ZipArchive> open_zip(const fs::path& path) {
  return open_archive(path, {.too_many = "The archive holds too many entries."}, nullptr);
}

ZipArchive open_zip_bytes(std::string_view bytes, bool check_consistency) {
  if (bytes.empty()) return nullptr;  // libzip would open it as a new, empty archive
  zip_error_t error;
  zip_error_init(&error);
  // The source copies nothing: the caller's bytes outlive the archive.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_error_fini(&error);
  if (!source) return nullptr;
  zip_error_init(&error);
  ZipArchive archive(
      zip_open_from_source(source, ZIP_RDONLY | (check_consistency ? ZIP_CHECKCONS : 0), &error));
  zip_error_fini(&error);
  // An opened archive owns its source; after a failed open the source is still the caller's to
  // free.
  if (!archive) zip_source_free(source);
  return archive;
}

Result<ZipEntries> open_zip_entries(const fs::path& path, const ZipOpenTexts& texts) {
  ZipEntries entries;
  auto archive = open_archive(path, texts, &entries.nul_names);
  if (!archive) return std::unexpected(archive.error());
  entries.count = static_cast<std::uint64_t>(zip_get_num_entries(archive->get(), 0));
  entries.archive = std::move(*archive);
  return entries;
}

bool is_zip_bomb(std::uint64_t unpacked, std::uint64_t packed) {
  if (unpacked <= kZipBombFloor) return false;
  // The first test keeps the product from overflowing: for a larger packed size, a hundred times
  // it exceeds every 64-bit value, so the answer is no. Past the floor, 20 MiB (20480 KiB) out of
  // 200 KiB is over the 20000 KiB allowed and refused; out of 205 KiB it is under 20500 and
  // passes.
  return packed <= UINT64_MAX / kMaxZipRatio && unpacked > packed * kMaxZipRatio;
}

Result<> add_zip_entry_sizes(zip_t* archive, std::uint64_t index, const ZipEntryTexts& texts,
                             ZipSizes& total, std::uint64_t limit) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, index, 0, &st) != 0) return fail(zip_strerror(archive));
  if (!(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_SIZE))
    return fail(std::string(texts.damaged));
  if (st.size > limit) return fail(std::string(texts.too_large));
  if (is_zip_bomb(st.size, st.comp_size)) return fail(std::string(texts.bomb));
  // Each term is below 4 GiB and there are fewer than kMaxZipEntries: no overflow.
  total.unpacked += st.size;
  total.packed += st.comp_size;
  // Checked again on the sum, because entries that each stay under the floor can pass it together.
  // total already includes this entry when the check fails.
  if (is_zip_bomb(total.unpacked, total.packed)) return fail(std::string(texts.bomb));
  return {};
}

Result<> copy_zip_entry(zip_t* archive, std::uint64_t index, const fs::path& target,
                        const ZipEntryTexts& texts, std::uint64_t limit) {
  ZipSizes stated;
  // A fresh total weighs this entry alone. This and the opening of the entry come before target is
  // touched, so an entry refused here leaves an existing file as it was.
  if (auto weighed = add_zip_entry_sizes(archive, index, texts, stated, limit); !weighed)
    return weighed;
  ZipEntry entry(zip_fopen_index(archive, index, 0));
  if (!entry) return fail(zip_strerror(archive));
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return fail(os_error_text(ec));
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(os_error_text(errno));
  auto written = write_entry_data(entry.get(), fd, stated.unpacked, texts.damaged);
  ::close(fd);
  // O_TRUNC has already emptied any earlier file, and a partly written one must not pass for the
  // entry.
  if (!written) ::unlink(target.c_str());
  return written;
}

std::optional<std::string> zip_entry_bytes(zip_t* archive, std::string_view name,
                                           std::uint64_t limit) {
  std::string out, reader_text;
  if (read_entry(archive, without_leading_slashes(name), limit, out, reader_text) !=
      ReadFault::none)
    return std::nullopt;
  return out;
}

bool zip_entry_opens(zip_t* archive, std::string_view name) {
  std::string wanted(name);
  zip_int64_t index = zip_name_locate(archive, wanted.c_str(), 0);
  if (index < 0) return false;
  // The temporary closes the entry again at the end of the statement. No data is read, so damage
  // inside it goes unnoticed here.
  return ZipEntry(zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0)) != nullptr;
}

std::optional<std::string> zip_entry_bytes_at(zip_t* archive, std::uint64_t index,
                                              std::uint64_t limit) {
  std::string out, reader_text;
  if (read_entry_at(archive, index, limit, out, reader_text) != ReadFault::none)
    return std::nullopt;
  return out;
}

Result<std::string> read_zip_text(const std::filesystem::path& path, std::string_view name) {
  auto archive = open_zip(path);
  if (!archive) return std::unexpected(archive.error());
  std::string out, reader_text;
  switch (read_entry(archive->get(), name, kMaxZipTextBytes, out, reader_text)) {
    case ReadFault::absent:
    case ReadFault::unopened:
      return fail(std::string(name) + " is missing from the installer.");
    case ReadFault::too_large:
      return fail(std::string(name) + " is too large in the installer.");
    case ReadFault::unreadable:
      return fail(reader_text);
    case ReadFault::none:
      break;
  }
  // Checked on the whole text, since one character may be split between two reads.
  if (!is_utf8(out)) return fail("stream did not contain valid UTF-8");
  return out;
}

}  // namespace cv::base
