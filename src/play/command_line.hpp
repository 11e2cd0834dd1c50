#pragma once
// The Java command line of one launch: heap, optional collector flags, the
// version's own arguments with their rules and ${placeholders}, the player's
// extra JVM arguments, the logging argument and quick play; then the natives
// folders it names and "classpath.txt" for Java 9 and newer. Building is pure
// apart from the "level.dat" check, the quick-play console line and the game
// token's registration for redaction; the folder and file steps block on the
// file system. No locks beyond those of the console.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "auth/account.hpp"
#include "base/records.hpp"
#include "base/result.hpp"
#include "base/settings.hpp"
#include "mc/game_files.hpp"
#include "mc/instance.hpp"
#include "mc/rules.hpp"
#include "mc/version_document.hpp"

namespace cv::play {

inline constexpr std::string_view kClasspathSeparator = ":";

struct JavaCommand {
  std::vector<std::string> jvm;
  std::string main_class;
  std::vector<std::string> game;  // quick play last
};

using Placeholders = std::map<std::string, std::string, std::less<>>;

// The twenty ${name} values of one launch. Holds the game token.
Placeholders launch_placeholders(const mc::GameFiles& files, const auth::Account& account,
                                 const std::filesystem::path& game_dir);

// Replaces each ${name} the map has; unknown and unterminated ones stay as
// written, and inserted values are not scanned again.
std::string expand_placeholders(std::string_view text, const Placeholders& values);

// The unexpanded texts of a version's "jvm" or "game" arguments that apply to host.
std::vector<std::string> version_arguments(const std::optional<std::vector<mc::Argument>>& arguments,
                                           const mc::HostProfile& host);

// "-Xmx{M}M" and "-Xms{M/2, at least 512}M", M kept within 1024..65536.
std::vector<std::string> heap_arguments(std::uint32_t memory_mb);

std::span<const std::string_view> tuned_gc_flags();

// Empty, two or four texts opening a world of the game directory or joining a server.
std::vector<std::string> quick_play_arguments(const std::optional<Quick>& quick,
                                              const std::filesystem::path& game_dir,
                                              const mc::VersionDocument& document);

// The whole line. The instance's memory_mb, when not 0, replaces the
// setting's. Quick play adds "Going straight to {}" to the instance's console.
// Failure: "This version has no main class."
Result<JavaCommand> build_java_command(const mc::GameFiles& files, const mc::Instance& instance,
                                       const Settings& settings, const auth::Account& account,
                                       const std::optional<Quick>& quick,
                                       const std::filesystem::path& game_dir,
                                       const mc::HostProfile& host = mc::host_profile());

// Creates every folder a "name=value" JVM argument names inside natives_dir;
// failures are ignored.
void create_natives_folders(const std::vector<std::string>& jvm,
                            const std::filesystem::path& natives_dir);

// With Java 9 or newer: writes the classpath after the first "-cp" or
// "-classpath" to the instance's "classpath.txt" and replaces the pair by
// "@<that file>". Failures: instance_dir's refusal, the operating system's text.
Result<> write_classpath_file(std::string_view instance_id, std::uint64_t java_major,
                              std::vector<std::string>& jvm);

}  // namespace cv::play
