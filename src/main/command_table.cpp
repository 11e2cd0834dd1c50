/*
 * Builds the table of commands that can be called by name and finds rows in it. all_commands lists
 * the rows, each tying a name to its subsystem number, its way of running, its argument readers
 * and, where there is one, its handler. The CommandTable constructor sorts the rows' positions
 * into buckets by name length, so that find compares a name only with names equally long.
 * command_table holds the one shared table built from these rows. The functions in detail wrap an
 * outcome as a Reply: a failure's message, a JSON value or raw bytes.
 */
#include "main/command_table.hpp"

#include "auth/book.hpp"
#include "auth/sign_in.hpp"
#include "clips/clips.hpp"
#include "cosmetics/commands.hpp"
#include "console/game_log.hpp"
#include "crash/commands.hpp"
#include "friends/commands.hpp"
#include "datapacks/commands.hpp"
#include "files/commands.hpp"
#include "gpu/preference.hpp"
#include "installed/commands.hpp"
#include "installed/update_apply.hpp"
#include "installed/updates.hpp"
#include "main/commands.hpp"
#include "mc/instance_lifecycle.hpp"
#include "mc/instance_store.hpp"
#include "mc/loader_versions.hpp"
#include "mc/preparation.hpp"
#include "mc/version_catalogue.hpp"
#include "mods/commands.hpp"
#include "mods/project_page.hpp"
#include "mods/version_list.hpp"
#include "online/commands.hpp"
#include "packs/commands.hpp"
#include "party/commands.hpp"
#include "ping/commands.hpp"
#include "play/launch.hpp"
#include "play/session.hpp"
#include "preflight/commands.hpp"
#include "presets/commands.hpp"
#include "recents/commands.hpp"
#include "sets/commands.hpp"
#include "shots/commands.hpp"
#include "share/commands.hpp"
#include "skins/default_skins.hpp"
#include "skins/pack_import.hpp"
#include "skins/profile.hpp"
#include "storage/commands.hpp"
#include "update/update.hpp"
#include "worlds/commands.hpp"
#include "worlds/restore.hpp"

