/*
 * Finds the line of a game log that tells the version and loader, and cuts the values out of it.
 * The start of the log is read, made valid text and searched line by line; the first line with
 * either marker settles the answer, even when it yields no values. Fabric and Quilt lines are read
 * by word position, Forge and NeoForge lines by launch flag.
 */
#include "imports/log_guess.hpp"

#include "imports/lines.hpp"
#include "base/regular_file.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "packs/pack_contents.hpp"

namespace cv::imports {
namespace {

// The text after the first occurrence of marker, up to its next occurrence.
std::string_view after_marker(std::string_view line, std::string_view marker) {
  auto at = line.find(marker);
  if (at == std::string_view::npos) return {};
  auto rest = line.substr(at + marker.size());
  auto next = rest.find(marker);
  return next == std::string_view::npos ? rest : rest.substr(0, next);
}

std::optional<VersionGuess> from_loading_line(std::string_view rest) {
  // For "1.20.1 with Fabric Loader 0.14.21" the first word is the version and the text after the
  // last blank, "0.14.21", the loader version. A line that doesn't name Quilt Loader counts as
  // Fabric.
  auto words = split_white_space(rest);
  if (words.empty()) return std::nullopt;
  VersionGuess guess{.version = std::string(words.front())};
  guess.loader = rest.find("Quilt Loader") != std::string_view::npos ? "quilt" : "fabric";
  auto blank = rest.rfind(' ');
  guess.loader_version = std::string(blank == std::string_view::npos ? rest : rest.substr(blank + 1));
  return guess;
}

std::optional<VersionGuess> from_fml_line(std::string_view line) {
  auto version = log_flag_value(line, "--fml.mcVersion");
  if (!version) return std::nullopt;
  // The NeoForge flag alone picks that loader; a line without it is taken for Forge, even when no
  // Forge version is given.
  if (auto neo = log_flag_value(line, "--fml.neoForgeVersion"))
    return VersionGuess{*version, "neoforge",
                        packs::normalize_loader_version("neoforge", *version, *neo)};
  auto forge = log_flag_value(line, "--fml.forgeVersion").value_or("");
  return VersionGuess{*version, "forge", packs::normalize_loader_version("forge", *version, forge)};
}

}  // namespace

std::optional<std::string> log_flag_value(std::string_view line, std::string_view flag) {
  // after_marker answers an empty view both for a missing flag and for one that ends the line, so
  // the two are told apart here: nothing for the first, an empty string for the second.
  if (line.find(flag) == std::string_view::npos) return std::nullopt;
  auto rest = after_marker(line, flag);
  auto start = rest.find_first_not_of(", ");
  if (start == std::string_view::npos) return std::string();
  rest = rest.substr(start);
  return std::string(rest.substr(0, rest.find_first_of(" ,]")));
}

std::optional<VersionGuess> guess_version_from_text(std::string_view log) {
  std::optional<VersionGuess> guess;
  each_line(log, [&](std::string_view line) {
    if (line.find("Loading Minecraft ") != std::string_view::npos) {
      guess = from_loading_line(after_marker(line, "Loading Minecraft "));
      return true;
    }
    if (line.find("--fml.mcVersion") == std::string_view::npos) return false;
    guess = from_fml_line(line);
    return true;
  });
  return guess;
}

std::optional<VersionGuess> guess_version_from_log(const std::filesystem::path& folder) {
  // A FIFO in another launcher's folder must not hang the scan.
  auto head = read_regular_file_start(folder / "logs" / "latest.log", kLogReadLimit);
  if (!head) return std::nullopt;
  return guess_version_from_text(utf8_lossy(*head));
}

}  // namespace cv::imports
