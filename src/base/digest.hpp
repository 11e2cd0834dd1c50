#pragma once
// Text encoders for digests and bytes. Pure but for the file hashes, which
// read on the calling thread; any thread.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace cv::inline base {

using Bytes = std::span<const std::uint8_t>;
inline Bytes as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string digest_hex(const std::array<std::uint8_t, 20>& digest);
std::string sha1_hex(Bytes data);
std::string sha256_hex(Bytes data);
std::string encode_base64(Bytes data);

// Lenient standard base64: tab, line feed, carriage return and space are
// skipped, the first "=" ends the text, a missing padding is fine and the
// bits of an unfinished byte are dropped. Nothing when any other character
// is outside the alphabet.
std::optional<std::string> decode_base64(std::string_view text);

// What hash_file read of a file.
struct FileSha1 {
  std::string sha1;        // 40 lower-case hex digits
  std::uint64_t size = 0;  // the bytes read
};

// The SHA-1 and length of a whole regular file (links followed), read in
// pieces of 1 MiB so no file sits in memory whole. Opened through
// open_regular_file, so a FIFO, device or folder is refused and never waited
// on. Nothing when it does not open so or a read fails.
std::optional<FileSha1> hash_file(const std::filesystem::path& path);

// hash_file's SHA-1 alone.
std::optional<std::string> file_sha1(const std::filesystem::path& path);

// Streaming SHA-1 for data that arrives in pieces.
class Sha1 {
 public:
  Sha1();
  ~Sha1();
  Sha1(const Sha1&) = delete;
  Sha1& operator=(const Sha1&) = delete;
  void update(Bytes data);
  std::array<std::uint8_t, 20> finish();

 private:
  void* ctx_;
};

}  // namespace cv::base
