// The SDL2 backend under a window manager (openbox on Xvfb), with real
// pointer input through XTEST: the window's WM_NCHITTEST answer makes its
// caption drag the window and its border resize it, a double click on the
// caption maximises (as the window manager sees it too) and restores it, a
// click on a button reaches the button, and a message box opened from that
// click sits centred over its owner. A modal dialog opens centred on its
// owner, and a click on the disabled owner is ignored and leaves the dialog
// on top. Skips only when Xvfb is not installed.
#include <gtest/gtest.h>

#include <cwchar>
#include <functional>

#include "uitestsupport.h"
#include "support/xvfb.h"

namespace {

using uitest::TestWnd;

const char* const kFrame =
    "<Window caption=\"0,0,0,36\" sizebox=\"6,6,6,6\">"
    "<VerticalLayout bkcolor=\"#FFFFFFFF\">"
    "<HorizontalLayout height=\"36\" bkcolor=\"#FFFF6A00\"><Label text=\"墨凡托接单软件\" textcolor=\"#FFFFFFFF\"/>"
    "<Button name=\"askbtn\" width=\"60\" text=\"询问\" textcolor=\"#FFFFFFFF\"/></HorizontalLayout>"
    "<Control/></VerticalLayout></Window>";

// The main window's rule: size borders unless maximised, the caption unless
// over a button, else the client area.
LRESULT FrameHitTest(TestWnd& wnd, LPARAM lParam) {
  POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ::ScreenToClient(wnd, &pt);
  RECT client;
  ::GetClientRect(wnd, &client);
  if (!::IsZoomed(wnd)) {
    const RECT& box = wnd.pm.GetSizeBox();
    if (pt.x >= client.right - box.right) return HTRIGHT;
    if (pt.y >= client.bottom - box.bottom) return HTBOTTOM;
  }
  const RECT& caption = wnd.pm.GetCaptionRect();
  if (pt.y >= caption.top && pt.y < caption.bottom) {
    CControlUI* control = wnd.pm.FindControl(pt);
    if (control && std::wcscmp(control->GetClass(), L"Button") != 0) return HTCAPTION;
  }
  return HTCLIENT;
}

class XvfbWmTest : public pos::test::ProgramDirTest {
 protected:
  // Xvfb, pointer input and openbox; false (with the reason) when one is missing.
  void StartDisplayWithWindowManager() {
    if (!uitest::OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps.sh installs it)";
    ASSERT_TRUE(uitest::OnPath("openbox")) << "openbox is needed as the window manager";
    ASSERT_TRUE(xvfb.Start("1280x800x24"));
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    ASSERT_TRUE(input.Open(xvfb.display())) << "libX11/libXtst (libxtst6) are needed for pointer input";
    ASSERT_TRUE(openbox.Start({"openbox"}));
    // SDL looks at the window manager once, when it starts: openbox first,
    // and far enough to frame a window
    ASSERT_TRUE(input.WaitForWindowManager(30000)) << "openbox did not frame a probe window within 30 s";
  }

  // A real click: pointer there, press, release.
  void ClickAt(CUiTestDriver& driver, POINT pt) {
    input.Move(pt.x, pt.y);
    driver.WaitUntil([] { return false; }, 50);
    input.Press();
    input.Release();
  }

