// The Worlds tab over HTTP through the loopback test host: worlds of an
// instance made with create_instance, backed up, listed, restored, deleted
// and opened, with the Trash and the file manager recorded; and a mod
// install that backs up the worlds played since their last backup first.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "fakes/modrinth.hpp"
#include "host_case.hpp"
#include "app/dispatch.hpp"
#include "base/clock.hpp"
#include "base/paths.hpp"
#include "base/runtime.hpp"
#include "base/settings.hpp"
#include "mc/instance.hpp"
#include "net/http.hpp"
#include "platform/opener.hpp"
#include "platform/trash.hpp"
#include "mc/running_games.hpp"
#include "support/files.hpp"
#include "support/gate.hpp"
#include "support/hang_guard.hpp"
#include "support/temp_env.hpp"

namespace cv {
namespace {

namespace fs = std::filesystem;

// The Trash and the opener are process-wide hooks, replaced here by functions that write into this
// fixture's lists. Tests make worlds by writing a level.dat under `saves`, then compare what the
// commands answer with what the lists recorded.
class WorldsThroughHost : public test::HostCase {
 protected:
  // The order counts: paths are reset first, the hooks and the saved settings are in place before
  // the base set-up, and the instance comes last, since `saves` is derived from its id.
  void SetUp() override {
    reset_paths_for_tests();
    previous_trash = platform::set_trash([this](const fs::path& path) {
      trashed.push_back(path);
      fs::remove_all(path);
      return 0;
    });
    // Opened targets are recorded and reported as successes. The second function does nothing, so
    // its calls leave no trace in the lists.
    previous_opener = platform::set_opener(platform::Opener{
        [this](const std::string& target) -> Result<> {
          opened.push_back(target);
          return {};
        },
        [](const fs::path&) {}});
    Settings settings;
    settings.client_everywhere = false;
    ASSERT_TRUE(save_settings(settings));
    HostCase::SetUp();
    id = create_instance({.name = "Hub", .loader = "vanilla", .loader_version = ""});
    ASSERT_FALSE(id.empty());
    saves = *mc::game_dir(id) / "saves";
  }
  // Both hooks hold a pointer to this fixture, so they must be replaced before it is destroyed.
  // The base is torn down first, with the hooks still in place.
  void TearDown() override {
    HostCase::TearDown();
    platform::set_trash(std::move(previous_trash));
    platform::set_opener(std::move(previous_opener));
  }

  std::string id;
  fs::path saves;
  // What the two setters returned in `SetUp`, kept so that `TearDown` can put it back.
  platform::TrashFn previous_trash;
  platform::Opener previous_opener;
  std::vector<fs::path> trashed;
  std::vector<std::string> opened;
};

TEST_F(WorldsThroughHost, BackUpRestoreAndDeleteAWorld) {
  test::write_file(saves / "Farm" / "level.dat", "level");
  test::write_file(saves / "Farm" / "region" / "r.0.0.mca", "as backed up");
  // The one file in the world's datapacks folder is what the listing counts as "packs": 1.
  test::write_file(saves / "Farm" / "datapacks" / "pack.zip", "pack");

  auto [listed_status, listed] = call("list_worlds", {{"instance", id}});
  ASSERT_EQ(listed_status, 200) << listed.dump();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], "Farm");
  EXPECT_EQ(listed[0]["packs"], 1);

  // The kind shows up twice, as a field and at the end of the file name. The answer is kept, as
  // its "file" is the handle for restoring and deleting this backup.
  auto [made_status, made] = call("backup_world", {{"instance", id}, {"world", "Farm"}});
  ASSERT_EQ(made_status, 200) << made.dump();
  EXPECT_EQ(made["kind"], "manual");
  EXPECT_TRUE(made["file"].get<std::string>().ends_with("-manual.zip"));

  // The region file is changed after the backup, so the old text coming back can only be the work
  // of the restore.
  test::write_file(saves / "Farm" / "region" / "r.0.0.mca", "played since");
  EXPECT_EQ(call("restore_backup", {{"instance", id}, {"world", "Farm"}, {"file", made["file"]}}),
            std::make_pair(200, json(nullptr)));
  EXPECT_EQ(test::read_file(saves / "Farm" / "region" / "r.0.0.mca"), "as backed up");

  auto [backups_status, backups] = call("list_backups", {{"instance", id}, {"world", "Farm"}});
  ASSERT_EQ(backups_status, 200) << backups.dump();
  // One backup was asked for, but two are there: restoring makes one of its own, of kind
  // "restore".
  ASSERT_EQ(backups.size(), 2u);
  // Both may carry the same second: equal times keep the folder's order.
  EXPECT_EQ((std::set<std::string>{backups[0]["kind"], backups[1]["kind"]}),
            (std::set<std::string>{"manual", "restore"}));
  // The listing has to describe the manual backup with the same fields and values that
  // `backup_world` answered.
  EXPECT_TRUE(backups[0] == made || backups[1] == made) << backups.dump();

