/*
 * Makes a new instance from a pack file on disk and renders the answer as JSON. The index is read
 * and checked before mc::new_instance runs, so a pack refused for its index creates no instance.
 * From then on the instance exists, and a failed download has to be undone by removing its folder.
 */
#include "mods/mrpack_install.hpp"

#include "base/events.hpp"
#include "base/unicode.hpp"
#include "base/zip.hpp"
#include "mc/instance.hpp"
#include "mc/instance_lifecycle.hpp"
#include "mods/mrpack_index.hpp"
#include "net/pack_files.hpp"
#include "play/client_mod.hpp"

namespace cv::mods {

namespace fs = std::filesystem;

ordered_json pack_install_result_to_json(const PackInstallResult& result) {
  ordered_json out = ordered_json::object();
  out["instance"] = mc::instance_to_json(result.instance);
  out["skipped"] = write_value(result.skipped);
  return out;
}

Result<PackInstallResult> install_mrpack_file(std::string_view title, const fs::path& path) {
  auto text = read_zip_text(path, kIndexEntry);
  if (!text) return fail("That isn't a modpack file (.mrpack).");
  auto index = parse_json(*text);
  if (!index) return std::unexpected(index.error());
  auto contents = read_pack_files(*index);
  if (!contents) return std::unexpected(contents.error());
  if (contents->minecraft_version.empty())
    return fail("This modpack doesn't say which Minecraft version it's for.");
  // A view into title or contents, both of which outlive the call below; a usable title is passed
  // on untrimmed.
  std::string_view name = trim_white_space(title).empty() ? std::string_view(contents->name)
                                                           : title;
  auto instance = mc::new_instance(name, contents->minecraft_version, contents->loader,
                               contents->loader_version);
  if (!instance) return std::unexpected(instance.error());
  play::add_client_mod_on_create(*instance);
  auto installed = net::install_pack_files(instance->id, path, contents->index, false);
  if (!installed) {
    if (auto folder = mc::instance_dir(instance->id)) {
      // With an error code remove_all reports a file it can't delete instead of throwing, so the
      // caller still gets the install's own error.
      std::error_code ec;
      fs::remove_all(*folder, ec);
    }
    return std::unexpected(installed.error());
  }
  emit_progress(instance->id, "Ready", 0, 0);
  // instance is moved out here, so its id has to be used before this line.
  return PackInstallResult{std::move(*instance), {}};
}

}  // namespace cv::mods