  uitest::XvfbServer xvfb;
  uitest::XInput input;
  uitest::ChildProgram openbox;
};

TEST_F(XvfbWmTest, HitTestDrivesDragResizeAndDoubleClickUnderAWindowManager) {
  StartDisplayWithWindowManager();
  if (IsSkipped() || HasFatalFailure()) return;
  CUiTestDriver driver("sdl2");

  TestWnd wnd(kFrame);
  int hitTests = 0;
  wnd.procHook = [&](UINT uMsg, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    if (uMsg != WM_NCHITTEST) return std::nullopt;
    ++hitTests;
    return FrameHitTest(wnd, lParam);
  };
  HWND hwnd = wnd.Create(nullptr, L"拖动测试", UI_WNDSTYLE_FRAME, 0, 200, 150, 600, 400);
  ASSERT_NE(nullptr, hwnd);
  auto rectIs = [&](int l, int t, int r, int b) {
    RECT rc;
    ::GetWindowRect(hwnd, &rc);
    return rc.left == l && rc.top == t && rc.right == r && rc.bottom == b;
  };
  auto rectText = [&] {
    RECT rc;
    ::GetWindowRect(hwnd, &rc);
    return uitest::Rect(rc);
  };
  // the window manager places new windows itself; the window keeps its own place
  ASSERT_TRUE(driver.WaitUntil([&] { return wnd.pm.GetPaintCount() > 0 && rectIs(200, 150, 800, 550); }, 10000))
      << "the window was not painted at its own place within 10 s: " << rectText();
  driver.WaitUntil([] { return false; }, 300);

  // Presses at `from`, waits until the window was asked where that is, then
  // moves to `to` in steps and releases.
  auto drag = [&](POINT from, POINT to) {
    input.Move(from.x, from.y);
    driver.WaitUntil([] { return false; }, 50);
    int before = hitTests;
    input.Press();
    EXPECT_TRUE(driver.WaitUntil([&] { return hitTests > before; }, 5000))
        << "no WM_NCHITTEST within 5 s of the press at " << from.x << "," << from.y;
    for (int i = 1; i <= 10; ++i) {
      driver.WaitUntil([] { return false; }, 30);
      input.Move(from.x + (to.x - from.x) * i / 10, from.y + (to.y - from.y) * i / 10);
    }
    driver.WaitUntil([] { return false; }, 30);
    input.Release();
  };

  // the caption drags the window 150 right and 100 down
  drag(POINT{300, 168}, POINT{450, 268});
  EXPECT_TRUE(driver.WaitUntil([&] { return rectIs(350, 250, 950, 650); }, 10000)) << rectText();

  // the right border makes it 80 px wider
  drag(POINT{948, 450}, POINT{1028, 450});
  EXPECT_TRUE(driver.WaitUntil([&] { return rectIs(350, 250, 1030, 650); }, 10000)) << rectText();

  // a double click on the caption maximises, another restores. The two
  // presses must reach the window within the double-click time, and each
  // as a press of its own; on a loaded machine they may not (the loop sees
  // them late, together), and then nothing happens (the window keeps its
  // state), so the double click is tried again, up to three times.
  auto doubleClickUntil = [&](POINT pt, const std::function<bool()>& done) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      input.Move(pt.x, pt.y);
      driver.WaitUntil([] { return false; }, 50);
      for (int i = 0; i < 2; ++i) {
        int before = hitTests;
        input.Press();
        driver.WaitUntil([&] { return hitTests > before; }, 5000);
        input.Release();
        // the press started a window-manager move; a press before the
        // manager has seen the release is the manager's, not the window's
        driver.WaitUntil([] { return false; }, 100);
      }
      if (driver.WaitUntil(done, 4000)) return true;
      driver.WaitUntil([] { return false; }, 600);  // no third press within the double-click time
    }
    return false;
  };
  EXPECT_TRUE(doubleClickUntil(POINT{500, 268}, [&] { return ::IsZoomed(hwnd) && rectIs(0, 0, 1280, 800); }))
      << "three double clicks on the caption did not maximise the window: " << rectText();
  EXPECT_TRUE(driver.WaitUntil([&] { return input.WindowHasState("拖动测试", "_NET_WM_STATE_MAXIMIZED_VERT"); }, 5000))
      << "the window manager does not see the window as maximised";
  EXPECT_TRUE(doubleClickUntil(POINT{500, 18}, [&] { return !::IsZoomed(hwnd) && rectIs(350, 250, 1030, 650); }))
      << "three double clicks on the caption did not restore the window: " << rectText();

  // a real click on the caption's button reaches the button, and the
  // message box it opens is centred over the window
  RECT boxRect{};
  wnd.onNotify = [&](TNotifyUI& msg) {
    if (msg.sType != L"click") return;
    driver.OnNextModal([&](HWND box) {
      driver.WaitUntil([&] {
        ::GetWindowRect(box, &boxRect);
        return boxRect.left == 350 + (680 - 400) / 2;
      }, 5000);
      ::PostMessage(box, WM_KEYDOWN, VK_RETURN, 0);
    });
    ::MessageBox(hwnd, L"确定？", L"提示", MB_OK);
  };
  CControlUI* ask = wnd.Find("askbtn");
  ClickAt(driver, POINT{350 + (ask->GetPos().left + ask->GetPos().right) / 2, 250 + 18});
  EXPECT_TRUE(driver.WaitUntil([&] { return !wnd.Senders("click").empty(); }, 10000))
      << "the click on the caption's button did not arrive within 10 s";
  EXPECT_EQ(350 + (680 - 400) / 2, boxRect.left);  // (window width 680 - box width 400) / 2 in
  EXPECT_GT(boxRect.top, 250);
}

}  // namespace