namespace cv {
namespace {

// Short names for the way of running, which each row states for itself, with or without a handler:
// import_scan has none and is async, waiting_list has none and is sync.
constexpr Runs sync = Runs::Sync;
constexpr Runs async = Runs::Async;

// Rows of subsystems 2 to 8 have no handler yet and answer kNotBuilt after
// reading their arguments; a subsystem takes over a row by adding its
// function as the last argument.
std::vector<Command> all_commands() {
  // Readers stand in the order of the handler's parameters: update_mods takes (instance, files),
  // and its row reads text("instance"), then text_list("files"). Two text readers have the same
  // type, so the compiler cannot notice when they are swapped. The section a row stands in does
  // not fix the namespace of its handler: remove_account is listed with the accounts but goes to
  // online. Names have to be unique, because find stops at the first match and a second row of the
  // same name would never be reached. The braces copy each row into the vector, so Command must
  // stay copyable.
  return {
      // 1 Application core and shell
      command("get_settings", 1, sync, args(), app_commands::get_settings),
      command("save_settings", 1, sync, args(settings("settings")), app_commands::save_settings),
      command("features", 1, sync, args(), app_commands::features),
      command("system_memory_mb", 1, sync, args(), app_commands::system_memory_mb),
      command("open_url", 1, sync, args(text("url")), app_commands::open_url),
      command("open_data_folder", 1, sync, args(), app_commands::open_data_folder),
      command("open_instance_folder", 1, sync, args(text("id"), text("sub")),
              app_commands::open_instance_folder),
      command("update_check", 1, async, args(), update::update_check),
      command("update_install", 1, sync, args(), update::update_install),

      // 2 Instances and game installation
      command("get_versions", 2, async, args(), get_versions),
      command("get_loader_versions", 2, async, args(text("loader"), text("mcVersion")),
              get_loader_versions),
      command("list_instances", 2, sync, args(), list_instances),
      command("create_instance", 2, sync,
              args(text("name"), text("version"), text("loader"), text("loaderVersion")),
              create_instance),
      command("install_instance", 2, async, args(text("id")), install_instance),
      command("delete_instance", 2, async, args(text("id")), delete_instance),

      // 3 Accounts, sign-in and skins
      command("login_start", 3, async, args(), auth::login_start),
      command("login_poll", 3, async, args(text("deviceCode"), u64("interval"), u64("expiresIn")),
              auth::login_poll),
      command("login_cancel", 3, sync, args(), auth::login_cancel),
      command("list_accounts", 3, sync, args(), auth::list_accounts),
      command("select_account", 3, sync, args(text("uuid")), auth::select_account),
      command("remove_account", 3, sync, args(text("uuid")), online::remove_account),
      command("get_profile", 3, async, args(), skins::get_profile),
      command("upload_skin", 3, async, args(skin_picture()), skins::upload_skin),
      command("reset_skin", 3, async, args(), skins::reset_skin),
      command("set_cape", 3, async, args(text("id")), skins::set_cape),
      command("default_skins", 3, async, args(), skins::default_skins),
      command("skin_packs", 3, async, args(), skins::skin_packs),
      command("add_to_library", 3, sync, args(library_picture()), skins::add_to_library),
      command("import_skin_pack", 3, sync, args(skin_pack_archive()),
              skins::import_skin_pack),
      command("delete_skin_pack", 3, sync, args(text("pack")), skins::delete_skin_pack),
      command("delete_library_skin", 3, sync, args(text("pack"), text("id")),
              skins::delete_library_skin),

      // 4 Game launch and session
      command("launch_instance", 4, async, args(text("id"), optional_quick("quick")),
              launch_instance),
      command("stop_instance", 4, sync, args(text("id")), stop_instance),
      command("get_game_log", 4, sync, args(text("id")), get_game_log),
      command("crash_report", 4, async, args(text("id")), crash::crash_report),
      command("preflight", 4, async, args(text("instance")), preflight::preflight),
      command("memory_advice", 4, async, args(text("instance")), preflight::memory_advice),
      command("set_instance_memory", 4, async, args(text("instance"), u32("memoryMb")),
              preflight::set_instance_memory),
      command("gpus", 4, async, args(), gpu::gpus),
      command("ping_server", 4, async, args(text("address")), ping::ping_server),
      command("recents", 4, async, args(text("instance")), recents::recents),

      // 5 Mod catalogue
      command("search_mods", 5, async,
              args(text("source"), text("query"), text("kind"), text("mcVersion"), text("loader"),
                   u32("offset"), optional_text("sort"), optional_text("category")),
              mods::search_mods),
      command("project_details", 5, async, args(text("source"), text("id")),
              mods::project_details),
      command("mod_versions", 5, async,
              args(text("instance"), text("source"), text("project"), text("kind"), text("current"),
                   flag("crashed")),
              mods::mod_versions),
      command("install_mod", 5, async,
              args(text("instance"), text("source"), text("project"), text("kind"), text("title"),
                   text("icon"), optional_text("version")),
              mods::install_mod),
      command("install_modpack", 5, async, args(text("source"), text("project"), text("title")),
              packs::install_modpack),
      command("fix_dependencies", 5, async, args(text("instance")), mods::fix_dependencies),
      command("pack_status", 5, async, args(text("instance")), packs::pack_status),
      command("pack_update", 5, async, args(text("instance")), packs::pack_update),

      // 6 Installed content
      command("list_mods", 6, async, args(text("instance")), installed::list_mods),
      command("check_updates", 6, async, args(text("instance")), installed::check_updates),
      command("update_mods", 6, async, args(text("instance"), text_list("files")),
              installed::update_mods),
      command("toggle_mod", 6, sync, args(text("instance"), text("kind"), text("file")),
              installed::toggle_mod),
      command("remove_mod", 6, async, args(text("instance"), text("kind"), text("file")),
              installed::remove_mod),
      command("export_mrpack", 6, async, args(text("instance"), flag("withConfig")),
              packs::export_mrpack),
      command("import_mrpack", 6, async, args(pack_archive()), packs::import_mrpack),

      // 7 Online service features
      command("cosmetics_get", 7, async, args(), cosmetics::cosmetics_get),
      command("cosmetics_set", 7, async, args(look("look")), cosmetics::cosmetics_set),
      command("presets_list", 7, sync, args(), presets::presets_list),
      command("preset_save", 7, sync,
              args(text("name"), text("skin"), text("variant"), look("look")),
              presets::preset_save),
      command("preset_delete", 7, sync, args(text("id")), presets::preset_delete),
      command("clip", 7, async, args(text("id")), clips::clip),
      command("friends_get", 7, async, args(), friends::friends_get),
      command("friend_add", 7, async, args(text("name")), friends::friend_add),
      command("friend_remove", 7, async, args(text("uuid")), friends::friend_remove),
      command("party_get", 7, async, args(), party::party_get),
      command("party_set", 7, async,
              args(flag("create"), text("label"), text("share"), text("server")),
              party::party_set),
      command("party_invite", 7, async, args(text("uuid")), party::party_invite),
      command("party_remove", 7, async, args(text("uuid")), party::party_remove),
      command("party_answer", 7, async, args(text("party"), flag("yes")),
              party::party_answer),
      command("party_leave", 7, async, args(), party::party_leave),
      command("party_ready", 7, async, args(flag("ready")), party::party_ready),
      command("party_start", 7, async, args(), party::party_start),
      command("share_create", 7, async, args(text("instance")), share::share_create),
      command("share_lookup", 7, async, args(text("code")), share::share_lookup),
      command("share_import", 7, async, args(text("code")), share::share_import),

      // 8 Instance tools
      command("import_scan", 8, async, args()),
      command("import_inspect", 8, async, args(text("path"))),
      command(
          "import_instance", 8, async,
          args(text("path"), text("name"), text("version"), text("loader"), text("loaderVersion"))),
      command("move_check", 8, async, args(text("instance"), text("target"))),
      command("move_instance", 8, async, args(text("instance"), text("target"))),
      command("waiting_list", 8, sync, args(text("instance"))),
      command("waiting_forget", 8, sync, args(text("instance"), text("project"))),
      command("waiting_check", 8, async, args()),
      command("list_worlds", 8, async, args(text("instance")), worlds::list_worlds),
      command("delete_world", 8, async, args(text("instance"), text("id")), worlds::delete_world),
      command("open_world", 8, sync, args(text("instance"), text("id")), worlds::open_world),
      command("backup_world", 8, async, args(text("instance"), text("world")),
              worlds::backup_world),
      command("list_backups", 8, async, args(text("instance"), text("world")),
              worlds::list_backups),
      command("restore_backup", 8, async, args(text("instance"), text("world"), text("file")),
              worlds::restore_backup),
      command("delete_backup", 8, async, args(text("instance"), text("world"), text("file")),
              worlds::delete_backup),
      command("list_datapacks", 8, async, args(text("instance")), datapacks::list_datapacks),
      command("toggle_datapack", 8, sync, args(text("instance"), text("file")),
              datapacks::toggle_datapack),
      command("remove_datapack", 8, async, args(text("instance"), text("file")),
              datapacks::remove_datapack),
      command("list_sets", 8, async, args(text("instance")), sets::list_sets),
      command("save_set", 8, async, args(text("instance"), text("name")), sets::save_set),
      command("apply_set", 8, async, args(text("instance"), text("name")), sets::apply_set),
      command("delete_set", 8, async, args(text("instance"), text("name")), sets::delete_set),
      command("storage_usage", 8, async, args(), storage::storage_usage),
      command("storage_clean", 8, async, args(text("what")), storage::storage_clean),
      command("list_screenshots", 8, async, args(), shots::list_screenshots),
      command("open_screenshot", 8, sync, args(text("instance"), text("file")),
              shots::open_screenshot),
      command("reveal_screenshot", 8, sync, args(text("instance"), text("file")),
              shots::reveal_screenshot),
      command("delete_screenshot", 8, async, args(text("instance"), text("file")),
              shots::delete_screenshot),
      command("list_dir", 8, async, args(text("instance"), text("rel")), files::list_dir),
      command("open_dir", 8, sync, args(text("instance"), text("rel")), files::open_dir),
      command("open_replays", 8, sync, args(text("instance")), worlds::open_replays),
  };
}

}  // namespace

// The parameter is moved from before the body runs, so the body has to read rows_ and not rows.
// The buckets are filled only here; a row added to rows_ later would not be found until its
// position was entered as well.
CommandTable::CommandTable(std::vector<Command> rows) : rows_(std::move(rows)) {
  // Going upwards keeps the positions within a bucket in table order, which is why the earlier of
  // two equal names would win in find.
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    // The length is in bytes and is itself the bucket's index: "gpus" and "clip" are the two names
    // of length 4 and share bucket 4.
    auto length = rows_[i].name.size();
    // Index length needs length + 1 buckets. The first row, "get_settings" with 12 characters,
    // makes buckets 0 to 12, and "save_settings" then adds bucket 13. A shorter name must not
    // shrink the list, hence the test; lengths that no name has keep an empty bucket.
    if (by_length_.size() <= length) by_length_.resize(length + 1);
    // Positions are stored rather than pointers, so they still fit when the table is copied or
    // moved along with its rows. Sixteen bits reach position 65535; past that the cast would wrap
    // and lead to the wrong row.
    by_length_[length].push_back(static_cast<std::uint16_t>(i));
  }
}

