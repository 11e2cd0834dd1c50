/*
 * Builds a small client jar from Java source with the system's compiler and keeps its bytes in
 * memory for the process; a text file in the game directory picks how that client behaves.
 */
#include "fakes/fake_game.hpp"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "fakes/zip_maker.hpp"
#include "support/files.hpp"

namespace cv::test {
namespace fs = std::filesystem;

const std::string& fake_game_jar() {
  static std::once_flag once;
  static std::string jar;
  // If the lambda throws, the flag stays unset and the next call tries again.
  std::call_once(once, [] {
    // A writable array, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/cv-game-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    const fs::path out = pattern;
    const fs::path source = fs::path(CV_FIXTURES_DIR) / "java" / "game" / "Main.java";
    const std::string command =
        "javac -d '" + out.string() + "' '" + source.string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("javac failed");
    const std::string entry = "net/minecraft/client/main/Main.class";
    write_zip(out / "client.jar", {{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n\r\n"},
                                   {entry, read_file(out / entry)}});
    // Read into memory before the directory that holds it is removed.
    jar = read_file(out / "client.jar");
    fs::remove_all(out);
  });
  return jar;
}

void choose_game_variants(const fs::path& game_dir, const std::vector<std::string>& variants) {
  std::string text;
  // One name per line; an empty list writes an empty text.
  for (const auto& variant : variants) text += variant + "\n";
  write_file(game_dir / "variant.txt", text);
}

}  // namespace cv::test
