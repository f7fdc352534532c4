// The tray seam against a real session bus: a private dbus-daemon per test
// and a minimal tray host (StatusNotifierWatcher) on it. The icon is shown
// only when a watcher takes the item and reports a host; the host's calls
// (left click, context menu, the menu's "退出") and the host going away
// reach the window as posted messages; removing the icon leaves nothing on
// the bus. Window messages are recorded instead of posted.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/tray.h"
#include "platform/windowmessage.h"
#include "support/sandbox.h"
#include "support/sessionbus.h"

namespace pos::test {
namespace {

using pos::platform::TrayIcon;

// Message numbers the tray posts back: kCallback carries the host's click kind in lParam, and
// kExit is posted on its own when the menu's exit entry is chosen.
constexpr unsigned kCallback = 10001;
constexpr unsigned kExit = 10002;

// One recorded call to the window message poster; equality compares all four fields, so a whole
// sequence can be checked with one EXPECT_EQ.
struct Posted {
  void* window;
  unsigned message;
  std::uintptr_t wParam;
  std::intptr_t lParam;
  bool operator==(const Posted& o) const {
    return window == o.window && message == o.message && wParam == o.wParam && lParam == o.lParam;
  }
};

// A fixed, unique address standing for the window handle; only its identity matters, and
// RemoveTrayIcon is matched against it.
void* Window() {
  static int window;
  return &window;
}

// Every test uses the same icon, so what the watcher reports can be compared with these literals.
TrayIcon Icon() {
  TrayIcon icon;
  icon.window = Window();
  icon.callbackMessage = kCallback;
  icon.tip = "墨凡托接单软件";
  icon.exitText = "退出";
  icon.exitCommand = kExit;
  // two pixels: half-transparent brand orange, opaque black
  icon.iconWidth = 2;
  icon.iconHeight = 1;
  // Pixels are 0xAARRGGBB values; the watcher is expected to see them as the bytes 80 FF 6A 00
  // then FF 00 00 00.
  icon.iconArgb = {0x80FF6A00u, 0xFF000000u};
  return icon;
}

// Each test records posts instead of sending them, and TearDown clears any icon still shown for
// Window() so that nothing carries over into the next test.
class TrayTest : public ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    // The mutex guards posted_ against posts arriving while the test reads it through
    // PostedMessages; returning true reports the post as delivered.
    pos::platform::SetWindowMessagePoster(
        [this](void* window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
          std::lock_guard<std::mutex> lock(mutex_);
          posted_.push_back(Posted{window, message, wParam, lParam});
          return true;
        });
  }
  void TearDown() override {
    // The icon is removed first, so one left by a failed assertion is taken down while its poster
    // and bus address are still set.
    pos::platform::RemoveTrayIcon(Window());
    pos::platform::SetWindowMessagePoster(nullptr);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ProgramDirTest::TearDown();
  }

  void UseBus(const SessionBus& bus) { setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1); }

  // Returns a copy made under the lock, so callers can size or compare it without holding the
  // mutex.
  std::vector<Posted> PostedMessages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return posted_;
  }
  // True once at least n messages have been recorded within WaitFor's default limit.
  bool WaitForPosted(std::size_t n) {
    return WaitFor([&] { return PostedMessages().size() >= n; });
  }
  std::string LogText() const { return ReadFile(Path("log/pos.log")); }

 private:
  std::mutex mutex_;
  std::vector<Posted> posted_;
};