  EXPECT_EQ(call("delete_backup", {{"instance", id}, {"world", "Farm"}, {"file", made["file"]}}),
            std::make_pair(200, json(nullptr)));
  EXPECT_EQ(call("delete_backup", {{"instance", id}, {"world", "Farm"}, {"file", made["file"]}}),
            std::make_pair(400, json("That backup isn't there any more.")));
  EXPECT_EQ(call("delete_world", {{"instance", id}, {"id", "Farm"}}),
            std::make_pair(200, json(nullptr)));
  // Backups lie under the instance directory, outside `saves`. The list is compared whole: the
  // manual backup, then the world. Restoring therefore sent nothing to the Trash, and deleting the
  // world didn't send its remaining backup there.
  auto backups_dir = *instance_dir(id) / "backups" / "Farm";
  EXPECT_EQ(trashed, (std::vector<fs::path>{backups_dir / made["file"].get<std::string>(),
                                            saves / "Farm"}));
  EXPECT_EQ(call("list_worlds", {{"instance", id}}), std::make_pair(200, json::array()));
}

TEST_F(WorldsThroughHost, RefusalsAndOpeners) {
  test::write_file(saves / "Farm" / "level.dat", "level");
  auto [made_status, made] = call("backup_world", {{"instance", id}, {"world", "Farm"}});
  ASSERT_EQ(made_status, 200);
  // The backup exists and is named correctly, so the running entry is the one thing in the way of
  // the restore. It is removed before the other refusals are tried, so that they can't come from
  // it.
  mc::add_running_game({id, 7});
  EXPECT_EQ(call("restore_backup", {{"instance", id}, {"world", "Farm"}, {"file", made["file"]}}),
            std::make_pair(400, json("Close Minecraft before restoring a world.")));
  mc::remove_running_game(id);
  EXPECT_EQ(call("backup_world", {{"instance", id}, {"world", "Gone"}}),
            std::make_pair(400, json("That world isn't there any more.")));
  // The name would lead out of `saves`, and it is refused as a file name before any world is
  // looked for. The error quotes it as it was sent.
  EXPECT_EQ(call("delete_world", {{"instance", id}, {"id", "../Farm"}}),
            std::make_pair(400, json("Refused the file name ../Farm.")));
  // The world argument is missing; only the status is compared.
  EXPECT_EQ(call("list_backups", {{"instance", id}}).first, 400);

  EXPECT_EQ(call("open_world", {{"instance", id}, {"id", "Farm"}}),
            std::make_pair(200, json(nullptr)));
  EXPECT_EQ(call("open_replays", {{"instance", id}}), std::make_pair(200, json(nullptr)));
  // The opener gets full paths, in the order of the two commands: the world's own folder, then the
  // replays folder, which lies beside `saves` in the game directory.
  EXPECT_EQ(opened, (std::vector<std::string>{(saves / "Farm").string(),
                                              (*mc::game_dir(id) / "replays").string()}));
}

