/*
 * Turns a version's files, an instance, the settings and an account into the Java command that
 * starts the game. build_java_command gathers the JVM arguments, the main class and the game
 * arguments, filling "${name}" placeholders from one table. Two further steps work on the finished
 * JVM list: create_natives_folders makes the folders it names, and write_classpath_file moves the
 * class path into an argument file. The latter changes the list in place, so it needs the list
 * after expansion.
 */
#include "play/command_line.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "base/paths.hpp"
#include "console/game_log.hpp"
#include "console/redaction.hpp"
#include "base/endpoints.hpp"
#include "base/os_error.hpp"
#include "base/text.hpp"
#include "mc/assets.hpp"
#include "mc/libraries.hpp"
#include "play/server_address.hpp"
#include "base/words.hpp"

namespace cv::play {
namespace fs = std::filesystem;
namespace {

// The unlock flag has to stay ahead of the experimental ones, such as G1NewSizePercent: HotSpot
// reads options in order and refuses to start otherwise.
constexpr std::array<std::string_view, 16> kTunedGc = {
    "-XX:+UnlockExperimentalVMOptions",
    "-XX:+UseG1GC",
    "-XX:+ParallelRefProcEnabled",
    "-XX:MaxGCPauseMillis=200",
    "-XX:+DisableExplicitGC",
    "-XX:G1NewSizePercent=30",
    "-XX:G1MaxNewSizePercent=40",
    "-XX:G1HeapRegionSize=8M",
    "-XX:G1ReservePercent=20",
    "-XX:G1HeapWastePercent=5",
    "-XX:G1MixedGCCountTarget=4",
    "-XX:InitiatingHeapOccupancyPercent=15",
    "-XX:G1MixedGCLiveThresholdPercent=90",
    "-XX:SurvivorRatio=32",
    "-XX:MaxTenuringThreshold=1",
    "-XX:+PerfDisableSharedMem",
};

std::string path_text(const fs::path& path) { return utf8_lossy(path.native()); }

bool has_space(std::string_view text) {
  for (std::size_t at = 0; at < text.size(); ++at)
    if (space_length(text, at)) return true;
  return false;
}

// Each text gives exactly one argument. A value with spaces, such as a game folder "/games/My
// Pack", therefore stays whole, provided the text was split before it came here.
void append_expanded(std::vector<std::string>& out, const std::vector<std::string>& texts,
                     const Placeholders& values) {
  for (const auto& text : texts) out.push_back(expand_placeholders(text, values));
}

// The merge gives every loader profile both argument lists, empty when
// neither document had one (an old version with "minecraftArguments"): an
// empty list counts as none, or such a version would start without its class
// path and game arguments.
bool has_arguments(const std::optional<std::vector<mc::Argument>>& arguments) {
  return arguments && !arguments->empty();
}

}  // namespace

// The table holds the account's token in plain form, alone and inside auth_session, so expanded
// arguments are as secret as the token itself. The class path is joined with a separator between
// entries and none at the ends: a.jar and b.jar give "a.jar:b.jar" where the separator is ":".
Placeholders launch_placeholders(const mc::GameFiles& files, const auth::Account& account,
                                 const fs::path& game_dir) {
  std::string classpath;
  for (const auto& entry : files.classpath) {
    if (!classpath.empty()) classpath += kClasspathSeparator;
    classpath += path_text(entry);
  }
  return {
      {"auth_player_name", account.name},
      {"auth_uuid", account.uuid},
      {"auth_access_token", account.mc_token},
      {"auth_session", "token:" + account.mc_token + ":" + account.uuid},
      {"auth_xuid", account.xuid},
      {"clientid", std::string(endpoints().oauth_client_id)},
      {"user_type", "msa"},
      {"user_properties", "{}"},
      {"version_name", files.version},
      {"version_type", files.document.type},
      {"game_directory", path_text(game_dir)},
      {"assets_root", path_text(assets_dir())},
      {"game_assets", path_text(files.assets_dir)},
      {"assets_index_name", files.asset_index},
      {"natives_directory", path_text(files.natives_dir)},
      {"library_directory", path_text(libraries_dir())},
      {"classpath", classpath},
      {"classpath_separator", std::string(kClasspathSeparator)},
      {"launcher_name", "corvane-launcher"},
      {"launcher_version", std::string(kVersion)},
  };
}

// One pass from left to right. With name = "x", "a${name}b${other}" gives "axb${other}": an
// unknown placeholder is kept as written. A "${" without a closing brace ends the search, and the
// rest is copied unchanged.
std::string expand_placeholders(std::string_view text, const Placeholders& values) {
  std::string out;
  for (;;) {
    auto open = text.find("${");
    if (open == std::string_view::npos) break;
    auto close = text.find('}', open + 2);
    if (close == std::string_view::npos) break;
    out.append(text.substr(0, open));
    auto name = text.substr(open + 2, close - open - 2);
    if (auto it = values.find(name); it != values.end())
      out.append(it->second);
    else
      out.append(text.substr(open, close - open + 1));
    // Moves past the placeholder in the input, so an inserted value that itself contains "${" is
    // never expanded again.
    text.remove_prefix(close + 1);
  }
  out.append(text);
  return out;
}

// An argument whose rules refuse this host drops out with all its values; one that is allowed
// keeps them next to each other and in order, so an option isn't parted from its value.
std::vector<std::string> version_arguments(const std::optional<std::vector<mc::Argument>>& arguments,
                                           const mc::HostProfile& host) {
  std::vector<std::string> out;
  if (!arguments) return out;
  for (const auto& argument : *arguments)
    if (mc::rules_allow(argument.rules, host))
      out.insert(out.end(), argument.values.begin(), argument.values.end());
  return out;
}

// The maximum is held between 1024 and 65536 MB and the start size is half of it: 4096 gives
// -Xmx4096M and -Xms2048M, and 0 gives -Xmx1024M and -Xms512M.
std::vector<std::string> heap_arguments(std::uint32_t memory_mb) {
  std::uint32_t m = std::clamp<std::uint32_t>(memory_mb, 1024, 65536);
  return {"-Xmx" + std::to_string(m) + "M",
          "-Xms" + std::to_string(std::max<std::uint32_t>(m / 2, 512)) + "M"};
}

std::span<const std::string_view> tuned_gc_flags() { return kTunedGc; }

// The result is empty or starts with an option followed by its value; build_java_command relies on
// that when it reads the second element. A world takes precedence, and one that can't be opened
// gives an empty result even when a server is set too.
std::vector<std::string> quick_play_arguments(const std::optional<Quick>& quick,
                                              const fs::path& game_dir,
                                              const mc::VersionDocument& document) {
  if (!quick) return {};
  const bool supported = document.quick_play;
  auto world = std::string(trim_space(quick->world.value_or("")));
  auto server = std::string(trim_space(quick->server.value_or("")));
  // A NUL would cut the path checked and the argument passed at different places.
  if (!world.empty()) {
    // The explicit length 3 keeps the NUL in the set; without it the literal would end before it.
    // Refusing separators and ".." keeps the name a single folder under "saves".
    if (world.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos || world == "..")
      return {};
    // With an error code, a failed check counts as a missing world instead of throwing.
    std::error_code ec;
    if (!supported || !fs::exists(game_dir / "saves" / world / "level.dat", ec)) return {};
    return {"--quickPlaySingleplayer", world};
  }
  if (server.empty()) return {};
  // The game would read a leading "-" as another option instead of as the server.
  if (server.starts_with('-') || has_space(server) || server.find('\0') != std::string::npos)
    return {};
  if (supported) return {"--quickPlayMultiplayer", server};
  auto address = parse_server_address(server);
  // Versions without quick play take host and port as separate options, so the text has to be
  // parsed for them.
  return {"--server", address.host, "--port", std::to_string(address.port)};
}

Result<JavaCommand> build_java_command(const mc::GameFiles& files, const mc::Instance& instance,
                                       const Settings& settings, const auth::Account& account,
                                       const std::optional<Quick>& quick, const fs::path& game_dir,
                                       const mc::HostProfile& host) {
  const mc::VersionDocument& document = files.document;
  if (!document.main_class) return fail("This version has no main class.");
  // Registered before the token is put into any argument and before the launcher line below is
  // logged.
  console::add_secret(account.mc_token);
  auto values = launch_placeholders(files, account, game_dir);

  JavaCommand command;
  // The heap sizes come first and the player's own arguments later. HotSpot takes the last of a
  // repeated option, so an -Xmx typed by the player overrides this one.
  command.jvm = heap_arguments(mc::memory_in_use(instance, settings));
  if (settings.tuned_gc)
    for (auto flag : kTunedGc) command.jvm.emplace_back(flag);
  if (has_arguments(document.jvm_arguments))
    append_expanded(command.jvm, version_arguments(document.jvm_arguments, host), values);
  else
    append_expanded(command.jvm,
                    {"-Djava.library.path=${natives_directory}", "-cp", "${classpath}"}, values);
  // These pieces are not expanded: a "${...}" typed by the player reaches Java as it stands.
  for (auto& piece : split_at_space(settings.jvm_args)) command.jvm.push_back(std::move(piece));
  if (files.logging_arg) command.jvm.push_back(*files.logging_arg);

  if (has_arguments(document.game_arguments))
    append_expanded(command.game, version_arguments(document.game_arguments, host), values);
  else if (document.legacy_arguments)
    append_expanded(command.game, split_at_space(*document.legacy_arguments), values);
  command.main_class = *document.main_class;

  auto jump = quick_play_arguments(quick, game_dir, document);
  if (!jump.empty()) {
    console::add_launcher_line(instance.id, "Going straight to " + jump[1]);
    command.game.insert(command.game.end(), jump.begin(), jump.end());
  }
  return command;
}

// Expects expanded arguments, since it compares the text after the first "=" with the natives
// folder. If that is "/n", "-Dkey=/n/sub" creates "/n/sub", while "-cp" and its value are passed
// over unless they hold a matching "=".
void create_natives_folders(const std::vector<std::string>& jvm, const fs::path& natives_dir) {
  auto natives = path_text(natives_dir);
  for (const auto& arg : jvm) {
    auto equals = arg.find('=');
    if (equals == std::string::npos) continue;
    auto value = std::string_view(arg).substr(equals + 1);
    if (!value.starts_with(natives)) continue;
    // Dropped on purpose of the loop: one folder that can't be made doesn't keep the others from
    // being tried.
    std::error_code ec;
    fs::create_directories(fs::path(std::string(value)), ec);
  }
}

Result<> write_classpath_file(std::string_view instance_id, std::uint64_t java_major,
                              std::vector<std::string>& jvm) {
  // Java reads "@" argument files from version 9 on; older ones keep the class path on the command
  // line, which counts as success.
  if (java_major < 9) return {};
  auto option = std::find_if(jvm.begin(), jvm.end(),
                             [](const std::string& a) { return a == "-cp" || a == "-classpath"; });
  if (option == jvm.end() || option + 1 == jvm.end()) return {};
  auto dir = instance_dir(instance_id);
  if (!dir) return std::unexpected(dir.error());
  // Inside quotes Java's argument files read "\\" and "\"" as escapes; on
  // Linux both may stand in a file name, so they are escaped, not replaced.
  std::string content = "-cp \"";
  // A path /a"b\c is written as /a\"b\\c, which Java reads back as the original.
  for (char c : *(option + 1)) {
    if (c == '\\' || c == '"') content += '\\';
    content += c;
  }
  content += "\"\n";

  auto file = *dir / "classpath.txt";
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (!out) return fail(os_error_text(errno));
  bool written = std::fwrite(content.data(), 1, content.size(), out) == content.size();
  // Saved at once, because fclose may overwrite errno.
  int write_errno = errno;
  // Buffered bytes may reach the disk only at the close, so its failure counts as a failed write;
  // an earlier write error keeps its own code.
  if (std::fclose(out) != 0 && written) {
    written = false;
    write_errno = errno;
  }
  if (!written) return fail(os_error_text(write_errno));
  *option = "@" + path_text(file);
  // The path list after the option is now in the file; left here, Java would take it for the main
  // class.
  jvm.erase(option + 1);
  return {};
}

}  // namespace cv::play
