// The table against the list of commands the page calls, and name matching.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "calls.hpp"
#include "app/command_table.hpp"
#include "base/regex.hpp"
#include "support/files.hpp"

namespace cv::app {
namespace {

// One row of the expected table, compared field by field with the real row of the same name.
struct Expected {
  const char* name;
  const char* owner;  // the module that holds the handler
  // True for Runs::Sync. It is also checked against kSyncList, so a command that changes sides
  // needs both lists edited.
  bool sync;
  const char* args;  // "key kind, ..." in reading order
};

// Written out from the interface's list of commands, not from the table.
const Expected kCommands[] = {
    {"get_settings", "app", true, ""},
    {"save_settings", "app", true, "settings Settings"},
    {"features", "app", true, ""},
    {"system_memory_mb", "app", true, ""},
    {"open_url", "app", true, "url text"},
    {"open_data_folder", "app", true, ""},
    {"open_instance_folder", "app", true, "id text, sub text"},
    {"update_check", "update", false, ""},
    {"update_install", "update", true, ""},
    {"get_versions", "mc", false, ""},
    {"get_loader_versions", "mc", false, "loader text, mcVersion text"},
    {"list_instances", "mc", true, ""},
    {"list_jobs", "mc", true, ""},
    {"create_instance", "app", true, "name text, version text, loader text, loaderVersion text"},
    {"install_instance", "mc", false, "id text"},
    {"delete_instance", "mc", false, "id text"},
    {"login_start", "auth", false, ""},
    {"login_poll", "auth", false, "deviceCode text, interval u64, expiresIn u64"},
    {"login_cancel", "auth", true, ""},
    {"login_running", "auth", true, ""},
    {"list_accounts", "auth", true, ""},
    {"select_account", "auth", true, "uuid text"},
    {"remove_account", "online", true, "uuid text"},
    {"get_profile", "skins", false, ""},
    {"upload_skin", "skins", false, "body"},
    {"reset_skin", "skins", false, ""},
    {"set_cape", "skins", false, "id text"},
    {"default_skins", "skins", false, ""},
    {"skin_packs", "skins", false, ""},
    {"add_to_library", "skins", true, "body"},
    {"import_skin_pack", "skins", true, "body"},
    {"delete_skin_pack", "skins", true, "pack text"},
    {"delete_library_skin", "skins", true, "pack text, id text"},
    {"launch_instance", "play", false, "id text, quick Quick?"},
    {"stop_instance", "play", true, "id text"},
    {"get_game_log", "console", true, "id text"},
    {"crash_report", "crash", false, "id text"},
    {"preflight", "preflight", false, "instance text"},
    {"memory_advice", "preflight", false, "instance text"},
    {"set_instance_memory", "preflight", false, "instance text, memoryMb u32"},
    {"gpus", "gpu", false, ""},
    {"ping_server", "ping", false, "address text"},
    {"recents", "recents", false, "instance text"},
    {"search_mods", "mods", false,
     "source text, query text, kind text, mcVersion text, loader text, offset u32, sort text?, "
     "category text?"},
    {"project_details", "mods", false, "source text, id text"},
    {"mod_versions", "mods", false,
     "instance text, source text, project text, kind text, current text, crashed flag"},
    {"install_mod", "mods", false,
     "instance text, source text, project text, kind text, title text, icon text, version text?"},
    {"list_installs", "mods", true, ""},
    {"install_modpack", "packs", false, "source text, project text, title text"},
    {"fix_dependencies", "deps", false, "instance text"},
    {"pack_status", "packs", false, "instance text"},
    {"pack_update", "packs", false, "instance text"},
    {"list_mods", "installed", false, "instance text"},
    {"check_updates", "installed", false, "instance text"},
    {"update_mods", "installed", false, "instance text, files texts"},
    {"toggle_mod", "installed", true, "instance text, kind text, file text"},
    {"remove_mod", "installed", false, "instance text, kind text, file text"},
    {"export_mrpack", "packs", false, "instance text, withConfig flag"},
    {"import_mrpack", "packs", false, "body"},
    {"cosmetics_get", "cosmetics", false, ""},
    {"cosmetics_set", "cosmetics", false, "look Look"},
    {"presets_list", "presets", true, ""},
    {"preset_save", "presets", true, "name text, skin text, variant text, look Look"},
    {"preset_delete", "presets", true, "id text"},
    {"clip", "clips", false, "id text"},
    {"friends_get", "friends", false, ""},
    {"friend_add", "friends", false, "name text"},
    {"friend_remove", "friends", false, "uuid text"},
    {"party_get", "party", false, ""},
    {"party_set", "party", false, "create flag, label text, share text, server text"},
    {"party_invite", "party", false, "uuid text"},
    {"party_remove", "party", false, "uuid text"},
    {"party_answer", "party", false, "party text, yes flag"},
    {"party_leave", "party", false, ""},
    {"party_ready", "party", false, "ready flag"},
    {"party_start", "party", false, ""},
    {"share_create", "share", false, "instance text"},
    {"share_lookup", "share", false, "code text"},
    {"share_import", "share", false, "code text"},
    {"import_scan", "imports", false, ""},
    {"import_inspect", "imports", false, "path text"},
    {"import_instance", "imports", false,
     "path text, name text, version text, loader text, loaderVersion text"},
    {"move_check", "moving", false, "instance text, target text"},
    {"move_instance", "moving", false, "instance text, target text"},
    {"waiting_list", "waiting", true, "instance text"},
    {"waiting_forget", "waiting", true, "instance text, project text"},
    {"waiting_check", "waiting", false, ""},
    {"list_worlds", "worlds", false, "instance text"},
    {"delete_world", "worlds", false, "instance text, id text"},
    {"open_world", "worlds", true, "instance text, id text"},
    {"backup_world", "worlds", false, "instance text, world text"},
    {"list_backups", "worlds", false, "instance text, world text"},
    {"restore_backup", "worlds", false, "instance text, world text, file text"},
    {"delete_backup", "worlds", false, "instance text, world text, file text"},
    {"list_datapacks", "datapacks", false, "instance text"},
    {"toggle_datapack", "datapacks", true, "instance text, file text"},
    {"remove_datapack", "datapacks", false, "instance text, file text"},
    {"list_sets", "sets", false, "instance text"},
    {"save_set", "sets", false, "instance text, name text"},
    {"apply_set", "sets", false, "instance text, name text"},
    {"delete_set", "sets", false, "instance text, name text"},
    {"storage_usage", "storage", false, ""},
    {"storage_clean", "storage", false, "what text"},
    {"list_screenshots", "shots", false, ""},
    {"open_screenshot", "shots", true, "instance text, file text"},
    {"reveal_screenshot", "shots", true, "instance text, file text"},
    {"delete_screenshot", "shots", false, "instance text, file text"},
    {"list_dir", "files", false, "instance text, rel text"},
    {"open_dir", "files", true, "instance text, rel text"},
    {"open_replays", "worlds", true, "instance text"},
};

// The synchronous commands as the interface's contract lists them together.
const char* const kSyncList[] = {
    "get_settings",
    "save_settings",
    "features",
    "system_memory_mb",
    "open_url",
    "open_data_folder",
    "open_instance_folder",
    "update_install",
    "list_instances",
    "list_jobs",
    "create_instance",
    "login_cancel",
    "login_running",
    "list_accounts",
    "select_account",
    "remove_account",
    "add_to_library",
    "import_skin_pack",
    "delete_skin_pack",
    "delete_library_skin",
    "stop_instance",
    "get_game_log",
    "list_installs",
    "toggle_mod",
    "presets_list",
    "preset_save",
    "preset_delete",
    "waiting_list",
    "waiting_forget",
    "open_world",
    "toggle_datapack",
    "open_screenshot",
    "reveal_screenshot",
    "open_dir",
    "open_replays",
};

// Gives the words used in the args column of kCommands. The two have to agree letter for letter,
// as the descriptions are compared as strings; a trailing "?" marks an optional argument.
std::string kind_name(app::ArgKind kind) {
  switch (kind) {
    case app::ArgKind::Text:
      return "text";
    case app::ArgKind::Flag:
      return "flag";
    case app::ArgKind::U32:
      return "u32";
    case app::ArgKind::U64:
      return "u64";
    case app::ArgKind::OptionalText:
      return "text?";
    case app::ArgKind::TextList:
      return "texts";
    case app::ArgKind::Look:
      return "Look";
    case app::ArgKind::OptionalQuick:
      return "Quick?";
    case app::ArgKind::Settings:
      return "Settings";
    case app::ArgKind::Body:
      return "body";
  }
  // Reached for a kind without a case above. No row of kCommands uses this text alone, so a new
  // kind in the table makes the comparison fail until it is named here.
  return "?";
}

// Turns a row's arguments into the notation of kCommands. For open_instance_folder it appends "id
// text", then the separator, then "sub text", giving "id text, sub text"; a row without arguments
// gives an empty string.
std::string describe_args(const app::Command& row) {
  std::string out;
  for (const auto& arg : row.args) {
    // The separator goes before each entry but the first, so none trails at the end.
    if (!out.empty()) out += ", ";
    // A raw body has no key to show, so its kind stands alone.
    out += arg.kind == app::ArgKind::Body ? "body" : std::string(arg.key) + " " + kind_name(arg.kind);
  }
  return out;
}

// Compares in both directions. The loop finds each expected command in the table and checks its
// fields; the sets after it catch commands that the table holds but the list does not. Adding a
// command means changing kCommands, the two counts of 110 and, if it is synchronous, kSyncList and
// its count.
TEST(CommandTable, HoldsExactlyTheInterfaceCommands) {
  std::set<std::string> sync_list(std::begin(kSyncList), std::end(kSyncList));
  // A set drops repeats, so this also fails when a name is entered twice in kSyncList.
  ASSERT_EQ(sync_list.size(), 35u);
  std::set<std::string> expected_names;
  for (const auto& c : kCommands) {
    SCOPED_TRACE(c.name);
    expected_names.insert(c.name);
    const app::Command* row = app::command_table().find(c.name);
    // ASSERT, because the lines below go through the pointer.
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->name, c.name);
    EXPECT_EQ(row->owner, c.owner);
    EXPECT_EQ(row->runs == app::Runs::Sync, c.sync);
    // A name missing from kSyncList fails here, and so does an asynchronous one listed there by
    // mistake.
    EXPECT_EQ(sync_list.count(c.name) == 1, c.sync);
    EXPECT_EQ(describe_args(*row), c.args);
  }
  // Repeated names collapse in the set, so a copied row whose name was not changed leaves fewer
  // than 110.
  EXPECT_EQ(expected_names.size(), 110u);
  std::set<std::string> table_names;
  for (const auto& row : app::command_table().rows()) table_names.insert(std::string(row.name));
  // Equal sets still allow a repeated row in the table, which is why its number of rows is
  // compared as well.
  EXPECT_EQ(table_names, expected_names);
  EXPECT_EQ(app::command_table().rows().size(), 110u);  // no name twice
}

// Supplies a value that fits the kind, so that in the test below the missing key is the only thing
// wrong with a call.
json valid_value(app::ArgKind kind) {
  switch (kind) {
    case app::ArgKind::Text:
      return "x";
    case app::ArgKind::Flag:
      return true;
    case app::ArgKind::U32:
    // Both integer widths take 1, which lies within the range of either.
    case app::ArgKind::U64:
      return 1;
    case app::ArgKind::OptionalText:
      return "x";
    case app::ArgKind::TextList:
      return json::array({"a"});
    case app::ArgKind::OptionalQuick:
      // Gives only the world; the server is the other, optional half of a Quick.
      return json::object({{"world", "w"}});
    // Look and Settings are records and get an empty object. Body also ends up here, but the
    // caller skips rows that take one.
    default:
      return json::object();
  }
}

// Every row refuses each missing required argument by its key, the others
// given, before its handler runs.
TEST(CommandTable, EveryRowRefusesAMissingRequiredKey) {
  for (const auto& row : app::command_table().rows()) {
    SCOPED_TRACE(std::string(row.name));
    std::string name(row.name);
    bool raw = !row.args.empty() && row.args[0].kind == app::ArgKind::Body;
    // Such a row reads the request's bytes and has no key that could be missing.
    if (raw) continue;
    json full = json::object();
    // Built from the table itself, so a new row is covered without any change here.
    for (const auto& arg : row.args) full[std::string(arg.key)] = valid_value(arg.kind);
    // A row without arguments makes no turn, so commands such as update_install are not called by
    // this test.
    for (const auto& arg : row.args) {
      // Leaving out an optional argument is valid. The call would then get through to the real
      // handler.
      if (arg.kind == app::ArgKind::OptionalText || arg.kind == app::ArgKind::OptionalQuick) continue;
      // A fresh copy for each argument, so exactly one key is missing at a time.
      json without = full;
      without.erase(std::string(arg.key));
      std::string key(arg.key);
      // The key appears twice in the sentence. For delete_world without its id it reads: invalid
      // args `id` for command `delete_world`: command delete_world missing required key id.
      EXPECT_EQ(test::invoke(name, without),
                test::error("invalid args `" + key + "` for command `" + name + "`: command " +
                            name + " missing required key " + key));
    }
  }
}

// Every command the page calls, read from its scripts, has a row. A call must
// name its command literally, so none escapes the check.
TEST(CommandTable, HoldsEveryCommandThePageCalls) {
  namespace fs = std::filesystem;
  // Counts calls of either function, whatever their first argument is. The word boundary keeps out
  // longer names that merely end in "invoke".
  const std::regex any_call(R"(\binvoke(Bytes)?\()");
  // Matches only calls whose first argument is a quoted name. Group 1 is the opening quote, which
  // \1 requires again as the closing one, and group 2 is the name. The "Bytes" part is a
  // non-capturing group so that these numbers hold.
  const std::regex named_call(R"(\binvoke(?:Bytes)?\(\s*(['"`])([A-Za-z0-9_]+)\1)");
  std::set<std::string> called;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(CV_SOURCE_DIR) / "ui" / "src")) {
    if (entry.path().extension() != ".js" || entry.path().filename() == "bridge.js") continue;
    SCOPED_TRACE(entry.path().string());
    // The regex iterators below point into this string, so it has to be a named variable that
    // outlives them.
    std::string script = test::read_file(entry.path());
    auto calls = std::distance(std::sregex_iterator(script.begin(), script.end(), any_call),
                               std::sregex_iterator());
    long named = 0;
    for (std::sregex_iterator it(script.begin(), script.end(), named_call), end; it != end; ++it) {
      // The set keeps one entry for a command called from several places, while named counts every
      // call.
      called.insert((*it)[2].str());
      ++named;
    }
    // A difference means a call whose name could not be read. With invoke("features") and
    // invoke(cmd) in one script, calls is 2 and named is 1, and the trace gives the script's path.
    EXPECT_EQ(named, calls);
  }
  // Without this, a scan that found no calls would pass, since the loop below would have nothing
  // to check.
  ASSERT_FALSE(called.empty());
  for (const auto& name : called) {
    SCOPED_TRACE(name);
    EXPECT_NE(app::command_table().find(name), nullptr);
  }
}

// Lookup does no trimming, case folding or prefix matching. The names are near misses of real
// ones: other case, spaces around, one letter too few or too many, another separator, a line break
// at the end.
TEST(CommandTable, NamesMatchByteForByte) {
  const std::string longest(64, 'x');
  using namespace std::string_literals;
  // The s suffix keeps the zero byte as part of the name. As a plain literal it would end there
  // and become "get_settings", which does exist.
  const std::vector<std::string> names = {
      "Features",         "FEATURES", "features ", " features",       "feature",
      "get_settings\n",   "open-url", "",          "get_settings\0"s, longest,
      "launch_instance_", "clipx",    "cli"};
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(app::command_table().find(name), nullptr);
    bool answered = false;
    // For an unknown name dispatch_command returns false and leaves the responder alone, so it is
    // up to the caller to answer.
    EXPECT_FALSE(app::dispatch_command(app::Call{name, json::object(), {}, [&](app::Reply) { answered = true; }}));
    EXPECT_FALSE(answered);
  }
}

// The name goes into the text untouched: the trailing space of "Features " gives two spaces before
// "not found", and an empty name leaves two spaces after "Command".
TEST(CommandTable, UnknownCommandTextCarriesTheNameAsItCame) {
  EXPECT_EQ(app::unknown_command_text("Features "), "Command Features  not found");
  EXPECT_EQ(app::unknown_command_text(""), "Command  not found");
}

}  // namespace
}  // namespace cv::app
