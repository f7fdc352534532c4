// Windows and messages: the life of a window, posted messages from many
// threads, posting to a window that is gone, the modal loop and its return
// code, the message filter seeing keys first, Alt+F4 as SC_CLOSE, minimise /
// maximise / restore / hide, finding a window by title from another thread,
// SendMessage across threads, the message loop and the message box asked for
// from a worker thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "uilib/cuiapp.h"
#include "uitestsupport.h"

namespace {

using uitest::TestWnd;

const char* const kSimple =
    "<Window caption=\"0,0,0,30\"><VerticalLayout>"
    "<HorizontalLayout height=\"30\"><Label name=\"title\" text=\"标题\"/><Button name=\"closebtn\" width=\"30\"/>"
    "</HorizontalLayout>"
    "<Edit name=\"edit\" height=\"30\"/><Button name=\"ok\" text=\"确定\" height=\"30\"/><Control/>"
    "</VerticalLayout></Window>";

constexpr UINT kWorkerMessage = WM_USER + 100;

class WindowTest : public uitest::UiTest {};

TEST_F(WindowTest, LifeFromCreateToOnFinalMessage) {
  TestWnd wnd(kSimple);
  HWND hwnd = wnd.Create(nullptr, L"生命", UI_WNDSTYLE_DIALOG, 0, 0, 0, 300, 200);
  ASSERT_NE(nullptr, hwnd);
  EXPECT_EQ(hwnd, wnd.GetHWND());
  ASSERT_GE(wnd.messages.size(), 3u);
  EXPECT_EQ(WM_CREATE, wnd.messages[0]);
  EXPECT_EQ(WM_SIZE, wnd.messages[1]);
  EXPECT_EQ(WM_SHOWWINDOW, wnd.messages[2]);  // the dialog style carries WS_VISIBLE
  EXPECT_TRUE(::IsWindowVisible(hwnd));
  EXPECT_EQ(hwnd, ::FindWindow(L"UITestFrame", L"生命"));

  // the first layout sends "windowinit" once
  driver->PumpUntilIdle();
  driver->PumpUntilIdle();
  EXPECT_EQ(std::vector<std::string>{""}, wnd.Senders("windowinit"));

  wnd.Close(5);
  EXPECT_TRUE(::IsWindow(hwnd));  // Close only posts
  driver->PumpUntilIdle();
  EXPECT_FALSE(::IsWindow(hwnd));
  EXPECT_EQ(nullptr, wnd.GetHWND());
  EXPECT_EQ(1, wnd.finalCalls);
  auto at = [&](UINT m) { return std::find(wnd.messages.begin(), wnd.messages.end(), m) - wnd.messages.begin(); };
  EXPECT_LT(at(WM_CLOSE), at(WM_DESTROY));
  EXPECT_EQ(nullptr, ::FindWindow(nullptr, L"生命"));
}

TEST_F(WindowTest, ShowingActivatesAndThenSendsNcPaint) {
  // the login window gives the focus to its account field on WM_NCPAINT
  TestWnd first(kSimple);
  first.procHook = [&](UINT uMsg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (uMsg != WM_NCPAINT) return std::nullopt;
    first.pm.SetFocusNeeded(first.Find("edit"));
    first.pm.SetFocus(first.Find("edit"));
    return 0;
  };
  HWND a = first.Create(nullptr, L"一", UI_WNDSTYLE_DIALOG, 0, 0, 0, 200, 120);
  auto at = [](const TestWnd& w, UINT m) {
    return std::find(w.messages.begin(), w.messages.end(), m) - w.messages.begin();
  };
  EXPECT_LT(at(first, WM_SHOWWINDOW), at(first, WM_NCACTIVATE));
  EXPECT_LT(at(first, WM_NCACTIVATE), at(first, WM_NCPAINT));
  driver->PumpUntilIdle();
  EXPECT_EQ(first.Find("edit"), first.pm.GetFocus());
  EXPECT_EQ(a, ::GetActiveWindow());
  // a second window takes the activation: the first hears WM_NCACTIVATE 0
  TestWnd second(kSimple);
  first.messages.clear();
  HWND b = Open(second, 200, 120);
  EXPECT_EQ(b, ::GetActiveWindow());
  EXPECT_NE(first.messages.end(), std::find(first.messages.begin(), first.messages.end(), WM_NCACTIVATE));
  // when it goes, the activation does not stay with a window that is gone
  ::DestroyWindow(b);
  EXPECT_NE(b, ::GetActiveWindow());
}

TEST_F(WindowTest, ASelfDeletingWindowIsDeletedAfterDestroy) {
  auto* wnd = new TestWnd(kSimple);
  wnd->deleteOnFinal = true;
  HWND hwnd = wnd->Create(nullptr, L"自删", UI_WNDSTYLE_DIALOG, 0, 0, 0, 200, 100);
  ASSERT_NE(nullptr, hwnd);
  ::PostMessage(hwnd, WM_CLOSE, 0, 0);
  driver->PumpUntilIdle();
  EXPECT_FALSE(::IsWindow(hwnd));
  // and posting to it now is harmless
  EXPECT_FALSE(::PostMessage(hwnd, kWorkerMessage, 1, 2));
  driver->PumpUntilIdle();
}

TEST_F(WindowTest, PostMessageFromTenThreadsKeepsEachThreadsOrder) {
  TestWnd wnd(kSimple);
  HWND hwnd = Open(wnd, 200, 100);
  constexpr int kThreads = 10;
  constexpr int kEach = 300;
  std::vector<std::pair<WPARAM, LPARAM>> got;
  wnd.procHook = [&](UINT uMsg, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
    if (uMsg != kWorkerMessage) return std::nullopt;
    got.emplace_back(wParam, lParam);
    return 0;
  };
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        if (!::PostMessage(hwnd, kWorkerMessage, static_cast<WPARAM>(t), i)) ++failures;
      }
    });
  }
  EXPECT_TRUE(driver->WaitUntil([&] { return got.size() == kThreads * kEach; }, 20000));
  for (auto& th : threads) th.join();
  EXPECT_EQ(0, failures.load());
  std::vector<LPARAM> next(kThreads, 0);
  for (const auto& [thread, seq] : got) {
    ASSERT_LT(thread, static_cast<WPARAM>(kThreads));
    EXPECT_EQ(next[thread], seq) << "thread " << thread;
    next[thread] = seq + 1;
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(kEach, next[static_cast<std::size_t>(t)]);
}

