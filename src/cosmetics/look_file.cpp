/*
 * Keeps one look in a JSON object tagged with its account's uuid. A read hands the look out only
 * when the tag matches, and a write replaces the whole object, so saving for one account drops the
 * look of another.
 */
#include "cosmetics/look_file.hpp"

#include "base/paths.hpp"
#include "base/state_files.hpp"
#include "online/shared_folder.hpp"

namespace cv::cosmetics {

std::filesystem::path look_file_path() { return shared_dir() / "cosmetics-me.json"; }

Look read_look_file(std::string_view uuid) {
  auto value = read_json_file(look_file_path());
  if (!value || !value->is_object()) return {};
  auto owner = value->find("uuid");
  // The type is tested before get, which would throw on a number or null.
  if (owner == value->end() || !owner->is_string() || owner->get<std::string>() != uuid) return {};
  return read_record<Look>(*value).value_or(Look{});
}

void write_look_file(std::string_view uuid, const Look& look) {
  auto slot = [](const std::optional<std::string>& id) {
    return id ? ordered_json(*id) : ordered_json(nullptr);
  };
  // Free-form: the keys in ascending byte order.
  ordered_json file = {{"cape", slot(look.cape)},
                       {"head", slot(look.head)},
                       {"uuid", std::string(uuid)},
                       {"wings", slot(look.wings)}};
  // Without the folder there is nowhere to write, so the look is dropped.
  if (!online::make_shared_folder()) return;
  (void)write_json_file(look_file_path(), file);
}

}  // namespace cv::cosmetics