// The pointer leads into rows_ and is good only as long as this table lives; for the table from
// command_table that is until the program's static objects are destroyed. The comparison is exact,
// upper and lower case included: "Clip" reaches bucket 4 but matches no row there.
const Command* CommandTable::find(std::string_view name) const {
  // Keeps the index below in range. The longest name listed, "open_instance_folder", has 20
  // characters, so any name of 21 or more ends here without a comparison. A table without rows has
  // no buckets at all and answers null even for an empty name.
  if (name.size() >= by_length_.size()) return nullptr;
  // For "clip" this compares "gpus" first and then "clip", two comparisons instead of a walk
  // through the whole table.
  for (auto index : by_length_[name.size()])
    if (rows_[index].name == name) return &rows_[index];
  // Reached when the bucket is empty or holds only other names. An unknown name is an ordinary
  // answer here and not a failure, so the caller has to test for null before using the row.
  return nullptr;
}

// Every call gives the same object, so a row found through one call can be kept and used after
// others.
const CommandTable& command_table() {
  // Built on the first call, not at program start. The language makes other threads that arrive
  // meanwhile wait until it is finished, and since the table is const from then on and find
  // changes nothing, lookups need no lock. Should building throw, the next call tries again.
  static const CommandTable table(all_commands());
  return table;
}

namespace detail {

// Only the message is passed on, as plain text and not wrapped in JSON. The kind is what tells it
// apart from a result, so a receiver has to look at the kind before reading the body.
Reply failure_reply(const Failure& failure) { return Reply{Reply::Kind::Error, failure.message}; }

// Takes ordered_json because it keeps keys in the order they were inserted, where the plain json
// type would sort them; converting to plain json on the way would lose that order.
Reply json_reply(const ordered_json& value) { return Reply{Reply::Kind::Json, to_compact(value)}; }

// The string serves as a plain byte container here. It is built from a range and carries its own
// length, so zero bytes inside the data are kept; treating the body as a C string would cut it at
// the first of them. An empty body still gives a reply of kind Bytes, with an empty string.
Reply bytes_reply(const ByteBody& bytes) {
  return Reply{Reply::Kind::Bytes, std::string(bytes.begin(), bytes.end())};
}

}  // namespace detail
}  // namespace cv
