// The table against the list of commands the page calls, and name matching.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include "calls.hpp"
#include "main/command_table.hpp"
#include "support/files.hpp"

namespace cv {
namespace {

// Checks the command table against two hand-written lists and against the page's own scripts, so a
// row that is renamed, dropped or given other arguments fails here. The first test compares rows
// with the lists field by field, with describe_args turning a row's arguments into the text form
// the list uses. The next sends calls through test::invoke to see how arguments are read on rows
// not yet built. The last ones scan the scripts for command names and try near misses against both
// the lookup and the dispatcher.
struct Expected {
  const char* name;
  int subsystem;
  bool sync;
  // Spelled as describe_args builds it, so the two compare as plain strings. A command without
  // arguments has an empty text, a trailing "?" marks an optional kind, and a body stands alone
  // because it has no key.
  const char* args;  // "key kind, ..." in reading order
};

// Written out from the interface's list of commands, not from the table.
const Expected kCommands[] = {
    {"get_settings", 1, true, ""},
    {"save_settings", 1, true, "settings Settings"},
    {"features", 1, true, ""},
    {"system_memory_mb", 1, true, ""},
    {"open_url", 1, true, "url text"},
    {"open_data_folder", 1, true, ""},
    {"open_instance_folder", 1, true, "id text, sub text"},
    {"update_check", 1, false, ""},
    {"update_install", 1, true, ""},
    {"get_versions", 2, false, ""},
    {"get_loader_versions", 2, false, "loader text, mcVersion text"},
    {"list_instances", 2, true, ""},
    {"create_instance", 2, true, "name text, version text, loader text, loaderVersion text"},
    {"install_instance", 2, false, "id text"},
    {"delete_instance", 2, false, "id text"},
    {"login_start", 3, false, ""},
    {"login_poll", 3, false, "deviceCode text, interval u64, expiresIn u64"},
    {"login_cancel", 3, true, ""},
    {"list_accounts", 3, true, ""},
    {"select_account", 3, true, "uuid text"},
    {"remove_account", 3, true, "uuid text"},
    {"get_profile", 3, false, ""},
    {"upload_skin", 3, false, "body"},
    {"reset_skin", 3, false, ""},
    {"set_cape", 3, false, "id text"},
    {"default_skins", 3, false, ""},
    {"skin_packs", 3, false, ""},
    {"add_to_library", 3, true, "body"},
    {"import_skin_pack", 3, true, "body"},
    {"delete_skin_pack", 3, true, "pack text"},
    {"delete_library_skin", 3, true, "pack text, id text"},
    {"launch_instance", 4, false, "id text, quick Quick?"},
    {"stop_instance", 4, true, "id text"},
    {"get_game_log", 4, true, "id text"},
    {"crash_report", 4, false, "id text"},
    {"preflight", 4, false, "instance text"},
    {"memory_advice", 4, false, "instance text"},
    {"set_instance_memory", 4, false, "instance text, memoryMb u32"},
    {"gpus", 4, false, ""},
    {"ping_server", 4, false, "address text"},
    {"recents", 4, false, "instance text"},
    {"search_mods", 5, false,
     "source text, query text, kind text, mcVersion text, loader text, offset u32, sort text?, "
     "category text?"},
    {"project_details", 5, false, "source text, id text"},
    {"mod_versions", 5, false,
     "instance text, source text, project text, kind text, current text, crashed flag"},
    {"install_mod", 5, false,
     "instance text, source text, project text, kind text, title text, icon text, version text?"},
    {"install_modpack", 5, false, "source text, project text, title text"},
    {"fix_dependencies", 5, false, "instance text"},
    {"pack_status", 5, false, "instance text"},
    {"pack_update", 5, false, "instance text"},
    {"list_mods", 6, false, "instance text"},
    {"check_updates", 6, false, "instance text"},
    {"update_mods", 6, false, "instance text, files texts"},
    {"toggle_mod", 6, true, "instance text, kind text, file text"},
    {"remove_mod", 6, false, "instance text, kind text, file text"},
    {"export_mrpack", 6, false, "instance text, withConfig flag"},
    {"import_mrpack", 6, false, "body"},
    {"cosmetics_get", 7, false, ""},
    {"cosmetics_set", 7, false, "look Look"},
    {"presets_list", 7, true, ""},
    {"preset_save", 7, true, "name text, skin text, variant text, look Look"},
    {"preset_delete", 7, true, "id text"},
    {"clip", 7, false, "id text"},
    {"friends_get", 7, false, ""},
    {"friend_add", 7, false, "name text"},
    {"friend_remove", 7, false, "uuid text"},
    {"party_get", 7, false, ""},
    {"party_set", 7, false, "create flag, label text, share text, server text"},
    {"party_invite", 7, false, "uuid text"},
    {"party_remove", 7, false, "uuid text"},
    {"party_answer", 7, false, "party text, yes flag"},
    {"party_leave", 7, false, ""},
    {"party_ready", 7, false, "ready flag"},
    {"party_start", 7, false, ""},
    {"share_create", 7, false, "instance text"},
    {"share_lookup", 7, false, "code text"},
    {"share_import", 7, false, "code text"},
    {"import_scan", 8, false, ""},
    {"import_inspect", 8, false, "path text"},
    {"import_instance", 8, false,
     "path text, name text, version text, loader text, loaderVersion text"},
    {"move_check", 8, false, "instance text, target text"},
    {"move_instance", 8, false, "instance text, target text"},
    {"waiting_list", 8, true, "instance text"},
    {"waiting_forget", 8, true, "instance text, project text"},
    {"waiting_check", 8, false, ""},
    {"list_worlds", 8, false, "instance text"},
    {"delete_world", 8, false, "instance text, id text"},
    {"open_world", 8, true, "instance text, id text"},
    {"backup_world", 8, false, "instance text, world text"},
    {"list_backups", 8, false, "instance text, world text"},
    {"restore_backup", 8, false, "instance text, world text, file text"},
    {"delete_backup", 8, false, "instance text, world text, file text"},
    {"list_datapacks", 8, false, "instance text"},
    {"toggle_datapack", 8, true, "instance text, file text"},
    {"remove_datapack", 8, false, "instance text, file text"},
    {"list_sets", 8, false, "instance text"},
    {"save_set", 8, false, "instance text, name text"},
    {"apply_set", 8, false, "instance text, name text"},
    {"delete_set", 8, false, "instance text, name text"},
    {"storage_usage", 8, false, ""},
    {"storage_clean", 8, false, "what text"},
    {"list_screenshots", 8, false, ""},
    {"open_screenshot", 8, true, "instance text, file text"},
    {"reveal_screenshot", 8, true, "instance text, file text"},
    {"delete_screenshot", 8, false, "instance text, file text"},
    {"list_dir", 8, false, "instance text, rel text"},
    {"open_dir", 8, true, "instance text, rel text"},
    {"open_replays", 8, true, "instance text"},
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
    "create_instance",
    "login_cancel",
    "list_accounts",
    "select_account",
    "remove_account",
    "add_to_library",
    "import_skin_pack",
    "delete_skin_pack",
    "delete_library_skin",
    "stop_instance",
    "get_game_log",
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

// There is no default case, so a compiler that checks enum switches can point out a kind added
// later. Until it gets a case here it prints "?", which matches no expected text.
std::string kind_name(ArgKind kind) {
  switch (kind) {
    case ArgKind::Text:
      return "text";
    case ArgKind::Flag:
      return "flag";
    case ArgKind::U32:
      return "u32";
    case ArgKind::U64:
      return "u64";
    case ArgKind::OptionalText:
      return "text?";
    case ArgKind::TextList:
      return "texts";
    case ArgKind::Look:
      return "Look";
    case ArgKind::OptionalQuick:
      return "Quick?";
    case ArgKind::Settings:
      return "Settings";
    case ArgKind::Body:
      return "body";
  }
  return "?";
}

// The separator goes in only once there is text before it, so two text arguments "id" and "sub"
// give "id text, sub text" and no arguments give an empty string.
std::string describe_args(const Command& row) {
  std::string out;
  for (const auto& arg : row.args) {
    if (!out.empty()) out += ", ";
    out += arg.kind == ArgKind::Body ? "body" : std::string(arg.key) + " " + kind_name(arg.kind);
  }
  return out;
}

TEST(CommandTable, HoldsExactlyTheInterfaceCommands) {
  // A set drops duplicates, so the size of 32 also shows that no name was written twice.
  std::set<std::string> sync_list(std::begin(kSyncList), std::end(kSyncList));
  ASSERT_EQ(sync_list.size(), 32u);
  std::set<std::string> expected_names;
  for (const auto& c : kCommands) {
    SCOPED_TRACE(c.name);
    expected_names.insert(c.name);
    const Command* row = command_table().find(c.name);
    // Fatal on purpose, because the checks below read through the pointer.
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->name, c.name);
    EXPECT_EQ(row->subsystem, c.subsystem);
    EXPECT_EQ(row->runs == Runs::Sync, c.sync);
    // Ties the two hand-written lists together: a command marked sync must be in kSyncList, and
    // one marked otherwise must not be.
    EXPECT_EQ(sync_list.count(c.name) == 1, c.sync);
    EXPECT_EQ(describe_args(*row), c.args);
  }
  EXPECT_EQ(expected_names.size(), 107u);
  // The loop above finds only rows missing from the table. Comparing the whole sets also catches a
  // row the list doesn't have. The set would hide a repeated row, hence the separate count of the
  // rows themselves.
  std::set<std::string> table_names;
  for (const auto& row : command_table().rows()) table_names.insert(std::string(row.name));
  EXPECT_EQ(table_names, expected_names);
  EXPECT_EQ(command_table().rows().size(), 107u);  // no name twice
}

// Gives the smallest value that should be accepted for a kind. Look and Settings fall to the
// default and get an empty object, so their fields must all be optional for the not-built answer
// to be reached.
json valid_value(ArgKind kind) {
  switch (kind) {
    case ArgKind::Text:
      return "x";
    case ArgKind::Flag:
      return true;
    case ArgKind::U32:
    case ArgKind::U64:
      return 1;
    case ArgKind::OptionalText:
      return "x";
    case ArgKind::TextList:
      return json::array({"a"});
    case ArgKind::OptionalQuick:
      return json::object({{"world", "w"}});
    default:
      return json::object();
  }
}

// Every row without its subsystem reads its arguments, refusing the first
// missing one in reading order, and only then says it is not built.
TEST(CommandTable, RowsNotBuiltReadTheirArgumentsFirst) {
  for (const auto& row : command_table().rows()) {
    if (row.built) continue;
    SCOPED_TRACE(std::string(row.name));
    std::string name(row.name);
    // A body takes the whole payload instead of a key in a JSON object, so such a row is sent raw
    // bytes and its object stays empty. The empty check comes first because args[0] doesn't exist
    // for a command without arguments.
    bool raw = !row.args.empty() && row.args[0].kind == ArgKind::Body;
    json full = json::object();
    for (const auto& arg : row.args)
      if (!raw) full[std::string(arg.key)] = valid_value(arg.kind);
    // With nothing missing, the call has to get past the argument reading and end at the not-built
    // answer.
    EXPECT_EQ(test::invoke(name, raw ? test::Payload(test::bytes("PK")) : test::Payload(full)),
              test::not_built());
    for (const auto& arg : row.args) {
      // A body has no key to leave out, and a missing optional argument is no error, so neither
      // can produce the refusal below.
      if (raw || arg.kind == ArgKind::OptionalText || arg.kind == ArgKind::OptionalQuick) continue;
      // Each round starts from a fresh copy, so exactly one key is missing and the refusal has to
      // name that one.
      json without = full;
      without.erase(std::string(arg.key));
      std::string key(arg.key);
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
  // Counts calls whatever their argument is. The word boundary keeps a longer name that merely
  // ends in "invoke" from counting.
  const std::regex any_call(R"(\binvoke(Bytes)?\()");
  // Group 1 is the opening quote, and \1 demands the same one at the end; group 2 is the command
  // name. The Bytes group doesn't capture here, which keeps those numbers in place. For
  // invoke("clip", args) group 2 is clip, while invoke(name) doesn't match at all.
  const std::regex named_call(R"(\binvoke(?:Bytes)?\(\s*(['"`])([A-Za-z0-9_]+)\1)");
  std::set<std::string> called;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(CV_SOURCE_DIR) / "ui" / "src")) {
    if (entry.path().extension() != ".js" || entry.path().filename() == "bridge.js") continue;
    SCOPED_TRACE(entry.path().string());
    // The regex iterators point into this string, so it has to be a named variable that outlives
    // both passes.
    std::string script = test::read_file(entry.path());
    auto calls = std::distance(std::sregex_iterator(script.begin(), script.end(), any_call),
                               std::sregex_iterator());
    long named = 0;
    for (std::sregex_iterator it(script.begin(), script.end(), named_call), end; it != end; ++it) {
      called.insert((*it)[2].str());
      ++named;
    }
    // A call with a computed name is counted by the first pattern but not by the second. Two
    // calls, one of them invoke(name), give 1 against 2 and fail, with the script's path in the
    // trace.
    EXPECT_EQ(named, calls);
  }
  // If the patterns matched nothing, the loop below would pass without checking a single name.
  ASSERT_FALSE(called.empty());
  for (const auto& name : called) {
    SCOPED_TRACE(name);
    EXPECT_NE(command_table().find(name), nullptr);
  }
}

TEST(CommandTable, NamesMatchByteForByte) {
  const std::string longest(64, 'x');
  using namespace std::string_literals;
  // Near misses of real names: other case, blanks at either end, a prefix such as "cli", an extra
  // letter as in "clipx". The s suffix on "get_settings\0" keeps its zero byte; as a plain literal
  // it would end there and become the real command's name.
  const std::vector<std::string> names = {
      "Features",         "FEATURES", "features ", " features",       "feature",
      "get_settings\n",   "open-url", "",          "get_settings\0"s, longest,
      "launch_instance_", "clipx",    "cli"};
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(command_table().find(name), nullptr);
    bool answered = false;
    // An unknown name is reported through the return value alone. The reply callback must stay
    // uncalled, so that the caller can still give the one answer itself.
    EXPECT_FALSE(dispatch_command(Call{name, json::object(), {}, [&](Reply) { answered = true; }}));
    EXPECT_FALSE(answered);
  }
}

TEST(CommandTable, UnknownCommandTextCarriesTheNameAsItCame) {
  // The name is neither trimmed nor quoted. Its own trailing blank and the one in the sentence
  // give two blanks before "not found", and an empty name leaves two as well.
  EXPECT_EQ(unknown_command_text("Features "), "Command Features  not found");
  EXPECT_EQ(unknown_command_text(""), "Command  not found");
}

}  // namespace
}  // namespace cv