namespace {

const char* const kOwner =
    "<Window caption=\"0,0,0,36\">"
    "<VerticalLayout bkcolor=\"#FFFFFFFF\">"
    "<HorizontalLayout height=\"36\" bkcolor=\"#FFFF6A00\"/>"
    "<HorizontalLayout height=\"40\"><Button name=\"ownerbtn\" width=\"100\" text=\"主窗口按钮\"/><Control/>"
    "</HorizontalLayout><Control/></VerticalLayout></Window>";

const char* const kDialog =
    "<Window size=\"300,160\" caption=\"0,0,0,36\">"
    "<VerticalLayout bkcolor=\"#FFF5F5F5\">"
    "<HorizontalLayout height=\"36\" bkcolor=\"#FF333333\"/><Control/>"
    "<HorizontalLayout height=\"40\"><Control/><Button name=\"okbtn\" width=\"80\" text=\"确定\"/><Control/>"
    "</HorizontalLayout><Control/></VerticalLayout></Window>";

TEST_F(XvfbWmTest, ModalDialogOpensCentredOnItsOwnerAndStaysAboveItWhenTheOwnerIsClicked) {
  StartDisplayWithWindowManager();
  if (IsSkipped() || HasFatalFailure()) return;
  CUiTestDriver driver("sdl2");

  TestWnd owner(kOwner);
  HWND ownerHwnd = owner.Create(nullptr, L"主窗口", UI_WNDSTYLE_FRAME, 0, 200, 150, 600, 400);
  ASSERT_NE(nullptr, ownerHwnd);
  ASSERT_TRUE(driver.WaitUntil([&] { return owner.pm.GetPaintCount() > 0; }, 10000))
      << "the owner was not painted within 10 s";
  driver.WaitUntil([] { return false; }, 300);

  TestWnd dialog(kDialog);
  dialog.onNotify = [&](TNotifyUI& msg) {
    if (msg.sType == L"click" && msg.pSender->GetName() == L"okbtn") dialog.Close(7);
  };
  ASSERT_NE(nullptr, dialog.Create(ownerHwnd, L"", UI_WNDSTYLE_DIALOG, WS_EX_WINDOWEDGE, CW_USEDEFAULT, CW_USEDEFAULT,
                                   CW_USEDEFAULT, CW_USEDEFAULT));
  dialog.CenterWindow();
  const RECT centred{200 + (600 - 300) / 2, 150 + (400 - 160) / 2, 200 + (600 + 300) / 2, 150 + (400 + 160) / 2};
  RECT placed{};
  bool ownerClickIgnored = false;
  bool dialogClicked = false;
  driver.OnNextModal([&](HWND box) {
    // centred on the owner, and still there once the window manager has placed it
    EXPECT_TRUE(driver.WaitUntil([&] { return dialog.pm.GetPaintCount() > 0; }, 10000))
        << "the dialog was not painted within 10 s";
    driver.WaitUntil([] { return false; }, 500);
    ::GetWindowRect(box, &placed);

    CControlUI* ownerButton = owner.Find("ownerbtn");
    ClickAt(driver, POINT{200 + (ownerButton->GetPos().left + ownerButton->GetPos().right) / 2,
                          150 + (ownerButton->GetPos().top + ownerButton->GetPos().bottom) / 2});
    driver.WaitUntil([] { return false; }, 800);
    ownerClickIgnored = owner.Senders("click").empty();

    // the dialog is still on top: a click on its button reaches it
    CControlUI* ok = dialog.Find("okbtn");
    ClickAt(driver, POINT{placed.left + (ok->GetPos().left + ok->GetPos().right) / 2,
                          placed.top + (ok->GetPos().top + ok->GetPos().bottom) / 2});
    dialogClicked = driver.WaitUntil([&] { return !dialog.Senders("click").empty(); }, 10000);
    if (!dialogClicked) ::DestroyWindow(box);  // ends the modal loop
  });
  UINT code = dialog.ShowModal();

  EXPECT_EQ(uitest::Rect(centred), uitest::Rect(placed)) << "the dialog should open centred on its owner";
  EXPECT_TRUE(ownerClickIgnored) << "the disabled owner took a click while its modal dialog was open";
  EXPECT_TRUE(dialogClicked) << "the click on the dialog's button did not reach it within 10 s: "
                                "the dialog is no longer on top of its owner";
  EXPECT_EQ(dialogClicked ? 7u : 0u, code);
  EXPECT_TRUE(::IsWindowEnabled(ownerHwnd));
}

}  // namespace
