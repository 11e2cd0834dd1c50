/*
 * Runs the desktop opener against fake programs and looks at what they were asked to do. One
 * fixture puts a recording xdg-open first on PATH and points the session bus at a dead address.
 * The second builds on it with a private bus and an in-process file manager. A request can land
 * after the opener's call has returned, so each test polls with eventually before it compares.
 */
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/opener.hpp"
#include "support/fake_program.hpp"
#include "support/files.hpp"
#include "support/session_bus.hpp"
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
    // The fake's folder goes in front of the inherited PATH, so its xdg-open is found before a
    // real one while other programs still resolve.
    std::string path = (env.root() / "bin").string() + ":" + std::getenv("PATH");
    ::setenv("PATH", path.c_str(), 1);
    // No session bus, so the file manager cannot be asked and reveal falls back.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/cv-bus", 1);
  }
  cv::test::TempEnv env;
  // Initialised from env, so it has to stay declared after it.
  fs::path record = env.root() / "opened.txt";
};

TEST_F(DesktopOpener, OpenHandsTheTargetAsOneArgument) {
  // A shell or a re-split command line would break this target at the space and expand $(x). One
  // unchanged line in the record means one untouched argument.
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
    // Has to run first: it overwrites the session bus address, and after the private bus had
    // started it would point that address back at the dead path.
    DesktopOpener::SetUp();
    bus_ = std::make_unique<cv::test::PrivateSessionBus>();
    ASSERT_TRUE(bus_->started());
    serve();
  }
  void TearDown() override {
    // The object goes before the bus it is registered on.
    manager_.reset();
    bus_.reset();
  }

  std::vector<std::string> shown() {
    // The list is copied under the lock because on_call may append to it while a test is polling.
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
      // "&s" borrows each string from the parameters, so the uris are copied into std::string; the
      // iterator is owned here and has to be freed.
      g_variant_get(parameters, "(as&s)", &uris, &startup);
      const char* uri = nullptr;
      std::lock_guard lock(test->mutex_);
      while (g_variant_iter_next(uris, "&s", &uri)) test->shown_.emplace_back(uri);
      g_variant_iter_free(uris);
    }
    // A null value is an empty reply. It is sent for every method, so no caller is left waiting
    // for its timeout.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  void serve() {
    static const char* xml =
        "<node><interface name='org.freedesktop.FileManager1'>"
        "<method name='ShowItems'><arg type='as' direction='in'/>"
        "<arg type='s' direction='in'/></method></interface></node>";
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr};
    manager_ = std::make_unique<cv::test::BusObject>(
        bus_->address(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", xml,
        vtable, this);
    ASSERT_TRUE(manager_->ok());
  }

  std::unique_ptr<cv::test::PrivateSessionBus> bus_;
  std::unique_ptr<cv::test::BusObject> manager_;
  std::mutex mutex_;
  std::vector<std::string> shown_;
};

TEST_F(FileManagerOnBus, RevealAsksTheFileManagerWithTheFilesUri) {
  auto file = env.root() / "my packs" / "pack 1.mrpack";
  cv::platform::system_opener().reveal(file);
  ASSERT_TRUE(eventually([&] { return !shown().empty(); }));
  // A file URI escapes a space as %20, so "my packs" has to arrive as "my%20packs".
  auto uri = "file://" + (env.root() / "my%20packs" / "pack%201.mrpack").string();
  EXPECT_EQ(shown(), std::vector<std::string>{uri});
}

}  // namespace
