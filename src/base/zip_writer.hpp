#pragma once
// Writing zip archives (libarchive's zip writer) streamed to an open file:
// folder entries stored, file entries deflated, no entry dated (each carries
// the format's earliest date, 1980-01-01 00:00, and no time field), names in
// UTF-8, ZIP64 only for an entry or an archive that needs it. Blocking writes
// on the calling thread; no locks.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"

struct archive;

namespace cv::inline base {

struct ZipWriterFree {
  void operator()(struct archive* writer) const;
};
using ZipWriter = std::unique_ptr<struct archive, ZipWriterFree>;

// Writes to fd (left open) with this deflate level (1 to 9).
// Failure: the writer's text.
Result<ZipWriter> open_zip_writer(int fd, int deflate_level);

// "name/" stored, with nothing written into it.
Result<> add_zip_folder(struct archive* writer, std::string_view name);
// Starts a deflated entry of size bytes; write_zip_data then fills it.
Result<> start_zip_file(struct archive* writer, std::string_view name, std::uint64_t size);
// At most the size the entry was started with is kept.
Result<> write_zip_data(struct archive* writer, const void* data, std::size_t size);
Result<> finish_zip_entry(struct archive* writer);
// Writes the central directory.
Result<> close_zip_writer(struct archive* writer);

}  // namespace cv::base
