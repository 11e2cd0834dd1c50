// An instance's content over HTTP through the loopback test host: the list
// with what the ledger and the files say, switching an item off and on, and
// removing it, also on a full disk and from a read-only folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <future>
#include <optional>
#include <thread>
#include <utility>

#include "fakes/zip_maker.hpp"
#include "host_case.hpp"
#include "installed/ledger.hpp"
#include "base/paths.hpp"
#include "mc/instance.hpp"
#include "mc/running_games.hpp"
#include "support/fake_program.hpp"
#include "support/files.hpp"
#include "support/gate.hpp"
#include "support/hang_guard.hpp"
#include "support/small_disk.hpp"
#include "support/temp_env.hpp"

namespace cv {
namespace {

namespace fs = std::filesystem;

using ContentThroughHost = test::HostCase;

TEST_F(ContentThroughHost, ListSwitchAndRemove) {
  const std::string id = create_instance();
  ASSERT_FALSE(id.empty());
  auto game = *mc::game_dir(id);
  fs::create_directories(game / "mods");
  fs::create_directories(game / "resourcepacks");
  test::write_zip(game / "mods" / "sodium.jar",
                  {{"fabric.mod.json", R"({"id": "sodium", "name": "Sodium", "version": "0.5.13",
                     "description": "Fast", "authors": ["JellySquid"]})"}});
  test::write_zip(game / "resourcepacks" / "Faithful.zip",
                  {{"pack.mcmeta", R"({"pack": {"description": "\u00a7732x"}})"}});
  ASSERT_TRUE(installed::save_content_ledger(
      id, {{"sodium.jar", {"modrinth", "AANobbMI", "Sodium (catalogue)", "https://i/s.png", ""}}}));

  const json sodium = {{"file", "sodium.jar"},       {"kind", "mod"},
                       {"enabled", true},            {"title", "Sodium (catalogue)"},
                       {"icon", "https://i/s.png"},  {"version", "0.5.13"},
                       {"source", "modrinth"},       {"project", "AANobbMI"},
                       {"description", "Fast"},      {"authors", "JellySquid"}};
  const json faithful = {{"file", "Faithful.zip"}, {"kind", "resourcepack"}, {"enabled", true},
                         {"title", "Faithful"},    {"icon", ""},             {"version", ""},
                         {"source", ""},           {"project", ""},          {"description", "32x"},
                         {"authors", ""}};
  auto [listed_status, listed] = call("list_mods", {{"instance", id}});
  ASSERT_EQ(listed_status, 200) << listed.dump();
  EXPECT_EQ(listed, json({faithful, sodium}));
  // The keys come in the record's order.
  httplib::Client client("127.0.0.1", port_);
  auto raw = client.Post("/ipc/list_mods", json({{"instance", id}}).dump(), "application/json");
  ASSERT_TRUE(raw);
  EXPECT_TRUE(raw->body.starts_with(
      R"([{"file":"Faithful.zip","kind":"resourcepack","enabled":true,"title":"Faithful",)"
      R"("icon":"","version":"","source":"","project":"","description":"32x","authors":""},)"))
      << raw->body;

  const json switch_args = {{"instance", id}, {"kind", "mod"}, {"file", "sodium.jar"}};
  EXPECT_EQ(call("toggle_mod", switch_args), std::make_pair(200, json(nullptr)));
  auto switched = call("list_mods", {{"instance", id}}).second;
  ASSERT_EQ(switched.size(), 2u);
  EXPECT_EQ(switched[1]["file"], "sodium.jar.disabled");
  EXPECT_EQ(switched[1]["enabled"], false);
  EXPECT_EQ(switched[1]["project"], "AANobbMI");
  EXPECT_EQ(call("toggle_mod", switch_args),
            std::make_pair(400, json("Couldn't switch it: it was switched off in the meantime.")));

  EXPECT_EQ(call("remove_mod", {{"instance", id}, {"kind", "mod"}, {"file", "sodium.jar.disabled"}}),
            std::make_pair(200, json(nullptr)));
  EXPECT_FALSE(fs::exists(game / "mods" / "sodium.jar.disabled"));
  EXPECT_TRUE(installed::load_content_ledger(id).empty());
  EXPECT_EQ(call("list_mods", {{"instance", id}}), std::make_pair(200, json({faithful})));
  // Already gone: nothing to remove, and the page is told why.
  EXPECT_EQ(call("remove_mod", {{"instance", id}, {"kind", "mod"}, {"file", "sodium.jar"}}),
            std::make_pair(400, json("Couldn't remove it: it was removed in the meantime.")));
}

// Holds the first open of one folder (a deletion lists it before it goes)
// until opened, through a fanotify permission mark; later opens pass at once.
class FolderOpenHold : public test::Gate {
 public:
  explicit FolderOpenHold(const fs::path& folder) {
    fd_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY);
    if (fd_ < 0 || ::fanotify_mark(fd_, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_ONDIR, AT_FDCWD,
                                   folder.c_str()) != 0) {
      failure_ = std::strerror(errno);
      return;
    }
    listener_ = std::thread([this] { listen(); });
  }
  ~FolderOpenHold() {
    open();
    stop_ = true;
    if (listener_.joinable()) listener_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  const std::string& failure() const { return failure_; }

 private:
  void listen() {
    bool first = true;
    while (!stop_) {
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, 50) <= 0) continue;
      alignas(fanotify_event_metadata) char buffer[4096];
      ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) continue;
      auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
      for (; FAN_EVENT_OK(event, n); event = FAN_EVENT_NEXT(event, n)) {
        if (event->mask & FAN_OPEN_PERM) {
          if (std::exchange(first, false)) pass();
          fanotify_response allow{event->fd, FAN_ALLOW};
          (void)::write(fd_, &allow, sizeof allow);
        }
        if (event->fd >= 0) ::close(event->fd);
      }
    }
  }

