/*
 * Turns an install result into a JSON object, the instance first and the skipped list after it.
 */
#include "main/records.hpp"

namespace cv {

ordered_json pack_install_result_to_json(const PackInstallResult& result) {
  ordered_json out = ordered_json::object();
  out["instance"] = instance_to_json(result.instance);
  out["skipped"] = write_value(result.skipped);
  return out;
}

}  // namespace cv