TEST_F(WindowTest, PostingToAWindowThatIsGoneIsHarmless) {
  TestWnd wnd(kSimple);
  HWND hwnd = Open(wnd, 200, 100);
  int received = 0;
  wnd.procHook = [&](UINT uMsg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (uMsg == kWorkerMessage) ++received;
    return std::nullopt;
  };
  // queued while the window lived, destroyed before the loop got to it
  EXPECT_TRUE(::PostMessage(hwnd, kWorkerMessage, 0, 0));
  ::DestroyWindow(hwnd);
  driver->PumpUntilIdle();
  EXPECT_EQ(0, received);
  // posted after it went, from another thread
  bool posted = true;
  std::thread([&] { posted = ::PostMessage(hwnd, kWorkerMessage, 0, 0); }).join();
  EXPECT_FALSE(posted);
  EXPECT_EQ(0, ::SendMessage(hwnd, kWorkerMessage, 0, 0));
  driver->PumpUntilIdle();
  EXPECT_NE(std::string::npos, LogText().find("to a window that does not exist"));
}

TEST_F(WindowTest, ShowModalReturnsTheCloseCodeWithTheOwnerDisabled) {
  TestWnd owner(kSimple);
  HWND ownerHwnd = Open(owner, 400, 300);
  TestWnd dialog(kSimple);
  ASSERT_NE(nullptr, dialog.Create(ownerHwnd, L"对话框", UI_WNDSTYLE_DIALOG, WS_EX_WINDOWEDGE, CW_USEDEFAULT,
                                   CW_USEDEFAULT, 200, 100));
  dialog.CenterWindow();
  HWND dialogHwnd = dialog.GetHWND();
  RECT ownerRc;
  RECT dialogRc;
  ::GetWindowRect(ownerHwnd, &ownerRc);
  ::GetWindowRect(dialog, &dialogRc);
  // centred over the owner: (400 - 200) / 2 and (300 - 100) / 2 in from its corner
  EXPECT_EQ(ownerRc.left + 100, dialogRc.left);
  EXPECT_EQ(ownerRc.top + 100, dialogRc.top);

  bool ownerEnabledDuringModal = true;
  std::size_t ownerClicksDuringModal = 0;
  HWND activeAfterOwnerClick = nullptr;
  driver->OnNextModal([&](HWND modal) {
    EXPECT_EQ(dialog.GetHWND(), modal);
    ownerEnabledDuringModal = ::IsWindowEnabled(ownerHwnd);
    // clicks on the owner are not delivered while it is disabled; they
    // bring the dialog back to the front (as when a window manager had
    // activated the owner)
    ::SetForegroundWindow(ownerHwnd);
    driver->Click(ownerHwnd, L"ok");
    ownerClicksDuringModal = owner.Senders("click").size();
    activeAfterOwnerClick = ::GetActiveWindow();
    dialog.Close(7);
  });
  UINT code = dialog.ShowModal();
  EXPECT_EQ(7u, code);
  EXPECT_FALSE(ownerEnabledDuringModal);
  EXPECT_EQ(0u, ownerClicksDuringModal);
  EXPECT_EQ(dialogHwnd, activeAfterOwnerClick);
  EXPECT_TRUE(::IsWindowEnabled(ownerHwnd));
  EXPECT_FALSE(::IsWindow(dialog.GetHWND()));
  EXPECT_EQ(1, dialog.finalCalls);
}