  int fd_ = -1;
  std::string failure_;
  std::atomic<bool> stop_ = false;
  std::thread listener_;
};

// An unpacked pack's folder is deleted after the removal's step and its
// answer: while the deletion is held at its first listing, the removal has
// answered and holds the instance no more, a switch in the same instance
// answers and the list shows the pack gone; then nothing is left behind.
TEST_F(ContentThroughHost, ASwitchAnswersWhileARemovedPackFolderIsDeleted) {
  const std::string id = create_instance();
  ASSERT_FALSE(id.empty());
  const fs::path game = *mc::game_dir(id);
  test::write_file(game / "resourcepacks" / "Big" / "pack.mcmeta", R"({"pack": {}})");
  test::write_file(game / "resourcepacks" / "Big" / "assets" / "a.png", "png");
  test::write_file(game / "mods" / "x.jar", "x");
  FolderOpenHold deletion(game / "resourcepacks" / "Big" / "assets");
  ASSERT_EQ(deletion.failure(), "");

  auto removal = std::async(std::launch::async, [&] {
    return call("remove_mod", {{"instance", id}, {"kind", "resourcepack"}, {"file", "Big"}});
  });
  ASSERT_TRUE(deletion.wait_reached());
  const bool removal_answered = removal.wait_for(test::kHangLimit) == std::future_status::ready;
  EXPECT_EQ(call("list_jobs"), std::make_pair(200, json::object()));
  auto listed = call("list_mods", {{"instance", id}}).second;
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  EXPECT_EQ(listed[0]["file"], "x.jar");
  auto toggle = std::async(std::launch::async, [&] {
    return call("toggle_mod", {{"instance", id}, {"kind", "mod"}, {"file", "x.jar"}});
  });
  const bool answered = toggle.wait_for(test::kHangLimit) == std::future_status::ready;
  deletion.open();
  ASSERT_TRUE(answered) << "the switch waited for the deletion";
  ASSERT_TRUE(removal_answered) << "the removal waited for the deletion";

  EXPECT_EQ(toggle.get(), std::make_pair(200, json(nullptr)));
  EXPECT_EQ(removal.get(), std::make_pair(200, json(nullptr)));
  // Only the top is listed: the deletion may take a folder from under a
  // walk of the whole tree.
  EXPECT_TRUE(test::eventually([&] { return fs::is_empty(game / "resourcepacks"); }));
  EXPECT_EQ(test::tree(game / "mods"), std::set<std::string>{"x.jar.disabled"});
}