// Both ways of having no bus must fail. With no address, the fallback is a per-user socket under
// XDG_RUNTIME_DIR, which points at a directory holding none. With an address, nothing listens
// there. Each case leaves its own log line.
TEST_F(TrayTest, WithoutAReachableSessionBusNoIconIsShown) {
  struct Case {
    const char* what;
    bool setAddress;
    std::string address;
  };
  const std::vector<Case> cases = {
      {"no address and no user bus socket", false, ""},
      {"an address where no bus listens", true, "unix:path=" + home() + "/no-bus-here"},
  };
  setenv("XDG_RUNTIME_DIR", home().c_str(), 1);  // holds no "bus" socket
  for (const Case& c : cases) {
    if (c.setAddress) {
      setenv("DBUS_SESSION_BUS_ADDRESS", c.address.c_str(), 1);
    } else {
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    EXPECT_FALSE(pos::platform::AddTrayIcon(Icon())) << c.what;
  }
  EXPECT_NE(LogText().find("tray: no session bus"), std::string::npos);
  EXPECT_NE(LogText().find("tray: cannot reach the session bus"), std::string::npos);
  EXPECT_TRUE(PostedMessages().empty());
}

// Tests the bus alone first, then a watcher that reports no host. In the second case the item did
// reach the watcher but must release its bus name afterwards.
TEST_F(TrayTest, ABusWithoutWatcherOrWithoutHostShowsNoIconAndKeepsNothingOnTheBus) {
  SessionBus bus;
  ASSERT_TRUE(bus.Start());
  UseBus(bus);
  EXPECT_FALSE(pos::platform::AddTrayIcon(Icon()));
  EXPECT_NE(LogText().find("tray: no status notifier watcher took the tray item"), std::string::npos);

  TrayWatcher watcher(bus, /*hostRegistered=*/false);
  ASSERT_TRUE(watcher.Start());
  EXPECT_FALSE(pos::platform::AddTrayIcon(Icon()));
  ASSERT_EQ(1u, watcher.Items().size());
  // the item that found no host gave its bus name up again
  EXPECT_TRUE(watcher.WaitForNameGone(watcher.Items()[0]));
  EXPECT_NE(LogText().find("has no tray host to show the icon"), std::string::npos);
}

TEST_F(TrayTest, AHostShowsTheIconWithItsTipPictureAndMenu) {
  SessionBus bus;
  ASSERT_TRUE(bus.Start());
  UseBus(bus);
  TrayWatcher watcher(bus);
  ASSERT_TRUE(watcher.Start());
  ASSERT_TRUE(pos::platform::AddTrayIcon(Icon()));
  ASSERT_EQ(1u, watcher.Items().size());
  const std::string item = watcher.Items()[0];
  // The item's name must begin with the StatusNotifierItem prefix, this process id and a dash;
  // anything after that is not checked.
  EXPECT_EQ(0u, item.find("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-")) << item;
  EXPECT_TRUE(watcher.NameHasOwner(item));

  EXPECT_EQ("墨凡托接单软件", watcher.ToolTipText());
  EXPECT_EQ("墨凡托接单软件", watcher.ItemString("Title"));
  EXPECT_EQ("Active", watcher.ItemString("Status"));
  EXPECT_EQ("ApplicationStatus", watcher.ItemString("Category"));
  int w = 0;
  int h = 0;
  std::string bytes;
  ASSERT_TRUE(watcher.IconPixmap(&w, &h, &bytes));
  EXPECT_EQ(2, w);
  EXPECT_EQ(1, h);
  // ARGB32 in network byte order, alpha not premultiplied
  EXPECT_EQ(std::string("\x80\xFF\x6A\x00\xFF\x00\x00\x00", 8), bytes);
  // The menu is exported at /MenuBar with a single entry, id 1, labelled with exitText.
  EXPECT_EQ("/MenuBar", watcher.MenuPath());
  EXPECT_EQ((std::vector<std::pair<int, std::string>>{{1, "退出"}}), watcher.MenuEntries());
}

// Activate posts kCallback with lParam 0x201, ContextMenu posts kCallback with 0x204,
// SecondaryActivate posts nothing, and menu entry 1 posts kExit. Four calls therefore give three
// messages, in call order.
TEST_F(TrayTest, TheHostsCallsReachTheWindowAsPostedMessages) {
  SessionBus bus;
  ASSERT_TRUE(bus.Start());
  UseBus(bus);
  TrayWatcher watcher(bus);
  ASSERT_TRUE(watcher.Start());
  ASSERT_TRUE(pos::platform::AddTrayIcon(Icon()));

  ASSERT_TRUE(watcher.CallItem("Activate"));
  ASSERT_TRUE(watcher.CallItem("ContextMenu", 300, 700));
  ASSERT_TRUE(watcher.CallItem("SecondaryActivate"));  // a middle click does nothing
  ASSERT_TRUE(watcher.ClickMenuEntry(1));
  ASSERT_TRUE(WaitForPosted(3));
  EXPECT_EQ((std::vector<Posted>{{Window(), kCallback, 0, 0x201}, {Window(), kCallback, 0, 0x204},
                                 {Window(), kExit, 0, 0}}),
            PostedMessages());
}

// Adding again for the same window registers a new item under a different name and releases the
// old name. Removal is matched by window, so another pointer changes nothing and a second removal
// does nothing.
TEST_F(TrayTest, RemovingOrReplacingTheIconGivesItsBusNameUp) {
  SessionBus bus;
  ASSERT_TRUE(bus.Start());
  UseBus(bus);
  TrayWatcher watcher(bus);
  ASSERT_TRUE(watcher.Start());
  ASSERT_TRUE(pos::platform::AddTrayIcon(Icon()));
  ASSERT_TRUE(pos::platform::AddTrayIcon(Icon()));  // shown again for the same window
  ASSERT_EQ(2u, watcher.Items().size());
  EXPECT_NE(watcher.Items()[0], watcher.Items()[1]);
  EXPECT_TRUE(watcher.WaitForNameGone(watcher.Items()[0]));
  EXPECT_TRUE(watcher.NameHasOwner(watcher.Items()[1]));

  int other;
  pos::platform::RemoveTrayIcon(&other);  // another window's icon: nothing happens
  EXPECT_TRUE(watcher.NameHasOwner(watcher.Items()[1]));
  pos::platform::RemoveTrayIcon(Window());
  EXPECT_TRUE(watcher.WaitForNameGone(watcher.Items()[1]));
  pos::platform::RemoveTrayIcon(Window());  // twice is harmless
  EXPECT_TRUE(PostedMessages().empty());
}

// Losing the watcher posts one kCallback message with lParam 0x201, the same as Activate. The
// later loss of the whole bus must not post another within 300 ms.
TEST_F(TrayTest, AHostThatGoesAwayBringsTheWindowBackOnce) {
  SessionBus bus;
  ASSERT_TRUE(bus.Start());
  UseBus(bus);
  TrayWatcher watcher(bus);
  ASSERT_TRUE(watcher.Start());
  ASSERT_TRUE(pos::platform::AddTrayIcon(Icon()));
  watcher.Stop();
  ASSERT_TRUE(WaitForPosted(1));
  bus.Stop();  // and then the bus itself: still one message
  EXPECT_FALSE(WaitFor([&] { return PostedMessages().size() > 1; }, std::chrono::milliseconds(300)));
  EXPECT_EQ((std::vector<Posted>{{Window(), kCallback, 0, 0x201}}), PostedMessages());
}

// While a handler is installed, adding and removing go to it even though the bus address leads
// nowhere. Clearing both callbacks restores the bus path, which then fails.
TEST_F(TrayTest, AnInstalledHandlerReplacesTheBusUntilRemoved) {
  std::vector<std::string> calls;
  pos::platform::SetTrayHandler(
      [&](const TrayIcon& icon) {
        calls.push_back("add " + icon.tip);
        return true;
      },
      [&](void* window) { calls.push_back(window == Window() ? "remove" : "remove other"); });
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home() + "/no-bus-here").c_str(), 1);
  EXPECT_TRUE(pos::platform::AddTrayIcon(Icon()));
  pos::platform::RemoveTrayIcon(Window());
  pos::platform::SetTrayHandler(nullptr, nullptr);
  EXPECT_FALSE(pos::platform::AddTrayIcon(Icon()));  // the bus again, which is not there
  EXPECT_EQ((std::vector<std::string>{"add 墨凡托接单软件", "remove"}), calls);
}

}  // namespace
}  // namespace pos::test