TEST_F(WindowTest, ShowModalOfASelfDeletingDialogAndAQuitMeanwhile) {
  TestWnd owner(kSimple);
  HWND ownerHwnd = Open(owner, 400, 300);
  auto* dialog = new TestWnd(kSimple);
  dialog->deleteOnFinal = true;
  ASSERT_NE(nullptr, dialog->Create(ownerHwnd, L"", UI_WNDSTYLE_DIALOG, 0, 0, 0, 100, 100));
  driver->OnNextModal([&](HWND modal) {
    ::PostMessage(modal, WM_CLOSE, 2, 0);
    ::PostQuitMessage(9);
  });
  EXPECT_EQ(2u, dialog->ShowModal());  // the object is gone; only the code comes back
  // the quit that ended the nested loop is passed on to the outer one
  driver->PumpUntilIdle();
  EXPECT_TRUE(driver->QuitPosted());
  EXPECT_EQ(9, driver->QuitCode());
}

TEST_F(WindowTest, AModalWindowNobodyAnswersIsClosedInTests) {
  TestWnd dialog(kSimple);
  ASSERT_NE(nullptr, dialog.Create(nullptr, L"无人", UI_WNDSTYLE_DIALOG, 0, 0, 0, 100, 100));
  EXPECT_EQ(0u, dialog.ShowModal());
  EXPECT_NE(std::string::npos, LogText().find("opened with nobody to answer it"));
}