// The instances on a small disk of their own, the mods folder on another.
class RemovingOnAFaultyDisk : public test::HostCase {
 protected:
  void SetUp() override {
    HostCase::SetUp();
    CV_NEED_MOUNT(disk);
    id = create_instance();
    ASSERT_FALSE(id.empty());
    mods = *mc::game_dir(id) / "mods";
    mods_disk.emplace(mods, 1 << 20);
    CV_NEED_MOUNT(*mods_disk);
    installed::ContentLedger ledger;
    for (const std::string project : {"P1", "P2", "P7"})
      ledger["mod" + project.substr(1) + ".jar"] = {"modrinth", project, "Mod " + project, "", "1.0"};
    ASSERT_TRUE(installed::save_content_ledger(id, ledger));
    for (const std::string name : {"mod1.jar", "mod2.jar"}) test::write_file(mods / name, "jar");
  }

  std::pair<int, json> remove(const std::string& file) {
    return call("remove_mod", {{"instance", id}, {"kind", "mod"}, {"file", file}});
  }

  test::SmallDisk disk{env.data() / "CorvaneLauncher" / "instances", 1 << 20};
  std::optional<test::SmallDisk> mods_disk;
  std::string id;
  fs::path mods;
};

// A full disk refuses the ledger's write before the jar goes: the mod stays
// whole, with its entry, and goes once there is room.
TEST_F(RemovingOnAFaultyDisk, AFullDiskKeepsTheModWithItsEntry) {
  ASSERT_TRUE(disk.fill());
  EXPECT_EQ(remove("mod1.jar"), std::make_pair(400, json("No space left on device (os error 28)")));
  EXPECT_TRUE(fs::exists(mods / "mod1.jar"));
  EXPECT_TRUE(installed::load_content_ledger(id).contains("mod1.jar"));

  disk.make_room();
  EXPECT_EQ(remove("mod1.jar"), std::make_pair(200, json(nullptr)));
  EXPECT_FALSE(fs::exists(mods / "mod1.jar"));
  auto ledger = installed::load_content_ledger(id);
  EXPECT_FALSE(ledger.contains("mod1.jar"));
  EXPECT_EQ(ledger.size(), 2u);
  // A mod whose file is already gone loses its entry and nothing else.
  EXPECT_EQ(remove("mod7.jar"), std::make_pair(200, json(nullptr)));
  EXPECT_FALSE(installed::load_content_ledger(id).contains("mod7.jar"));
}

// A jar that cannot be deleted keeps its entry, and the sentence names the
// cause: the game only while one of the instance's runs.
TEST_F(RemovingOnAFaultyDisk, AJarThatStaysKeepsItsEntryAndTheRealCause) {
  ASSERT_TRUE(mods_disk->set_read_only(true));
  EXPECT_EQ(remove("mod2.jar"),
            std::make_pair(400, json("Couldn't remove it: Read-only file system (os error 30)")));
  mc::add_running_game({.id = id, .pid = 1});
  EXPECT_EQ(remove("mod2.jar"),
            std::make_pair(400, json("Couldn't remove it. Close Minecraft first if it's running.")));
  mc::remove_running_game(id);
  EXPECT_TRUE(fs::exists(mods / "mod2.jar"));
  EXPECT_EQ(installed::load_content_ledger(id).at("mod2.jar").project, "P2");
  ASSERT_TRUE(mods_disk->set_read_only(false));
}

TEST_F(ContentThroughHost, RefusalsAnswerTheirSentences) {
  struct Case {
    const char* command;
    json args;
    std::string expected;
  } cases[] = {
      {"list_mods", {{"instance", "a/b"}}, "\"a/b\" can't be used as a name."},
      {"toggle_mod", {{"instance", "box"}, {"kind", "mods"}, {"file", "x.jar"}},
       "Unknown kind of content."},
      {"remove_mod", {{"instance", "box"}, {"kind", "mod"}, {"file", "../x.jar"}},
       "Refused the file name ../x.jar."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(call(c.command, c.args), std::make_pair(400, json(c.expected))) << c.command;
  auto [status, answer] = call("toggle_mod", {{"instance", "box"}, {"kind", "mod"}});
  EXPECT_EQ(status, 400);
  EXPECT_NE(answer.get<std::string>().find("invalid args `file` for command `toggle_mod`"),
            std::string::npos)
      << answer.dump();
  EXPECT_EQ(call("list_mods", {{"instance", "nobody"}}), std::make_pair(200, json::array()));
}

}  // namespace
}  // namespace cv
