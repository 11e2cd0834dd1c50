/*
 * Builds a zip through one libarchive handle, which carries all the state between calls.
 * open_zip_writer sets the format up and binds the descriptor; each file then goes through
 * start_zip_file, write_zip_data and finish_zip_entry before the next entry begins, while
 * add_zip_folder starts and finishes its entry in one call. close_zip_writer comes last and
 * reports a failure to complete the archive. Error texts are read from the handle, so it must
 * still be alive when a failure is built.
 */
#include "base/zip_writer.hpp"

#include <archive.h>
#include <archive_entry.h>

#include "base/os_error.hpp"

namespace cv::inline base {
namespace {

struct EntryFree {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};

// The writer's text, with the system's reason when it has one ("Write error"
// alone does not say that the disk is full).
Result<> writer_failure(archive* writer) {
  const char* text = archive_error_string(writer);
  std::string message = text ? text : "the zip writer failed";
  // archive_errno can be -1 for a fault with no system reason, so only a positive value is looked
  // up.
  if (int error = archive_errno(writer); error > 0) message += ": " + os_error_text(error);
  return fail(message);
}

// The writer's warnings (a name it could not convert, say) still write the entry.
bool written(int status) { return status == ARCHIVE_OK || status == ARCHIVE_WARN; }

// No time is set: the writer then gives the entry the format's earliest date.
Result<> start_entry(archive* writer, std::string_view name, mode_t type, std::uint64_t size) {
  std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
  if (!entry) return fail("the zip writer could not start an entry");
  std::string text(name);
  archive_entry_set_pathname_utf8(entry.get(), text.c_str());
  archive_entry_set_filetype(entry.get(), type);
  archive_entry_set_perm(entry.get(), type == AE_IFDIR ? 0755 : 0644);
  archive_entry_set_size(entry.get(), static_cast<la_int64_t>(size));
  // The method applies to entries started after it is set, so it is chosen anew before each
  // header.
  int chosen = type == AE_IFDIR ? archive_write_zip_set_compression_store(writer)
                                : archive_write_zip_set_compression_deflate(writer);
  if (!written(chosen) || !written(archive_write_header(writer, entry.get())))
    return writer_failure(writer);
  return {};
}

// The last block is not padded to this size: an archive of 300 KiB goes out as 256 KiB and 44 KiB.
constexpr int kBlockBytes = 256 * 1024;

}  // namespace

void ZipWriterFree::operator()(archive* writer) const { archive_write_free(writer); }

Result<ZipWriter> open_zip_writer(int fd, int deflate_level) {
  ZipWriter writer(archive_write_new());
  if (!writer) return fail("the zip writer could not start");
  archive* w = writer.get();
  std::string level = std::to_string(deflate_level);
  // The order counts: options need a format that is already set, and opening comes last. The chain
  // stops at the first failure, so the handle's text is about that call.
  bool ready = archive_write_set_format_zip(w) == ARCHIVE_OK &&
               archive_write_set_format_option(w, "zip", "compression-level", level.c_str()) ==
                   ARCHIVE_OK &&
               archive_write_set_format_option(w, "zip", "hdrcharset", "UTF-8") == ARCHIVE_OK &&
               archive_write_set_bytes_per_block(w, kBlockBytes) == ARCHIVE_OK &&
               archive_write_set_bytes_in_last_block(w, 1) == ARCHIVE_OK &&
               archive_write_open_fd(w, fd) == ARCHIVE_OK;
  if (!ready) return std::unexpected(writer_failure(w).error());
  return writer;
}

Result<> add_zip_folder(archive* writer, std::string_view name) {
  std::string folder(name);
  if (!folder.ends_with('/')) folder += '/';
  auto started = start_entry(writer, folder, AE_IFDIR, 0);
  if (!started) return started;
  return finish_zip_entry(writer);
}

Result<> start_zip_file(archive* writer, std::string_view name, std::uint64_t size) {
  return start_entry(writer, name, AE_IFREG, size);
}

Result<> write_zip_data(archive* writer, const void* data, std::size_t size) {
  // Only a negative result is a failure; a short count means that bytes past the entry's size were
  // left out.
  if (archive_write_data(writer, data, size) < 0) return writer_failure(writer);
  return {};
}

Result<> finish_zip_entry(archive* writer) {
  if (!written(archive_write_finish_entry(writer))) return writer_failure(writer);
  return {};
}

Result<> close_zip_writer(archive* writer) {
  // Stricter than written(): here a warning fails too.
  if (archive_write_close(writer) != ARCHIVE_OK) return writer_failure(writer);
  return {};
}

}  // namespace cv::base
