/*
 * Lists the commands as rows, indexes them by the length of their names and forms the replies
 * their handlers lead to. The first call of command_table() builds the rows and their index, and
 * later calls only read them. A caller finds a row by name and calls its run, which reads the
 * arguments in the listed order, stops at the first refusal, and otherwise invokes the handler;
 * either way one of the reply functions at the end forms the answer. Names, owners and keys are
 * views of string literals here, so copying a row never leaves them dangling.
 */
#include "app/command_table.hpp"

#include "app/commands.hpp"
#include "auth/commands.hpp"
#include "clips/commands.hpp"
#include "console/commands.hpp"
#include "cosmetics/commands.hpp"
#include "crash/commands.hpp"
#include "datapacks/commands.hpp"
#include "deps/commands.hpp"
#include "files/commands.hpp"
#include "friends/commands.hpp"
#include "gpu/commands.hpp"
#include "imports/commands.hpp"
#include "installed/commands.hpp"
#include "mc/commands.hpp"
#include "mods/commands.hpp"
#include "moving/commands.hpp"
#include "online/commands.hpp"
#include "packs/commands.hpp"
#include "party/commands.hpp"
#include "ping/commands.hpp"
#include "play/commands.hpp"
#include "preflight/commands.hpp"
#include "presets/commands.hpp"
#include "recents/commands.hpp"
#include "sets/commands.hpp"
#include "share/commands.hpp"
#include "shots/commands.hpp"
#include "skins/commands.hpp"
#include "storage/commands.hpp"
#include "update/commands.hpp"
#include "waiting/commands.hpp"
#include "worlds/commands.hpp"

