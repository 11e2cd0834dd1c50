#include "mc/game_download.hpp"

namespace cv {

bool game_file_present(const std::filesystem::path& path, std::optional<std::uint64_t> size) {
  std::error_code ec;
  auto status = std::filesystem::symlink_status(path, ec);
  if (ec || !std::filesystem::is_regular_file(status)) return false;
  auto length = std::filesystem::file_size(path, ec);
  if (ec) return false;
  return size ? length == *size : length > 0;
}

const json* json_member(const json& value, std::initializer_list<std::string_view> keys) {
  const json* at = &value;
  for (auto key : keys) {
    if (!at->is_object()) return nullptr;
    auto it = at->find(key);
    if (it == at->end()) return nullptr;
    at = &*it;
  }
  return at;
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

std::optional<std::uint64_t> json_size(const json& value) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find("size");
  if (it == value.end()) return std::nullopt;
  // A fractional or negative number is not a size; nlohmann keeps non-negative
  // integers as unsigned.
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return it->get<std::uint64_t>();
  return std::nullopt;
}

}  // namespace cv