TEST_F(WindowTest, TheFilterSeesKeysFirstAndMayStopThem) {
  TestWnd wnd(kSimple);
  HWND hwnd = Open(wnd, 300, 200);
  wnd.filterHook = [](UINT uMsg, WPARAM wParam, LPARAM, bool& handled) -> LRESULT {
    if (uMsg == WM_KEYDOWN && wParam == VK_RETURN) handled = true;
    if (uMsg == 10003) handled = true;
    return 0;
  };
  ASSERT_TRUE(driver->Click(hwnd, L"edit"));
  wnd.notes.clear();
  wnd.messages.clear();
  wnd.filtered.clear();
  driver->PressKey(hwnd, VK_RETURN);
  // Enter stopped in the filter: neither the procedure nor the edit saw it
  EXPECT_NE(wnd.filtered.end(), std::find(wnd.filtered.begin(), wnd.filtered.end(), WM_KEYDOWN));
  EXPECT_EQ(wnd.messages.end(), std::find(wnd.messages.begin(), wnd.messages.end(), WM_KEYDOWN));
  EXPECT_TRUE(wnd.Senders("return").empty());
  // other keys pass the filter and reach the procedure and the focused edit
  driver->PressKey(hwnd, VK_ESCAPE);
  EXPECT_NE(wnd.messages.end(), std::find(wnd.messages.begin(), wnd.messages.end(), WM_KEYDOWN));
  // posted messages of the program pass the filter too
  ::PostMessage(hwnd, 10003, 0, 0);
  ::PostMessage(hwnd, 10004, 0, 0);
  driver->PumpUntilIdle();
  EXPECT_NE(wnd.filtered.end(), std::find(wnd.filtered.begin(), wnd.filtered.end(), 10003u));
  EXPECT_EQ(wnd.messages.end(), std::find(wnd.messages.begin(), wnd.messages.end(), 10003u));
  EXPECT_NE(wnd.messages.end(), std::find(wnd.messages.begin(), wnd.messages.end(), 10004u));
}

TEST_F(WindowTest, AltF4ArrivesAsScClose) {
  // a window that ends the program on SC_CLOSE, as the main window does
  TestWnd wnd(kSimple);
  HWND hwnd = Open(wnd, 300, 200);
  wnd.procHook = [](UINT uMsg, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
    if (uMsg == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE) {
      ::PostQuitMessage(0);
      return 0;
    }
    return std::nullopt;
  };
  driver->PressKey(hwnd, VK_F4, MK_ALT);
  EXPECT_EQ(std::vector<WPARAM>{SC_CLOSE}, wnd.sysCommands);
  EXPECT_TRUE(driver->QuitPosted());
  EXPECT_TRUE(::IsWindow(hwnd));
  // without its own handling the default closes the window
  TestWnd plain(kSimple);
  HWND plainHwnd = Open(plain, 300, 200);
  driver->PressKey(plainHwnd, VK_F4, MK_ALT);
  EXPECT_FALSE(::IsWindow(plainHwnd));
}

