#pragma once
// Fabric API, the one catalogue project the launcher names itself: the dev
// client brings its own, so it is neither installed nor updated beside it.
// Pure; any thread.
#include <string_view>

namespace cv::catalogue {

// Its Modrinth id, its slug and its CurseForge id.
inline constexpr std::string_view kFabricApiProject = "B3aC0vNL";
inline constexpr std::string_view kFabricApiSlug = "fabric-api";
inline constexpr std::string_view kFabricApiCurseForge = "306612";

// Whether a catalogue project (by any of the three) is Fabric API.
inline bool is_fabric_api(std::string_view project) {
  return project == kFabricApiProject || project == kFabricApiSlug ||
         project == kFabricApiCurseForge;
}

}  // namespace cv::catalogue
