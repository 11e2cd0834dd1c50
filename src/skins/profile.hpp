#pragma once
// The player's profile, skin and capes on the game services, for the selected
// account: read it, upload or reset the skin, wear or take off a cape. Every
// change answers the profile as read again afterwards; nothing is stored.
// Blocking (account book and network) on the calling task; no locks of its own.
#include <string>
#include <string_view>
#include <vector>

#include "base/records.hpp"
#include "base/json_records.hpp"
#include "base/result.hpp"
#include "net/http.hpp"

namespace cv::skins {

struct CapeEntry {
  std::string id;
  std::string alias = "Cape";
  bool active = false;
};

struct SkinProfile {
  std::string name;
  std::string variant = "classic";  // lower case, as the service names it
  std::string skin;                 // "data:image/png;base64,..." or ""
  std::vector<CapeEntry> capes;
};

}  // namespace cv::skins

CV_RECORD(cv::skins::CapeEntry, id, alias, active)
CV_RECORD(cv::skins::SkinProfile, name, variant, skin, capes)

namespace cv::skins {

// "https://api.minecraftservices.com/minecraft/profile"
std::string profile_url();

// The answer's body as JSON (null when it is not JSON) for a 2xx status;
// otherwise the refusal as the player's sentence.
Result<json> skin_call_error(const net::Response& answer);

CapeEntry read_capes(const json& element);

// The profile with the active skin's picture fetched. Failures: "Couldn't
// reach Minecraft ({})" and those of skin_call_error.
Result<SkinProfile> read_profile(std::string_view game_token);

// The multipart body of a skin upload, byte for byte.
std::string skin_upload_body(std::string_view boundary, std::string_view variant,
                             std::string_view png);

// The checks a picture passes before anything is sent: "That isn't a PNG
// picture." or "That picture is {w} by {h}. A skin is 64 by 64 pixels."
Result<> check_skin_upload(std::string_view png);

}  // namespace cv::skins
