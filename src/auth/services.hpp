#pragma once
// The addresses of Microsoft's, Xbox's and the game's sign-in services, in
// one place. The OAuth client id is a build setting (endpoints()).
#include <string_view>

namespace cv::auth {

inline constexpr std::string_view kMicrosoftBase = "https://login.microsoftonline.com";
inline constexpr std::string_view kDeviceCodePath = "/consumers/oauth2/v2.0/devicecode";
inline constexpr std::string_view kTokenPath = "/consumers/oauth2/v2.0/token";
inline constexpr std::string_view kScope = "XboxLive.signin offline_access";

inline constexpr std::string_view kXboxUserHost = "user.auth.xboxlive.com";
inline constexpr std::string_view kXboxUserBase = "https://user.auth.xboxlive.com";
inline constexpr std::string_view kXboxRelyingParty = "http://auth.xboxlive.com";
inline constexpr std::string_view kXstsBase = "https://xsts.auth.xboxlive.com";
inline constexpr std::string_view kGameRelyingParty = "rp://api.minecraftservices.com/";
inline constexpr std::string_view kGameServicesBase = "https://api.minecraftservices.com";

inline constexpr std::string_view kXboxSite = "https://www.xbox.com";
inline constexpr std::string_view kAppReviewPage = "https://aka.ms/mce-reviewappid";

}  // namespace cv::auth