TEST_F(WorldsThroughHost, AModInstallBacksUpThePlayedWorldsFirst) {
  // The fake is local to the test, so the routes are cleared at the end of the body, before it
  // goes out of scope.
  test::ModrinthFake modrinth;
  modrinth.route();
  modrinth.add_mod("alpha", "alpha");
  test::write_file(saves / "Farm" / "level.dat", "level");
  test::write_file(saves / "Old" / "level.dat", "level");
  // Played long before its backup: not due.
  timespec long_ago[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
  // Both the access and the modification time are set to a moment in 2020. The backup made next is
  // later than that, so Old has not been played since. Farm has no backup at all and is due.
  ASSERT_EQ(::utimensat(AT_FDCWD, (saves / "Old" / "level.dat").c_str(), long_ago, 0), 0);
  auto [made_status, made] = call("backup_world", {{"instance", id}, {"world", "Old"}});
  ASSERT_EQ(made_status, 200);

  auto [status, installed] =
      call("install_mod", {{"instance", id}, {"source", "modrinth"}, {"project", "alpha"},
                           {"kind", "mod"}, {"title", "Alpha"}, {"icon", ""}, {"version", nullptr}});
  ASSERT_EQ(status, 200) << installed.dump();
  // Asked for right after the install answered, so the backup was finished by then. Its kind,
  // "auto", sets it apart from one made by hand.
  auto [farm_status, farm] = call("list_backups", {{"instance", id}, {"world", "Farm"}});
  ASSERT_EQ(farm_status, 200);
  ASSERT_EQ(farm.size(), 1u);
  EXPECT_EQ(farm[0]["kind"], "auto");
  // Old still has just the manual backup made above; the install added none.
  EXPECT_EQ(call("list_backups", {{"instance", id}, {"world", "Old"}}).second,
            json::array({made}));
  net::clear_routes();
}

// Installs into an instance whose world another install is backing up leave
// that world to it: as many of them as the blocking pool has threads, then
// more than the task pool has, all answer while that backup is held at its
// clock, and another instance's check, which scans on the blocking pool,
// answers beside them. Then the held install answers, and the world is backed
// up once, by it.
TEST_F(WorldsThroughHost, InstallsBesideAWorldsBackupLeaveItToThatOne) {
  test::ModrinthFake modrinth;
  modrinth.route();
  const std::string other = create_instance({.name = "Other", .loader = "vanilla",
                                             .loader_version = ""});
  ASSERT_FALSE(other.empty());
  // Gives the other instance's check a file to scan, so that it has real work to do on the
  // blocking pool.
  test::write_file(*mc::game_dir(other) / "mods" / "own.jar", "made by hand");
  // Handed to the dispatch as the host hands a request over: seventy
  // connections at once would only crowd the host's listen queue.
  auto install = [this](const std::string& project) {
    // The promise is shared because the reply may come after this function has returned, and a
    // promise can't be copied into the callback.
    auto answer = std::make_shared<std::promise<std::pair<int, json>>>();
    app::dispatch_command({"install_mod",
                           json{{"instance", id}, {"source", "modrinth"}, {"project", project},
                                {"kind", "mod"}, {"title", "A mod"}, {"icon", ""},
                                {"version", nullptr}},
                           {},
                           [answer](app::Reply reply) {
                             // An error's body is plain text and is wrapped as a JSON string;
                             // other replies hold JSON and are parsed. The pairs then look like
                             // those of the HTTP helpers.
                             if (reply.kind == app::Reply::Kind::Error)
                               answer->set_value({400, json(reply.body)});
                             else
                               answer->set_value({200, json::parse(reply.body)});
                           }});
    return answer->get_future();
  };

  // The first count could take up every blocking thread if the installs waited there for the
  // world; the second is six more than the task pool holds, for waits on that pool.
  const std::size_t rows[] = {blocking_pool_cap(std::thread::hardware_concurrency()),
                              kTaskPoolCap + 6};
  for (std::size_t row = 0; row < std::size(rows); ++row) {
    SCOPED_TRACE(rows[row]);
    const std::string tag = std::to_string(row);
    // Written anew in each row, so that the world counts as played since the previous row's backup
    // and is due again.
    test::write_file(saves / "Farm" / "level.dat", "played " + tag);
    // The first clock call of the blocking pool is the backup's, with its world held.
    auto gate = std::make_shared<test::Gate>();
    auto gate_used = std::make_shared<std::atomic<bool>>(false);
    // The time is read while the old clock is still set, and stays fixed; reading it inside the
    // function would make the clock call itself. The exchange lets a single call stop at the gate,
    // and later ones get the time at once.
    UnixClock previous = set_unix_clock([gate, gate_used, now = unix_seconds()] {
      if (detail::on_blocking_pool() && !gate_used->exchange(true)) gate->pass();
      return now;
    });
    // Project names carry the row, so the second row doesn't ask for mods that the first has
    // installed already.
    modrinth.add_mod("holder" + tag, "holder" + tag);
    auto holder = install("holder" + tag);
    // The others start only once the backup is known to be held. Without this wait one of them
    // could take the world first, and the row would test nothing.
    ASSERT_TRUE(gate->wait_reached()) << "the backup never began";

    std::vector<std::future<std::pair<int, json>>> beside;
    for (std::size_t i = 0; i < rows[row]; ++i) {
      const std::string project = "mod" + tag + "-" + std::to_string(i);
      modrinth.add_mod(project, project);
      beside.push_back(install(project));
    }
    // Goes over HTTP, unlike the installs, and under a time limit, so a check that gets stuck
    // shows up as an empty result and not as a hung test.
    auto checked = test::finishes_within([port = port_, other] {
      return test::post_command(port, "check_updates", {{"instance", other}});
    });
    // One deadline covers all the installs together. After the first one that misses it, the `&&`
    // skips waiting for the rest.
    const auto deadline = std::chrono::steady_clock::now() + test::kHangLimit;
    bool answered = true;
    for (auto& one : beside)
      answered = answered && one.wait_until(deadline) == std::future_status::ready;
    // The gate is opened and the clock put back before anything is asserted. A failed ASSERT
    // returns at once, which would leave the backup held and the replaced clock in use.
    gate->open();
    set_unix_clock(std::move(previous));
    ASSERT_TRUE(checked) << "another instance's check waited for the world";
    EXPECT_EQ(checked->first, 200) << checked->second.dump();
    ASSERT_TRUE(answered) << "the installs waited for the world";
    // `get` would block on an unanswered install, so it is reached only after the assertion that
    // all of them are ready.
    for (auto& one : beside) {
      auto [status, answer] = one.get();
      EXPECT_EQ(status, 200) << answer.dump();
    }
    auto [status, answer] = holder.get();
    EXPECT_EQ(status, 200) << answer.dump();
    auto [farm_status, farm] = call("list_backups", {{"instance", id}, {"world", "Farm"}});
    ASSERT_EQ(farm_status, 200);
    // Backups add up over the rows: one after row 0, two after row 1. A second backup from any
    // install beside the holder would push the count above that.
    EXPECT_EQ(farm.size(), row + 1) << farm.dump();
  }
  net::clear_routes();
}

}  // namespace
}  // namespace cv
