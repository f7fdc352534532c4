// A private D-Bus session bus for tests, and a minimal tray host on it.
//
// SessionBus runs a dbus-daemon of its own (a session-type bus listening on
// a socket in a fresh directory under /tmp, every name and message allowed)
// and gives its address; the tests point DBUS_SESSION_BUS_ADDRESS at it, so
// the code under test never touches the desktop's bus.
//
// TrayWatcher plays the desktop's side of the tray: it owns
// org.kde.StatusNotifierWatcher on that bus, records every item registered
// with it, says whether a tray host is registered, and acts as the host
// would on the last registered item (left click, context menu, reading its
// properties and its menu, choosing a menu entry). Stop() makes the
// watcher leave the bus, as a tray host that quits.
//
//   pos::test::SessionBus bus;
//   ASSERT_TRUE(bus.Start());
//   setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
//   pos::test::TrayWatcher watcher(bus);
//   ASSERT_TRUE(watcher.Start());
//   ... AddTrayIcon ... watcher.WaitForItems(1) ... watcher.CallItem("Activate")
//
// Every method is called from the test thread; the watcher answers calls on
// a thread of its own.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace pos::test {

class SessionBus {
 public:
  SessionBus() = default;
  ~SessionBus();  // stops the daemon and removes its directory
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  // Starts dbus-daemon and returns once it accepts connections; false (with
  // a gtest failure) when it does not.
  bool Start();
  void Stop();
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string dir_;
  std::string address_;
};

class TrayWatcher {
 public:
  // With `hostRegistered` false the watcher takes items but reports no tray
  // host, as a watcher whose panel is gone.
  explicit TrayWatcher(const SessionBus& bus, bool hostRegistered = true);
  ~TrayWatcher();
  TrayWatcher(const TrayWatcher&) = delete;
  TrayWatcher& operator=(const TrayWatcher&) = delete;

  // Connects and owns the watcher's name; false (with a gtest failure) when not.
  bool Start();
  // Leaves the bus; the name goes with the connection.
  void Stop();

  // The bus names registered as items, in order.
  std::vector<std::string> Items() const;
  bool WaitForItems(std::size_t count, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const;

  // Whether a bus name has an owner now.
  bool NameHasOwner(const std::string& name) const;
  bool WaitForNameGone(const std::string& name,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const;

  // On the last registered item: a method of org.kde.StatusNotifierItem
  // with (x, y) ("Activate", "ContextMenu", "SecondaryActivate").
  bool CallItem(const std::string& method, int x = 10, int y = 10);
  // A string property of the item ("Title", "Status", "Id", ...); "<error>" on failure.
  std::string ItemString(const std::string& property) const;
  // The text of the item's ToolTip property; "<error>" on failure.
  std::string ToolTipText() const;
  // The first pixmap of IconPixmap: width, height and the ARGB bytes.
  bool IconPixmap(int* width, int* height, std::string* bytes) const;
  // The object path of the item's Menu property.
  std::string MenuPath() const;
  // The labels of the menu's top-level entries, in order, with their ids.
  std::vector<std::pair<int, std::string>> MenuEntries() const;
  // Sends the menu event "clicked" for entry `id`.
  bool ClickMenuEntry(int id);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pos::test
