#include "mc/game_download.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "base/os_error.hpp"
#include "base/state_files.hpp"

namespace cv::mc {

bool game_file_present(const std::filesystem::path& path, std::optional<std::uint64_t> size) {
  // One lstat answers both: what the path is (a link is not followed) and its length.
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  auto length = static_cast<std::uint64_t>(status.st_size);
  return size ? length == *size : length > 0;
}

Result<> copy_into_place(const std::filesystem::path& source,
                         const std::filesystem::path& target) {
  static std::atomic<std::uint64_t> copies{0};
  std::filesystem::path temporary = target;
  temporary += ".copy." + std::to_string(::getpid()) + "." + std::to_string(copies++);
  std::error_code ec;
  std::filesystem::copy_file(source, temporary, std::filesystem::copy_options::overwrite_existing,
                             ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return fail(os_error_text(ec));
  }
  // A plain rename would replace what another copier put there meanwhile:
  // that copy is kept.
  if (auto moved = rename_no_replace(temporary, target); !moved) {
    ::unlink(temporary.c_str());
    if (!std::filesystem::exists(std::filesystem::symlink_status(target, ec))) return moved;
  }
  return {};
}

std::string json_url(const json& value) {
  if (!value.is_object()) return {};
  auto it = value.find("url");
  if (it == value.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

std::optional<std::string> json_nonempty_string(const json& value, std::string_view key) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return std::nullopt;
  const auto& text = it->get_ref<const std::string&>();
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::uint64_t> json_unsigned(const json& value) {
  // A fractional or negative number is none; nlohmann keeps non-negative
  // integers as unsigned, but a value built in code may be signed.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return value.get<std::uint64_t>();
  return std::nullopt;
}

std::optional<std::uint64_t> json_size(const json& value) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find("size");
  if (it == value.end()) return std::nullopt;
  return json_unsigned(*it);
}

}  // namespace cv::mc
