#pragma once
// The stand-in game client (tests/fixtures/java/game/Main.java), compiled with
// the machine's javac on first use and packed as a client jar. Blocks while
// javac runs (once per process, behind a once-flag).
#include <filesystem>
#include <string>
#include <vector>

namespace cv::test {

inline constexpr const char* kFakeGameMainClass = "net.minecraft.client.main.Main";

// The bytes of a jar holding the compiled client. Throws when javac fails.
const std::string& fake_game_jar();

// Writes "variant.txt" into the game directory: the extra behaviours the
// client shows on its next start ("log4j-throwable", "burst", "child", "crash").
void choose_game_variants(const std::filesystem::path& game_dir,
                          const std::vector<std::string>& variants);

}  // namespace cv::test
