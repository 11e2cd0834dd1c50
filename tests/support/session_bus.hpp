#pragma once
// A private D-Bus session bus for one test (a dbus-daemon of our own, set as
// DBUS_SESSION_BUS_ADDRESS while the object lives and stopped by its pid),
// and objects served on it under a well-known name, their calls answered on
// a thread of their own.
#include <gio/gio.h>

#include <string>
#include <thread>

namespace cv::test {

class PrivateSessionBus {
 public:
  PrivateSessionBus();
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  bool started() const { return pid_ > 0; }
  const std::string& address() const { return address_; }

 private:
  std::string address_;
  int pid_ = 0;
};

class BusObject {
 public:
  // One interface (introspection XML with one interface) at path, owned as
  // name; the vtable's handlers get `data`. ok() tells whether all of it worked.
  BusObject(const std::string& bus_address, const std::string& name, const std::string& path,
            const std::string& xml, const GDBusInterfaceVTable& vtable, void* data);
  ~BusObject();
  BusObject(const BusObject&) = delete;
  BusObject& operator=(const BusObject&) = delete;

  bool ok() const { return ok_; }

 private:
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  std::thread thread_;
  bool ok_ = false;
};

}  // namespace cv::test
