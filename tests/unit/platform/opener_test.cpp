#include <gtest/gtest.h>

#include <gio/gio.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/opener.hpp"
#include "support/fake_program.hpp"
#include "support/files.hpp"
#include "support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;
using cv::test::eventually;
using cv::test::fake_program;
using cv::test::read_file;

class DesktopOpener : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_program(env.root() / "bin", "xdg-open", record);
    std::string path = (env.root() / "bin").string() + ":" + std::getenv("PATH");
    ::setenv("PATH", path.c_str(), 1);
    // No session bus, so the file manager cannot be asked and reveal falls back.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/cv-bus", 1);
  }
  cv::test::TempEnv env;
  fs::path record = env.root() / "opened.txt";
};

TEST_F(DesktopOpener, OpenHandsTheTargetAsOneArgument) {
  ASSERT_TRUE(cv::platform::system_opener().open("https://example.org/a b?c=$(x)"));
  ASSERT_TRUE(eventually([&] { return fs::exists(record); }));
  EXPECT_EQ(read_file(record), "https://example.org/a b?c=$(x)\n");
}

TEST_F(DesktopOpener, RevealWithoutAFileManagerOpensTheFolder) {
  auto file = env.root() / "my packs" / "pack 1.mrpack";
  cv::platform::system_opener().reveal(file);
  ASSERT_TRUE(eventually([&] { return fs::exists(record); }));
  EXPECT_EQ(read_file(record), (env.root() / "my packs").string() + "\n");
}


// A private session bus with an in-process file manager that records ShowItems.
class FileManagerOnBus : public DesktopOpener {
 protected:
  void SetUp() override {
    DesktopOpener::SetUp();
    FILE* out = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    ASSERT_NE(out, nullptr);
    char address[512] = {}, pid[32] = {};
    bool read = std::fgets(address, sizeof address, out) && std::fgets(pid, sizeof pid, out);
    ::pclose(out);
    ASSERT_TRUE(read);
    std::string bus(address);
    bus.erase(bus.find_last_not_of("\n") + 1);
    daemon_pid_ = std::atoi(pid);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    serve();
  }
  void TearDown() override {
    if (loop_) {
      g_main_loop_quit(loop_);
      if (loop_thread_.joinable()) loop_thread_.join();
      g_main_loop_unref(loop_);
    }
    if (daemon_pid_ > 0) ::kill(daemon_pid_, SIGTERM);
  }

  std::vector<std::string> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* test = static_cast<FileManagerOnBus*>(self);
    if (std::string(method) == "ShowItems") {
      GVariantIter* uris = nullptr;
      const char* startup = nullptr;
      g_variant_get(parameters, "(as&s)", &uris, &startup);
      const char* uri = nullptr;
      std::lock_guard lock(test->mutex_);
      while (g_variant_iter_next(uris, "&s", &uri)) test->shown_.emplace_back(uri);
      g_variant_iter_free(uris);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  void serve() {
    static const char* xml =
        "<node><interface name='org.freedesktop.FileManager1'>"
        "<method name='ShowItems'><arg type='as' direction='in'/>"
        "<arg type='s' direction='in'/></method></interface></node>";
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    ASSERT_NE(bus, nullptr) << (error ? error->message : "");
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr};
    ASSERT_GT(g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1",
                                                info->interfaces[0], &vtable, this, nullptr,
                                                nullptr),
              0u);
    g_dbus_node_info_unref(info);
    GVariant* owned = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    ASSERT_NE(owned, nullptr);
    g_variant_unref(owned);
    loop_ = g_main_loop_new(nullptr, FALSE);
    loop_thread_ = std::thread([this] { g_main_loop_run(loop_); });
  }

  int daemon_pid_ = 0;
  GMainLoop* loop_ = nullptr;
  std::thread loop_thread_;
  std::mutex mutex_;
  std::vector<std::string> shown_;
};

TEST_F(FileManagerOnBus, RevealAsksTheFileManagerWithTheFilesUri) {
  auto file = env.root() / "my packs" / "pack 1.mrpack";
  cv::platform::system_opener().reveal(file);
  ASSERT_TRUE(eventually([&] { return !shown().empty(); }));
  auto uri = "file://" + (env.root() / "my%20packs" / "pack%201.mrpack").string();
  EXPECT_EQ(shown(), std::vector<std::string>{uri});
}

}  // namespace
