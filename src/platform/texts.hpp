#pragma once
// Sentences that name a facility of the host system, kept together.
#include <string_view>

namespace cv::platform::texts {

inline constexpr std::string_view kTrashRefused = "Couldn't move it to the Trash (code {}).";
inline constexpr std::string_view kFileManager = "the file manager";
// What the system does when a game asks for more memory than the machine has.
inline constexpr std::string_view kMemoryRunsOut =
    "Linux then swaps to the disk and the game stutters, or closes the game when memory runs out.";
inline constexpr std::string_view kEncryptRefused = "The keyring couldn't encrypt the account file.";
inline constexpr std::string_view kKeyringUnreachable =
    "The keyring can't be reached, so the saved accounts can't be opened. Unlock the keyring and "
    "try again.";

}  // namespace cv::platform::texts
