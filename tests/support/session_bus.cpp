/*
 * Runs a dbus-daemon for a test and serves an object on a bus from a separate thread.
 * PrivateSessionBus learns the daemon's address and pid from its output, and that address is what
 * BusObject needs to connect. BusObject registers its object and asks for its name on the
 * constructing thread, and only then starts the loop that answers calls.
 */
#include "support/session_bus.hpp"

#include <signal.h>

#include <cstdio>
#include <cstdlib>

namespace cv::test {

PrivateSessionBus::PrivateSessionBus() {
  FILE* out = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
  if (out == nullptr) return;
  char address[512] = {}, pid[32] = {};
  bool read = std::fgets(address, sizeof address, out) && std::fgets(pid, sizeof pid, out);
  ::pclose(out);
  if (!read) return;
  address_ = address;
  // Cuts the newline that fgets keeps. For a line of nothing but newlines the search gives npos,
  // and npos + 1 wraps to 0, so the address ends up empty.
  address_.erase(address_.find_last_not_of('\n') + 1);
  pid_ = std::atoi(pid);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

PrivateSessionBus::~PrivateSessionBus() {
  // A pid of 0 means no daemon was started; kill with 0 would signal the test's own process group.
  if (pid_ > 0) ::kill(pid_, SIGTERM);
}

}  // namespace cv::test

namespace cv::test {

BusObject::BusObject(const std::string& bus_address, const std::string& name,
                     const std::string& path, const std::string& xml,
                     const GDBusInterfaceVTable& vtable, void* data) {
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  // Calls to the object are dispatched in the context current at registration.
  g_main_context_push_thread_default(context_);
  connection_ = g_dbus_connection_new_for_address_sync(
      bus_address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml.c_str(), nullptr);
  if (connection_ && info &&
      g_dbus_connection_register_object(connection_, path.c_str(), info->interfaces[0], &vtable,
                                        data, nullptr, nullptr) > 0) {
    // The name is requested after the object is registered, so a client that sees the name can
    // already reach the object.
    GVariant* owned = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", name.c_str(), 4u), nullptr, G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr, nullptr);
    if (owned) {
      ok_ = true;
      g_variant_unref(owned);
    }
  }
  if (info) g_dbus_node_info_unref(info);
  g_main_context_pop_thread_default(context_);
  // Started even when the setup above failed, so the destructor can quit and join without asking
  // ok_.
  thread_ = std::thread([this] {
    g_main_context_push_thread_default(context_);
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  });
}

BusObject::~BusObject() {
  // Queued on the loop's context, so it also ends a loop that has not started yet.
  g_main_context_invoke(
      context_,
      [](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_);
  // The loop's thread must have ended before the connection, loop and context it uses are
  // released.
  thread_.join();
  if (connection_) {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

}  // namespace cv::test