TEST_F(WindowTest, MinimiseMaximiseRestoreAndHide) {
  TestWnd wnd(kSimple);
  HWND hwnd = wnd.Create(nullptr, L"主窗口", UI_WNDSTYLE_FRAME, 0, 100, 50, 640, 480);
  driver->PumpUntilIdle();
  RECT rc;
  // the window keeps the maximised size its WM_GETMINMAXINFO answer gives
  wnd.procHook = [](UINT uMsg, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    if (uMsg != WM_GETMINMAXINFO) return std::nullopt;
    auto* mmi = reinterpret_cast<MINMAXINFO*>(lParam);
    EXPECT_EQ(1920, mmi->ptMaxSize.x);  // the headless work area
    EXPECT_EQ(1080, mmi->ptMaxSize.y);
    mmi->ptMaxPosition = POINT{10, 20};
    mmi->ptMaxSize = POINT{1000, 700};
    return 0;
  };
  wnd.SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE);
  EXPECT_TRUE(::IsZoomed(hwnd));
  ::GetWindowRect(hwnd, &rc);
  EXPECT_EQ("10,20,1010,720", uitest::Rect(rc));
  EXPECT_EQ(SIZE_MAXIMIZED, wnd.sizes.back());
  driver->PumpUntilIdle();
  EXPECT_EQ("0,0,1000,700", uitest::Rect(wnd.root->GetPos()));

  wnd.SendMessage(WM_SYSCOMMAND, SC_RESTORE);
  EXPECT_FALSE(::IsZoomed(hwnd));
  ::GetWindowRect(hwnd, &rc);
  EXPECT_EQ("100,50,740,530", uitest::Rect(rc));
  EXPECT_EQ(SIZE_RESTORED, wnd.sizes.back());

  wnd.SendMessage(WM_SYSCOMMAND, SC_MINIMIZE);
  EXPECT_TRUE(::IsIconic(hwnd));
  EXPECT_EQ(SIZE_MINIMIZED, wnd.sizes.back());
  ::ShowWindow(hwnd, SW_RESTORE);
  EXPECT_FALSE(::IsIconic(hwnd));

  // a double click on the caption of a window with a maximise box toggles it
  ::PostMessage(hwnd, WM_NCLBUTTONDBLCLK, static_cast<WPARAM>(HTCAPTION), 0);
  driver->PumpUntilIdle();
  EXPECT_TRUE(::IsZoomed(hwnd));
  ::PostMessage(hwnd, WM_NCLBUTTONDBLCLK, static_cast<WPARAM>(HTCAPTION), 0);
  driver->PumpUntilIdle();
  EXPECT_FALSE(::IsZoomed(hwnd));

  // hidden: not painted
  ::ShowWindow(hwnd, SW_HIDE);
  EXPECT_FALSE(::IsWindowVisible(hwnd));
  std::uint64_t paints = wnd.pm.GetPaintCount();
  wnd.Find("title")->SetText(L"改");
  driver->PumpUntilIdle();
  EXPECT_EQ(paints, wnd.pm.GetPaintCount());
  wnd.ShowWindow(true);
  driver->PumpUntilIdle();
  EXPECT_GT(wnd.pm.GetPaintCount(), paints);
}

TEST_F(WindowTest, HitTestAnswerComesFromTheWindow) {
  // the window decides where its caption is; the toolkit only asks
  TestWnd wnd(kSimple);
  HWND hwnd = Open(wnd, 300, 200);
  wnd.procHook = [&](UINT uMsg, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    if (uMsg != WM_NCHITTEST) return std::nullopt;
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ::ScreenToClient(hwnd, &pt);
    const RECT& caption = wnd.pm.GetCaptionRect();
    CControlUI* control = wnd.pm.FindControl(pt);
    if (pt.y >= caption.top && pt.y < caption.bottom && control &&
        std::wcscmp(control->GetClass(), L"Button") != 0) {
      return HTCAPTION;
    }
    return HTCLIENT;
  };
  RECT rc;
  ::GetWindowRect(hwnd, &rc);
  EXPECT_EQ(HTCAPTION, wnd.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(rc.left + 10, rc.top + 10)));
  EXPECT_EQ(HTCLIENT, wnd.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(rc.left + 285, rc.top + 10)));  // the button
  EXPECT_EQ(HTCLIENT, wnd.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(rc.left + 10, rc.top + 100)));
}

TEST_F(WindowTest, FindWindowByTitleAndPostFromAnotherThread) {
  TestWnd wnd(kSimple);
  ASSERT_NE(nullptr, wnd.Create(nullptr, L"自动更新", UI_WNDSTYLE_DIALOG, 0, 0, 0, 200, 100));
  std::vector<WPARAM> progress;
  wnd.procHook = [&](UINT uMsg, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
    if (uMsg != 10006) return std::nullopt;
    progress.push_back(wParam);
    return 0;
  };
  std::thread worker([] {
    for (WPARAM p = 10; p <= 30; p += 10) {
      HWND target = ::FindWindow(nullptr, L"自动更新");
      if (target) ::PostMessage(target, 10006, p, 0);
    }
  });
  EXPECT_TRUE(driver->WaitUntil([&] { return progress.size() == 3; }));
  worker.join();
  EXPECT_EQ((std::vector<WPARAM>{10, 20, 30}), progress);
  ::DestroyWindow(wnd);
  HWND after = reinterpret_cast<HWND>(1);
  std::thread([&] { after = ::FindWindow(nullptr, L"自动更新"); }).join();
  EXPECT_EQ(nullptr, after);
}

