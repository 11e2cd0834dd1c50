/*
 * Collects the default skins from the client jars under the versions folder. installed_jars finds
 * and orders the jars, then read_default_skins opens them one after another with skins_in and
 * stops at the first that yields a skin, so older jars stay unopened and skins of two jars are
 * never mixed.
 */
#include "skins/default_skins.hpp"
#include "skins/commands.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "base/paths.hpp"
#include "base/zip.hpp"
#include "skins/files.hpp"

namespace cv::skins {
namespace fs = std::filesystem;
namespace {

struct ArmModel {
  std::string_view folder;
  std::string_view variant;
};
// The order here is the order of the result: all wide skins, then all slim ones.
constexpr std::array<ArmModel, 2> kModels{{{"wide", "classic"}, {"slim", "slim"}}};
constexpr std::array<std::string_view, 9> kNames{"steve", "alex", "ari",   "efe", "kai",
                                                 "makena", "noor", "sunny", "zuri"};

struct Jar {
  fs::path path;
  std::optional<fs::file_time_type> modified;
};

std::vector<Jar> installed_jars(const fs::path& versions_dir) {
  std::vector<Jar> jars;
  std::error_code ec;
  for (fs::directory_iterator it(versions_dir, ec), end; !ec && it != end; it.increment(ec)) {
    // A version's jar bears its folder's name: "1.20" is looked for as "1.20/1.20.jar".
    fs::path jar = it->path() / (it->path().filename().string() + ".jar");
    std::error_code stat_ec;
    if (fs::symlink_status(jar, stat_ec).type() != fs::file_type::regular) continue;
    auto when = fs::last_write_time(jar, stat_ec);
    jars.push_back({jar, stat_ec ? std::nullopt : std::optional(when)});
  }
  // Newest first; a jar without a readable time after all others.
  std::stable_sort(jars.begin(), jars.end(), [](const Jar& a, const Jar& b) {
    // Two jars without a time compare equal, as the sort needs; one with a time goes before one
    // without.
    if (!b.modified) return a.modified.has_value();
    return a.modified && *a.modified > *b.modified;
  });
  return jars;
}

std::string capitalised(std::string_view name) {
  std::string out(name);
  // 's' - 'a' + 'A' gives 'S'; this holds only for a name that starts with a lowercase ASCII
  // letter, as those in kNames do.
  out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

std::vector<SkinEntry> skins_in(const fs::path& jar) {
  std::vector<SkinEntry> found;
  auto archive = open_zip(jar);
  if (!archive) return found;
  for (const auto& model : kModels) {
    for (auto name : kNames) {
      std::string entry = "assets/minecraft/textures/entity/player/" + std::string(model.folder) +
                          "/" + std::string(name) + ".png";
      auto bytes = zip_entry_bytes(archive->get(), entry, kMaxSkinBytes);
      if (!bytes) continue;
      // For wide and steve this gives "wide/steve", "Steve", "classic" and the picture.
      found.push_back({std::string(model.folder) + "/" + std::string(name), capitalised(name),
                       std::string(model.variant), png_data_url(*bytes)});
    }
  }
  return found;
}

}  // namespace

std::vector<SkinEntry> read_default_skins(const fs::path& versions_dir) {
  for (const auto& jar : installed_jars(versions_dir)) {
    auto found = skins_in(jar.path);
    if (!found.empty()) return found;
  }
  return {};
}

Result<std::vector<SkinEntry>> default_skins() { return read_default_skins(versions_dir()); }

}  // namespace cv::skins