namespace cv::app {
namespace {

// The value is only recorded in the row. A row's run ignores it and calls the handler on the
// calling thread in both cases, so acting on it is up to the code that calls run.
constexpr Runs sync = Runs::Sync;
// Chosen row by row and not per module: among the worlds rows, list_worlds is async while
// open_world is sync.
constexpr Runs async = Runs::Async;

// The compile-time check covers the types of a row's arguments, not their meaning. create_instance
// takes four texts, so swapping "version" and "loader" in its row would still compile and hand the
// handler the two values the wrong way round. Keys must also match the members of the arguments
// object exactly, including case, as in "mcVersion". When several required keys are missing, the
// one listed first is the one named in the refusal.
std::vector<Command> all_commands() {
  // A row with a byte body has it as its sole argument. The two sorts cannot be mixed, because the
  // JSON kinds refuse a bytes payload, even the optional ones, and the body readers refuse a JSON
  // payload. The headings group rows by subject, not by owner: remove_account stands with the
  // accounts but belongs to "online". The braces form an initializer list, whose elements are
  // copied into the vector, so each row and its stored handler must be copyable.
  return {
      // Application core and shell
      command("get_settings", "app", sync, args(), app::get_settings),
      command("save_settings", "app", sync, args(settings("settings")), app::save_settings),
      command("features", "app", sync, args(), app::features),
      command("system_memory_mb", "app", sync, args(), app::system_memory_mb),
      command("open_url", "app", sync, args(text("url")), app::open_url),
      command("open_data_folder", "app", sync, args(), app::open_data_folder),
      command("open_instance_folder", "app", sync, args(text("id"), text("sub")),
              app::open_instance_folder),
      command("update_check", "update", async, args(), update::update_check),
      command("update_install", "update", sync, args(), update::update_install),

      // Instances and game installation
      command("get_versions", "mc", async, args(), mc::get_versions),
      command("get_loader_versions", "mc", async, args(text("loader"), text("mcVersion")),
              mc::get_loader_versions),
      command("list_instances", "mc", sync, args(), mc::list_instances),
      command("list_jobs", "mc", sync, args(), mc::list_jobs),
      command("create_instance", "app", sync,
              args(text("name"), text("version"), text("loader"), text("loaderVersion")),
              app::create_instance),
      command("install_instance", "mc", async, args(text("id")), mc::install_instance),
      command("delete_instance", "mc", async, args(text("id")), mc::delete_instance),

      // Accounts, sign-in and skins
      command("login_start", "auth", async, args(), auth::login_start),
      command("login_poll", "auth", async, args(text("deviceCode"), u64("interval"), u64("expiresIn")),
              auth::login_poll),
      command("login_cancel", "auth", sync, args(), auth::login_cancel),
      command("login_running", "auth", sync, args(), auth::login_running),
      command("list_accounts", "auth", sync, args(), auth::list_accounts),
      command("select_account", "auth", sync, args(text("uuid")), auth::select_account),
      command("remove_account", "online", sync, args(text("uuid")), online::remove_account),
      command("get_profile", "skins", async, args(), skins::get_profile),
      command("upload_skin", "skins", async, args(skin_picture()), skins::upload_skin),
      command("reset_skin", "skins", async, args(), skins::reset_skin),
      command("set_cape", "skins", async, args(text("id")), skins::set_cape),
      command("default_skins", "skins", async, args(), skins::default_skins),
      command("skin_packs", "skins", async, args(), skins::skin_packs),
      command("add_to_library", "skins", sync, args(library_picture()), skins::add_to_library),
      command("import_skin_pack", "skins", sync, args(skin_pack_archive()),
              skins::import_skin_pack),
      command("delete_skin_pack", "skins", sync, args(text("pack")), skins::delete_skin_pack),
      command("delete_library_skin", "skins", sync, args(text("pack"), text("id")),
              skins::delete_library_skin),

      // Game launch and session
      command("launch_instance", "play", async, args(text("id"), optional_quick("quick")),
              play::launch_instance),
      command("stop_instance", "play", sync, args(text("id")), play::stop_instance),
      command("get_game_log", "console", sync, args(text("id")), console::get_game_log),
      command("crash_report", "crash", async, args(text("id")), crash::crash_report),
      command("preflight", "preflight", async, args(text("instance")), preflight::preflight),
      command("memory_advice", "preflight", async, args(text("instance")), preflight::memory_advice),
      command("set_instance_memory", "preflight", async, args(text("instance"), u32("memoryMb")),
              preflight::set_instance_memory),
      command("gpus", "gpu", async, args(), gpu::gpus),
      command("ping_server", "ping", async, args(text("address")), ping::ping_server),
      command("recents", "recents", async, args(text("instance")), recents::recents),

      // Mod catalogue
      command("search_mods", "mods", async,
              args(text("source"), text("query"), text("kind"), text("mcVersion"), text("loader"),
                   u32("offset"), optional_text("sort"), optional_text("category")),
              mods::search_mods),
      command("project_details", "mods", async, args(text("source"), text("id")),
              mods::project_details),
      command("mod_versions", "mods", async,
              args(text("instance"), text("source"), text("project"), text("kind"), text("current"),
                   flag("crashed")),
              mods::mod_versions),
      command("install_mod", "mods", async,
              args(text("instance"), text("source"), text("project"), text("kind"), text("title"),
                   text("icon"), optional_text("version")),
              mods::install_mod),
      command("list_installs", "mods", sync, args(), mods::list_installs),
      command("install_modpack", "packs", async, args(text("source"), text("project"), text("title")),
              packs::install_modpack),
      command("fix_dependencies", "deps", async, args(text("instance")), deps::fix_dependencies),
      command("pack_status", "packs", async, args(text("instance")), packs::pack_status),
      command("pack_update", "packs", async, args(text("instance")), packs::pack_update),

      // Installed content
      command("list_mods", "installed", async, args(text("instance")), installed::list_mods),
      command("check_updates", "installed", async, args(text("instance")), installed::check_updates),
      command("update_mods", "installed", async, args(text("instance"), text_list("files")),
              installed::update_mods),
      command("toggle_mod", "installed", sync, args(text("instance"), text("kind"), text("file")),
              installed::toggle_mod),
      command("remove_mod", "installed", async, args(text("instance"), text("kind"), text("file")),
              installed::remove_mod),
      command("export_mrpack", "packs", async, args(text("instance"), flag("withConfig")),
              packs::export_mrpack),
      command("import_mrpack", "packs", async, args(pack_archive()), packs::import_mrpack),

      // Online service features
      command("cosmetics_get", "cosmetics", async, args(), cosmetics::cosmetics_get),
      command("cosmetics_set", "cosmetics", async, args(look("look")), cosmetics::cosmetics_set),
      command("presets_list", "presets", sync, args(), presets::presets_list),
      command("preset_save", "presets", sync,
              args(text("name"), text("skin"), text("variant"), look("look")),
              presets::preset_save),
      command("preset_delete", "presets", sync, args(text("id")), presets::preset_delete),
      command("clip", "clips", async, args(text("id")), clips::clip),
      command("friends_get", "friends", async, args(), friends::friends_get),
      command("friend_add", "friends", async, args(text("name")), friends::friend_add),
      command("friend_remove", "friends", async, args(text("uuid")), friends::friend_remove),
      command("party_get", "party", async, args(), party::party_get),
      command("party_set", "party", async,
              args(flag("create"), text("label"), text("share"), text("server")),
              party::party_set),
      command("party_invite", "party", async, args(text("uuid")), party::party_invite),
      command("party_remove", "party", async, args(text("uuid")), party::party_remove),
      command("party_answer", "party", async, args(text("party"), flag("yes")),
              party::party_answer),
      command("party_leave", "party", async, args(), party::party_leave),
      command("party_ready", "party", async, args(flag("ready")), party::party_ready),
      command("party_start", "party", async, args(), party::party_start),
      command("share_create", "share", async, args(text("instance")), share::share_create),
      command("share_lookup", "share", async, args(text("code")), share::share_lookup),
      command("share_import", "share", async, args(text("code")), share::share_import),

      // Instance tools
      command("import_scan", "imports", async, args(), imports::import_scan),
      command("import_inspect", "imports", async, args(text("path")), imports::import_inspect),
      command(
          "import_instance", "imports", async,
          args(text("path"), text("name"), text("version"), text("loader"), text("loaderVersion")),
          imports::import_instance),
      command("move_check", "moving", async, args(text("instance"), text("target")),
              moving::move_check),
      command("move_instance", "moving", async, args(text("instance"), text("target")),
              moving::move_instance),
      command("waiting_list", "waiting", sync, args(text("instance")), waiting::waiting_list),
      command("waiting_forget", "waiting", sync, args(text("instance"), text("project")),
              waiting::waiting_forget),
      command("waiting_check", "waiting", async, args(), waiting::waiting_check),
      command("list_worlds", "worlds", async, args(text("instance")), worlds::list_worlds),
      command("delete_world", "worlds", async, args(text("instance"), text("id")), worlds::delete_world),
      command("open_world", "worlds", sync, args(text("instance"), text("id")), worlds::open_world),
      command("backup_world", "worlds", async, args(text("instance"), text("world")),
              worlds::backup_world),
      command("list_backups", "worlds", async, args(text("instance"), text("world")),
              worlds::list_backups),
      command("restore_backup", "worlds", async, args(text("instance"), text("world"), text("file")),
              worlds::restore_backup),
      command("delete_backup", "worlds", async, args(text("instance"), text("world"), text("file")),
              worlds::delete_backup),
      command("list_datapacks", "datapacks", async, args(text("instance")), datapacks::list_datapacks),
      command("toggle_datapack", "datapacks", sync, args(text("instance"), text("file")),
              datapacks::toggle_datapack),
      command("remove_datapack", "datapacks", async, args(text("instance"), text("file")),
              datapacks::remove_datapack),
      command("list_sets", "sets", async, args(text("instance")), sets::list_sets),
      command("save_set", "sets", async, args(text("instance"), text("name")), sets::save_set),
      command("apply_set", "sets", async, args(text("instance"), text("name")), sets::apply_set),
      command("delete_set", "sets", async, args(text("instance"), text("name")), sets::delete_set),
      command("storage_usage", "storage", async, args(), storage::storage_usage),
      command("storage_clean", "storage", async, args(text("what")), storage::storage_clean),
      command("list_screenshots", "shots", async, args(), shots::list_screenshots),
      command("open_screenshot", "shots", sync, args(text("instance"), text("file")),
              shots::open_screenshot),
      command("reveal_screenshot", "shots", sync, args(text("instance"), text("file")),
              shots::reveal_screenshot),
      command("delete_screenshot", "shots", async, args(text("instance"), text("file")),
              shots::delete_screenshot),
      command("list_dir", "files", async, args(text("instance"), text("rel")), files::list_dir),
      command("open_dir", "files", sync, args(text("instance"), text("rel")), files::open_dir),
      command("open_replays", "worlds", sync, args(text("instance")), worlds::open_replays),
  };
}

}  // namespace

// The loop must read rows_, since the parameter has been moved from by then. The index keeps
// positions and not pointers, so it stays right if the table object is copied or moved.
CommandTable::CommandTable(std::vector<Command> rows) : rows_(std::move(rows)) {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    // Counted in bytes, and used directly as the number of the bucket.
    auto length = rows_[i].name.size();
    // Grows the index only for a name longer than those before it; resizing without the check
    // would drop buckets already filled. Starting empty, "get_settings" with 12 bytes makes 13
    // buckets, numbered 0 to 12. "save_settings" with 13 bytes then makes 14, and "features" with
    // 8 fits without a change.
    if (by_length_.size() <= length) by_length_.resize(length + 1);
    // Positions are kept in 16 bits, so they must not exceed 65535. Rows are added in table order,
    // so if two shared a name, find would return the earlier one.
    by_length_[length].push_back(static_cast<std::uint16_t>(i));
  }
}