TEST_F(WindowTest, SendMessageFromAnotherThreadRunsOnTheUiThread) {
  TestWnd wnd(kSimple);
  HWND hwnd = Open(wnd, 200, 100);
  std::thread::id ranOn;
  wnd.procHook = [&](UINT uMsg, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
    if (uMsg != kWorkerMessage) return std::nullopt;
    ranOn = std::this_thread::get_id();
    return static_cast<LRESULT>(wParam * 2);
  };
  std::atomic<LRESULT> result{-1};
  std::thread worker([&] { result = ::SendMessage(hwnd, kWorkerMessage, 21, 0); });
  EXPECT_TRUE(driver->WaitUntil([&] { return result.load() != -1; }));
  worker.join();
  EXPECT_EQ(42, result.load());
  EXPECT_EQ(std::this_thread::get_id(), ranOn);
}

TEST_F(WindowTest, MessageLoopRunsUntilPostQuitMessage) {
  TestWnd wnd(kSimple);
  HWND hwnd = Open(wnd, 200, 100);
  int handled = 0;
  wnd.procHook = [&](UINT uMsg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (uMsg == kWorkerMessage) ++handled;
    return std::nullopt;
  };
  std::thread worker([hwnd] {
    for (int i = 0; i < 3; ++i) ::PostMessage(hwnd, kWorkerMessage, 0, 0);
    ::PostQuitMessage(0);
  });
  CPaintManagerUI::MessageLoop();
  worker.join();
  EXPECT_EQ(3, handled);
}

TEST_F(WindowTest, AWindowWithoutHeightPaintsNothingAndTheLoopWaits) {
  // A client area 0 pixels high leaves the first layout pending; the loop
  // must wait for messages instead of asking for a paint again and again.
  TestWnd wnd(kSimple);
  HWND hwnd = wnd.Create(nullptr, L"无高度", UI_WNDSTYLE_DIALOG, 0, 0, 0, 300, 0);
  ASSERT_NE(nullptr, hwnd);
  RECT rc;
  ::GetClientRect(hwnd, &rc);
  ASSERT_EQ(0, rc.bottom - rc.top);

  // A watchdog ends a loop that never waits: its quit is then what returns.
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(m);
    if (!cv.wait_for(lock, std::chrono::seconds(5), [&] { return done; })) ::PostQuitMessage(0);
  });
  MSG msg;
  const auto start = std::chrono::steady_clock::now();
  const auto next = uilib::CUiApp::Get().NextMessage(&msg, 300);
  const auto took = std::chrono::steady_clock::now() - start;
  {
    std::lock_guard<std::mutex> lock(m);
    done = true;
  }
  cv.notify_all();
  watchdog.join();
  EXPECT_EQ(uilib::CUiApp::Next::Timeout, next) << "the loop did not wait for 300 ms; the watchdog's quit ended it";
  EXPECT_LT(took, std::chrono::seconds(4));
  EXPECT_EQ(0u, wnd.pm.GetPaintCount());

  // Given a size, it lays out and paints as usual.
  ::SetWindowPos(hwnd, nullptr, 0, 0, 300, 120, SWP_NOMOVE | SWP_NOZORDER);
  driver->PumpUntilIdle();
  EXPECT_GT(wnd.pm.GetPaintCount(), 0u);
  wnd.Close(0);
  driver->PumpUntilIdle();
}

