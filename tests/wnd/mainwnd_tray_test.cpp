// The main window and the tray: closebtn with "setting_is_close_min" hides
// the window into the tray (or minimises it when no tray host shows icons),
// the icon's left click brings it back maximised, its menu's "退出" ends
// the program after removing the icon, and a log-out from the tray takes
// the icon away. First with a recorded tray, then against a real session
// bus with a minimal tray host started by the test.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "mainwndtest.h"
#include "support/confirmrecorder.h"
#include "support/sessionbus.h"

namespace mainwndtest {
namespace {

class MainWndTrayTest : public MainWndTest {
 protected:
  MainWndTrayTest() : MainWndTest("127.0.9.40") {}
  void SetUp() override {
    MainWndTest::SetUp();
    pos::SetParam(pos::kSettingIsCloseMin, "1", true);
  }
  void TearDown() override {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    MainWndTest::TearDown();
  }
};

TEST_F(MainWndTrayTest, CloseHidesIntoTheTrayAndALeftClickBringsTheWindowBackMaximised) {
  ASSERT_NE(nullptr, Open());
  ASSERT_TRUE(Click("restorebtn"));  // restored first, so that coming back maximised is seen
  ASSERT_TRUE(Click("closebtn"));
  EXPECT_FALSE(::IsWindowVisible(mainHwnd));
  EXPECT_TRUE(main->IsInTray());
  EXPECT_FALSE(driver->QuitPosted());
  auto calls = TrayCalls();
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ("add", calls[0].what);
  EXPECT_EQ(static_cast<void*>(mainHwnd), calls[0].window);
  EXPECT_EQ("墨凡托接单软件", calls[0].tip);

  ASSERT_TRUE(::PostMessage(mainHwnd, CMainWnd::WM_TRAY_NOTIFY, 0, pos::platform::kTrayLeftButtonDown));
  driver->PumpUntilIdle();
  EXPECT_TRUE(::IsWindowVisible(mainHwnd));
  EXPECT_TRUE(::IsZoomed(mainHwnd));
  EXPECT_TRUE(Shown("restorebtn"));
  EXPECT_FALSE(main->IsInTray());
  calls = TrayCalls();
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ("remove", calls[1].what);
  EXPECT_EQ(static_cast<void*>(mainHwnd), calls[1].window);
}

TEST_F(MainWndTrayTest, WithoutATrayHostCloseMinimisesInstead) {
  SetTrayHost(false);
  ASSERT_NE(nullptr, Open());
  ASSERT_TRUE(Click("closebtn"));
  EXPECT_TRUE(::IsWindowVisible(mainHwnd));
  EXPECT_TRUE(::IsIconic(mainHwnd));
  EXPECT_FALSE(main->IsInTray());
  EXPECT_FALSE(driver->QuitPosted());
  EXPECT_NE(LogText().find("no tray host shows icons"), std::string::npos);
}

TEST_F(MainWndTrayTest, AltF4StillEndsTheProgramFromTheTray) {
  ASSERT_NE(nullptr, Open());
  ASSERT_TRUE(Click("closebtn"));
  ASSERT_TRUE(main->IsInTray());
  ::PostMessage(mainHwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
  driver->PumpUntilIdle();
  EXPECT_TRUE(driver->QuitPosted());
}

TEST_F(MainWndTrayTest, TheTrayMenusExitRemovesTheIconBeforeTheProgramEnds) {
  ASSERT_NE(nullptr, Open());
  ASSERT_TRUE(Click("closebtn"));
  // the item's own pop-up menu: closed with Escape, nothing happens
  driver->OnNextModal([&](HWND menu) { driver->PressKey(menu, VK_ESCAPE); });
  ASSERT_TRUE(::PostMessage(mainHwnd, CMainWnd::WM_TRAY_NOTIFY, 0, pos::platform::kTrayRightButtonDown));
  driver->PumpUntilIdle();
  EXPECT_FALSE(driver->QuitPosted());
  EXPECT_EQ(1u, TrayCalls().size());
  // again, choosing "退出", which is confirmed
  pos::test::ConfirmRecorder confirms(true);
  std::string itemText;
  driver->OnNextModal([&](HWND menu) {
    itemText = CUiTestDriver::Find(menu, L"tray_menu_exit")->GetText().ToUtf8();
    driver->Click(menu, L"tray_menu_exit");
  });
  ASSERT_TRUE(::PostMessage(mainHwnd, CMainWnd::WM_TRAY_NOTIFY, 0, pos::platform::kTrayRightButtonDown));
  driver->PumpUntilIdle();
  EXPECT_EQ("退出", itemText);
  EXPECT_TRUE(driver->QuitPosted());
  auto calls = TrayCalls();
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ("remove", calls[1].what);
  // any other mouse message on the icon does nothing
  ::SendMessage(mainHwnd, CMainWnd::WM_TRAY_NOTIFY, 0, 0x0200 /* WM_MOUSEMOVE */);
  EXPECT_EQ(2u, TrayCalls().size());
}

TEST_F(MainWndTrayTest, ALogOutFromTheTrayTakesTheIconAway) {
  ASSERT_NE(nullptr, Open());
  ASSERT_TRUE(Click("closebtn"));
  driver->OnNextModal([&](HWND notice) { driver->Click(notice, L"messagebox_dlg_closebtn"); });
  ASSERT_TRUE(::PostMessage(mainHwnd, CMainWnd::WM_FORCE_LOGOUT, 0, 0));
  ASSERT_TRUE(driver->WaitUntil([&] { return !::IsWindow(mainHwnd); }, 10000));
  auto calls = TrayCalls();
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ("remove", calls[1].what);
  EXPECT_NE(nullptr, ::FindWindow(L"UILoginFrame", nullptr));
}

// ---- against a real session bus ----

TEST_F(MainWndTrayTest, OnASessionBusWithATrayHostTheIconBringsTheWindowBack) {
  pos::test::SessionBus bus;
  ASSERT_TRUE(bus.Start());
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  pos::test::TrayWatcher watcher(bus);
  ASSERT_TRUE(watcher.Start());
  pos::platform::SetTrayHandler(nullptr, nullptr);  // the D-Bus tray itself
  ASSERT_NE(nullptr, Open());
  ASSERT_TRUE(Click("closebtn"));
  EXPECT_FALSE(::IsWindowVisible(mainHwnd));
  ASSERT_EQ(1u, watcher.Items().size());
  const std::string item = watcher.Items()[0];
  EXPECT_EQ("墨凡托接单软件", watcher.ToolTipText());
  int w = 0;
  int h = 0;
  std::string pixels;
  ASSERT_TRUE(watcher.IconPixmap(&w, &h, &pixels));  // the skin's icon_101.png
  EXPECT_GT(w, 0);
  EXPECT_EQ(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, pixels.size());
  EXPECT_EQ((std::vector<std::pair<int, std::string>>{{1, "退出"}}), watcher.MenuEntries());

  ASSERT_TRUE(watcher.CallItem("Activate"));
  ASSERT_TRUE(driver->WaitUntil([&] { return ::IsWindowVisible(mainHwnd); }, 10000));
  EXPECT_TRUE(::IsZoomed(mainHwnd));
  EXPECT_TRUE(watcher.WaitForNameGone(item));
}

TEST_F(MainWndTrayTest, OnASessionBusTheHostsMenuEndsTheProgram) {
  pos::test::SessionBus bus;
  ASSERT_TRUE(bus.Start());
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  pos::test::TrayWatcher watcher(bus);
  ASSERT_TRUE(watcher.Start());
  pos::platform::SetTrayHandler(nullptr, nullptr);
  ASSERT_NE(nullptr, Open());
  ASSERT_TRUE(Click("closebtn"));
  ASSERT_EQ(1u, watcher.Items().size());
  {
    // The host's menu asks first like the window's own one: no, and the program stays.
    pos::test::ConfirmRecorder stays(false);
    ASSERT_TRUE(watcher.ClickMenuEntry(1));
    ASSERT_TRUE(driver->WaitUntil([&] { return stays.requests().size() == 1; }, 10000)) << "the quit question";
    EXPECT_FALSE(driver->QuitPosted());
  }
  pos::test::ConfirmRecorder confirms(true);
  ASSERT_TRUE(watcher.ClickMenuEntry(1));
  ASSERT_TRUE(driver->WaitUntil([&] { return driver->QuitPosted(); }, 10000));
  EXPECT_TRUE(watcher.WaitForNameGone(watcher.Items()[0]));
}

TEST_F(MainWndTrayTest, OnASessionBusATrayHostThatQuitsBringsTheWindowBack) {
  pos::test::SessionBus bus;
  ASSERT_TRUE(bus.Start());
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  pos::test::TrayWatcher watcher(bus);
  ASSERT_TRUE(watcher.Start());
  pos::platform::SetTrayHandler(nullptr, nullptr);
  ASSERT_NE(nullptr, Open());
  ASSERT_TRUE(Click("closebtn"));
  ASSERT_FALSE(::IsWindowVisible(mainHwnd));
  watcher.Stop();
  ASSERT_TRUE(driver->WaitUntil([&] { return ::IsWindowVisible(mainHwnd); }, 10000));
  EXPECT_FALSE(main->IsInTray());
}

TEST_F(MainWndTrayTest, OnASessionBusWithoutATrayHostCloseMinimises) {
  pos::test::SessionBus bus;
  ASSERT_TRUE(bus.Start());
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  pos::platform::SetTrayHandler(nullptr, nullptr);
  ASSERT_NE(nullptr, Open());
  ASSERT_TRUE(Click("closebtn"));
  EXPECT_TRUE(::IsWindowVisible(mainHwnd));
  EXPECT_TRUE(::IsIconic(mainHwnd));
  EXPECT_FALSE(driver->QuitPosted());
}

}  // namespace
}  // namespace mainwndtest