// The result points into rows_, so it is good for as long as this table lives, and it is null for
// an unknown name. Case counts: "Open_url" does not find "open_url".
const Command* CommandTable::find(std::string_view name) const {
  // Keeps the bucket access below in range. The longest name in the command list,
  // "open_instance_folder", has 20 bytes, which gives 21 buckets, so a name of 21 bytes or more is
  // turned away here. A table without rows has no buckets and turns away every name, even an empty
  // one.
  if (name.size() >= by_length_.size()) return nullptr;
  // Only a few names are left to compare. For "clip" the bucket for 4 bytes holds "gpus" and
  // "clip", in table order, so the second comparison matches.
  for (auto index : by_length_[name.size()])
    if (rows_[index].name == name) return &rows_[index];
  // Reached when the bucket is empty, as it is for an empty name, or when its names have the right
  // length but different bytes.
  return nullptr;
}

// Hands out the same object on each call, so callers may keep the reference, and the row pointers
// found through it, without owning anything.
const CommandTable& command_table() {
  // The language makes this initialization happen once even when several threads arrive together;
  // the others wait until it is done. If building the rows throws, the table does not count as
  // built and the next call tries again. Being const, it offers callers nothing that could change
  // a row afterwards.
  static const CommandTable table(all_commands());
  return table;
}

namespace detail {

// Serves both a refused argument and a failure returned by the handler, so the reply itself does
// not tell the two apart. The message goes out as it stands, without being written as JSON.
Reply failure_reply(const Failure& failure) { return Reply{Reply::Kind::Error, failure.message}; }

// Handlers that return nothing come through here too: to_reply passes nullptr, which becomes a
// JSON null, so success without a value still has a JSON answer. Records and numbers are turned
// into JSON by write_value before they get here, while a handler's own ordered_json arrives
// unchanged.
Reply json_reply(const ordered_json& value) { return Reply{Reply::Kind::Json, to_compact(value)}; }

// Used when the handler's value type is exactly ByteBody. value_reply tests for that type first,
// which keeps raw bytes away from write_value and the JSON path.
Reply bytes_reply(const ByteBody& bytes) {
  // Built from a pair of iterators, so the length comes from the body and zero bytes are kept: the
  // bytes 80, 0, 75 give a string of three characters. The reply owns this copy and does not
  // depend on the handler's result, which is gone once run returns.
  return Reply{Reply::Kind::Bytes, std::string(bytes.begin(), bytes.end())};
}

}  // namespace detail
}  // namespace cv::app