TEST_F(WindowTest, MessageBoxAskedFromAWorkerIsAnsweredOnTheUiThread) {
  TestWnd wnd(kSimple);
  HWND hwnd = Open(wnd, 400, 300);
  std::string shownText;
  CDuiString shownTitle;
  bool ownerDisabled = false;
  driver->OnNextModal([&](HWND box) {
    shownTitle = ::GetWindowText(box);
    shownText = CUiTestDriver::Find(box, L"uimsgbox_text")->GetText().ToUtf8();
    ownerDisabled = !::IsWindowEnabled(hwnd);
    EXPECT_TRUE(driver->Click(box, L"uimsgbox_yes"));
  });
  std::atomic<int> answer{-1};
  std::thread worker([&] { answer = CPaintManagerUI::ShowMessageBoxFromAnyThread("确定要退出吗？", "提示", MB_YESNO); });
  EXPECT_TRUE(driver->WaitUntil([&] { return answer.load() != -1; }));
  worker.join();
  EXPECT_EQ(IDYES, answer.load());
  EXPECT_EQ(CDuiString(L"提示"), shownTitle);
  EXPECT_EQ("确定要退出吗？", shownText);
  EXPECT_TRUE(ownerDisabled);  // shown over the active window
  EXPECT_TRUE(::IsWindowEnabled(hwnd));
}

TEST_F(WindowTest, MessageBoxFromAWorkerIsOwnedByTheMainWindowWhenNoWindowIsActive) {
  TestWnd main(kSimple);
  HWND mainHwnd = main.Create(nullptr, L"主窗口", UI_WNDSTYLE_FRAME & ~WS_VISIBLE, 0, 100, 100, 600, 400);
  ASSERT_NE(nullptr, mainHwnd);
  ::ShowWindow(mainHwnd, SW_SHOWNOACTIVATE);
  driver->PumpUntilIdle();
  ASSERT_EQ(nullptr, ::GetActiveWindow());
  HWND boxOwner = nullptr;
  RECT boxRect{};
  driver->OnNextModal([&](HWND box) {
    boxOwner = ::GetWindowOwner(box);
    ::GetWindowRect(box, &boxRect);
    ::PostMessage(box, WM_KEYDOWN, VK_RETURN, 0);
  });
  std::atomic<int> answer{-1};
  std::thread worker([&] { answer = CPaintManagerUI::ShowMessageBoxFromAnyThread("打印机缺纸", "提示", MB_OK); });
  EXPECT_TRUE(driver->WaitUntil([&] { return answer.load() != -1; })) << "the box was not answered within 5 s";
  worker.join();
  EXPECT_EQ(IDOK, answer.load());
  EXPECT_EQ(mainHwnd, boxOwner);
  EXPECT_EQ(100 + (600 - RectWidth(boxRect)) / 2, boxRect.left);  // centred on the main window
}

TEST_F(WindowTest, MessageBoxKeysAndButtons) {
  struct Case {
    UINT type;
    UINT key;
    int expected;
  };
  // Enter takes the default button, Escape the cancelling one
  const Case cases[] = {
      {MB_OK, VK_RETURN, IDOK},          {MB_OK, VK_ESCAPE, IDOK},
      {MB_OKCANCEL, VK_ESCAPE, IDCANCEL}, {MB_OKCANCEL | MB_DEFBUTTON2, VK_RETURN, IDCANCEL},
      {MB_YESNO, VK_RETURN, IDYES},       {MB_YESNOCANCEL, VK_ESCAPE, IDCANCEL},
  };
  for (const Case& c : cases) {
    driver->OnNextModal([&](HWND box) { driver->PressKey(box, c.key); });
    EXPECT_EQ(c.expected, ::MessageBox(nullptr, L"内容", L"标题", c.type)) << c.type << " " << c.key;
  }
  driver->OnNextModal([&](HWND box) { driver->Click(box, L"uimsgbox_retry"); });
  EXPECT_EQ(IDRETRY, ::MessageBox(nullptr, L"重试吗", L"", MB_RETRYCANCEL));
}

TEST_F(WindowTest, MessageBoxWithNoLoopRunningAnswersAtOnce) {
  driver.reset();  // no loop runs from here on
  std::atomic<int> answer{-1};
  std::thread([&] { answer = CPaintManagerUI::ShowMessageBoxFromAnyThread("网络请求出错", "错误", MB_OK); }).join();
  EXPECT_EQ(0, answer.load());
  EXPECT_NE(std::string::npos, LogText().find("requested while no message loop runs; answered 0"));
}

}  // namespace
