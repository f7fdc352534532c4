// The small modal dialogs, opened the way their owners open them: the
// fail-reason dialog (reason kept as typed, empty allowed; closing keeps
// none; the object survives its window), the notice box (closes with 2) and
// the confirmation (yes, 取消, Escape, the optional reason, the test seam).
#include <gtest/gtest.h>

#include <filesystem>

#include "support/confirmrecorder.h"
#include "support/sandbox.h"
#include "support/workerwait.h"
#include "uilib/cuitestdriver.h"
#include "uilib/uilib.h"
#include "wnd/cchufangsettingwnd.h"
#include "wnd/cconfirmwnd.h"
#include "wnd/cloginwnd.h"
#include "wnd/cmessageboxwnd.h"
#include "wnd/ctraymenuwnd.h"
#include "wnd/cupdatewnd.h"
#include "wnd/cwaimaiorderfailreasonwnd.h"

namespace {

// A plain owner window, as the main window and the login window are.
class OwnerWnd : public CWindowWnd {
 public:
  // The owner's own class name is distinct from every dialog class, so the FindWindow checks on
  // dialog classes never find the owner.
  LPCTSTR GetWindowClassName() const override { return L"UITestOwnerFrame"; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    // On WM_CREATE the paint manager is bound to the window and an empty 800×600 layout attached;
    // the centring checks rely on that 800×600.
    if (uMsg == WM_CREATE) {
      m_pm.Init(m_hWnd);
      CDialogBuilder builder;
      m_pm.AttachDialog(builder.Create(L"<Window size=\"800,600\"><VerticalLayout/></Window>", nullptr, &m_pm));
      return 0;
    }
    LRESULT lRes = 0;
    // Messages the paint manager handles are answered with its result; all others go to
    // CWindowWnd's default handling.
    if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
  }

 private:
  CPaintManagerUI m_pm;
};

// Fixture: a program directory from ProgramDirTest with the built skin archive copied in,
// resources taken from that archive, a headless driver, and an 800×600 owner window at 0,0.
class Dialogs : public pos::test::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    std::error_code ec;
    // The error_code overload reports a failed copy through ec and its message instead of
    // throwing.
    std::filesystem::copy_file(std::string(POS_BINARY_DIR) + "/skin.mvt", Path("skin.mvt"), ec);
    ASSERT_FALSE(ec) << ec.message();
    CPaintManagerUI::SetResourcePath(CDuiString::FromUtf8(Path("skin")));
    // Tests that need missing layouts later point this zip setting at a file that does not exist.
    CPaintManagerUI::SetResourceZip(CDuiString::FromUtf8(Path("skin.mvt")));
    driver = std::make_unique<CUiTestDriver>("headless");
    ASSERT_NE(nullptr, owner.Create(nullptr, L"墨凡托接单软件", UI_WNDSTYLE_FRAME, 0, 0, 0, 800, 600));
    driver->PumpUntilIdle();
  }
  void TearDown() override {
    // Order of teardown: owner window destroyed, background work checked as ended, driver
    // released, and only then the base teardown.
    if (::IsWindow(owner.GetHWND())) ::DestroyWindow(owner.GetHWND());
    pos::test::ExpectWorkersEnded();
    driver.reset();
    ProgramDirTest::TearDown();
  }

  // Creates the dialog as its owner does and shows it modally; `act` runs
  // inside the modal loop. Returns the close code.
  UINT ShowModalWith(CWindowWnd* dlg, std::function<void(HWND)> act) {
    // A failed Create is a test failure and gives 0, a code no dialog here closes with.
    if (!dlg->Create(owner.GetHWND(), L"", UI_WNDSTYLE_DIALOG, WS_EX_WINDOWEDGE, CW_USEDEFAULT, CW_USEDEFAULT,
                     CW_USEDEFAULT, CW_USEDEFAULT)) {
      ADD_FAILURE() << "the dialog could not be created";
      return 0;
    }
    dlg->SetIcon(101);
    dlg->CenterWindow();
    // The callback is queued before ShowModal so that it runs inside the modal loop.
    driver->OnNextModal(std::move(act));
    return dlg->ShowModal();
  }

  std::unique_ptr<CUiTestDriver> driver;
  OwnerWnd owner;
};

TEST_F(Dialogs, FailReasonIsKeptAsTypedAndClosesWithOne) {
  // Allocated on the heap so that the object can still be queried after its window is gone; it is
  // deleted at the end of the test.
  auto* dlg = new CWaimaiOrderFailReasonWnd();
  RECT rc{};
  RECT ownerRc{};
  bool focused = false;
  // Sizes, positions and focus are recorded inside the loop, while the window still exists.
  const UINT code = ShowModalWith(dlg, [&](HWND hwnd) {
    ::GetWindowRect(hwnd, &rc);
    ::GetWindowRect(owner.GetHWND(), &ownerRc);
    CControlUI* reason = CUiTestDriver::Find(hwnd, L"waimai_order_fail_dlg_reason");
    // The reason field must already hold the focus when the dialog opens.
    focused = reason && reason->IsFocused();
    ASSERT_TRUE(driver->TypeText(hwnd, L"waimai_order_fail_dlg_reason", L" 顾客电话 空号 "));
    std::string png = std::string(POS_BINARY_DIR) + "/fail_reason_dialog.png";
    EXPECT_TRUE(driver->RenderToPng(hwnd, png));
    ASSERT_TRUE(driver->Click(hwnd, L"waimai_order_fail_dlg_save"));
  });
  // kSaved is the code 1, which the next line checks.
  EXPECT_EQ(CWaimaiOrderFailReasonWnd::kSaved, code);
  EXPECT_EQ(1u, code);
  EXPECT_EQ(" 顾客电话 空号 ", dlg->GetReason());  // blanks included: taken as typed
  EXPECT_EQ(nullptr, dlg->GetHWND());              // the window went, the object stays
  // A 400×240 dialog, centred over the 800×600 owner: left = owner left + 200, top = owner top +
  // 180.
  EXPECT_EQ(400, RectWidth(rc));
  EXPECT_EQ(240, RectHeight(rc));
  EXPECT_EQ(ownerRc.left + (800 - 400) / 2, rc.left);  // centred over its owner
  EXPECT_EQ(ownerRc.top + (600 - 240) / 2, rc.top);
  EXPECT_TRUE(focused);
  // After ShowModal returns, no fail-reason window is left.
  EXPECT_EQ(nullptr, ::FindWindow(L"UIWaimaiOrderFailFrame", nullptr));
  delete dlg;
}

TEST_F(Dialogs, AnEmptyFailReasonMayBeSaved) {
  // Here the dialog lives on the stack; the window closes before the object goes out of scope.
  CWaimaiOrderFailReasonWnd dlg;
  const UINT code = ShowModalWith(&dlg, [&](HWND hwnd) {
    ASSERT_TRUE(driver->Click(hwnd, L"waimai_order_fail_dlg_save"));
  });
  EXPECT_EQ(1u, code);
  EXPECT_EQ("", dlg.GetReason());
}

TEST_F(Dialogs, ClosingTheFailReasonKeepsNoReason) {
  CWaimaiOrderFailReasonWnd dlg;
  bool ownerDisabled = false;
  const UINT code = ShowModalWith(&dlg, [&](HWND hwnd) {
    // While the dialog is modal its owner is disabled; afterwards it must be enabled again.
    ownerDisabled = !::IsWindowEnabled(owner.GetHWND());
    ASSERT_TRUE(driver->TypeText(hwnd, L"waimai_order_fail_dlg_reason", L"不要了"));
    ASSERT_TRUE(driver->Click(hwnd, L"waimai_order_fail_dlg_closebtn"));
  });
  EXPECT_EQ(2u, code);
  // The typed text is dropped on close: GetReason stays empty.
  EXPECT_EQ("", dlg.GetReason());
  EXPECT_TRUE(ownerDisabled);
  EXPECT_TRUE(::IsWindowEnabled(owner.GetHWND()));
}

TEST_F(Dialogs, EscapeClosesEachDialogAsItsCloseButtonDoes) {
  // Enter in the reason field does not submit; Escape closes, never the program.
  CWaimaiOrderFailReasonWnd dlg;
  bool openAfterEnter = false;
  EXPECT_EQ(2u, ShowModalWith(&dlg, [&](HWND hwnd) {
              ASSERT_TRUE(driver->TypeText(hwnd, L"waimai_order_fail_dlg_reason", L"地址错误"));
              // Enter comes first, and the window must still be there after it.
              driver->PressKey(hwnd, VK_RETURN);
              openAfterEnter = ::IsWindow(hwnd);
              driver->PressKey(hwnd, VK_ESCAPE);
            }));
  EXPECT_TRUE(openAfterEnter);
  EXPECT_EQ("", dlg.GetReason());
  CMessageboxWnd box;
  // The notice box must answer Escape with kClosed as well.
  EXPECT_EQ(CMessageboxWnd::kClosed, ShowModalWith(&box, [&](HWND hwnd) { driver->PressKey(hwnd, VK_ESCAPE); }));
  // Pending messages are pumped so that a quit posted by either dialog would show in QuitPosted.
  driver->PumpUntilIdle();
  EXPECT_FALSE(driver->QuitPosted());
  EXPECT_TRUE(::IsWindow(owner.GetHWND()));
}

TEST_F(Dialogs, NoticeBoxTellsToLogInAgainAndClosesWithTwo) {
  CMessageboxWnd box;
  std::string texts;
  const UINT code = ShowModalWith(&box, [&](HWND hwnd) {
    // the notice's words come from the layout
    CPaintManagerUI* pm = CPaintManagerUI::FromWindow(hwnd);
    ASSERT_NE(nullptr, pm);
    // The texts of all Text and Label controls are joined, so the checks below find the phrases
    // wherever the layout puts them.
    for (CControlUI* c : pm->FindSubControlsByClass(pm->GetRoot(), L"Text")) texts += c->GetText().ToUtf8();
    for (CControlUI* c : pm->FindSubControlsByClass(pm->GetRoot(), L"Label")) texts += c->GetText().ToUtf8();
    ASSERT_TRUE(driver->Click(hwnd, L"messagebox_dlg_closebtn"));
  });
  EXPECT_EQ(CMessageboxWnd::kClosed, code);
  EXPECT_EQ(2u, code);
  EXPECT_NE(std::string::npos, texts.find("其他地方登录")) << texts;
  EXPECT_NE(std::string::npos, texts.find("重新登录")) << texts;
  // After closing, the box holds no window handle.
  EXPECT_EQ(nullptr, box.GetHWND());
}

TEST_F(Dialogs, TheCaptionDragsTheDialogs) {
  CMessageboxWnd box;
  LRESULT onTitle = 0;
  LRESULT onButton = 0;
  ShowModalWith(&box, [&](HWND hwnd) {
    RECT rc;
    ::GetWindowRect(hwnd, &rc);
    // A point 100 px right of and 18 px below the window's top-left corner, already in screen
    // coordinates.
    onTitle = ::SendMessage(hwnd, WM_NCHITTEST, 0, MAKELPARAM(rc.left + 100, rc.top + 18));
    CControlUI* button = CUiTestDriver::Find(hwnd, L"messagebox_dlg_closebtn");
    const RECT& b = button->GetPos();
    // A point 4 px inside the close button's corner, taken from the window's screen origin plus
    // the button's position.
    onButton = ::SendMessage(hwnd, WM_NCHITTEST, 0, MAKELPARAM(rc.left + b.left + 4, rc.top + b.top + 4));
    ASSERT_TRUE(driver->Click(hwnd, L"messagebox_dlg_closebtn"));
  });
  EXPECT_EQ(HTCAPTION, onTitle);
  EXPECT_EQ(HTCLIENT, onButton);
}

TEST_F(Dialogs, AMissingLayoutRefusesEveryWindowAndSaysWhich) {
  // With the archive pointing at a file that does not exist, no layout can be loaded.
  CPaintManagerUI::SetResourceZip(CDuiString::FromUtf8(Path("nowhere.mvt")));
  const HWND ownerHwnd = owner.GetHWND();
  struct Case {
    const char* layout;
    const char* what;
    std::function<bool()> opened;  // true when a window came up anyway
  };
  // Each case opens its window the way its owner does and reports whether a window appeared
  // anyway.
  const Case cases[] = {
      {"messagebox_dlg.xml", "the notice box",
       [&] { return CMessageboxWnd().ShowModalDialog(ownerHwnd) != CLayoutWnd::kNotShown; }},
      {"waimai_order_fail_reason_dlg.xml", "the reason dialog",
       [&] { return CWaimaiOrderFailReasonWnd().ShowModalDialog(ownerHwnd) != CLayoutWnd::kNotShown; }},
      {"chufang_printer_setting.xml", "the kitchen printer editor",
       [&] {  // deletes itself
         return (new CChufangSettingWnd(CChufangSettingWnd::kModeAdd))->ShowModalDialog(ownerHwnd) !=
                CLayoutWnd::kNotShown;
       }},
      {"confirm_dlg.xml", "the confirmation dialog", [&] { return AskToConfirm(ownerHwnd, "退出程序", "?", "退出"); }},
      {"login.xml", "the login window", [] { return CLoginWnd::ShowLoginWindow(1) != nullptr; }},
      {"update.xml", "the update window",
       [] { return CUpdateWnd::ShowUpdateWindow("https://127.0.8.60/pos/setup.exe") != nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    EXPECT_FALSE(c.opened());
    const std::string log = pos::test::ReadFile(Path("log/pos.log"));
    // Expected log form: "<layout> cannot be built; <what> is not shown".
    EXPECT_NE(std::string::npos, log.find(std::string(c.layout) + " cannot be built; " + c.what + " is not shown"))
        << log;
  }
  // Afterwards no window of any of the six dialog classes exists.
  for (const wchar_t* cls : {L"UIMessageboxFrame", L"UIWaimaiOrderFailFrame", L"UIChufangSettingFrame",
                             L"UIConfirmFrame", L"UILoginFrame", L"UIUpdateFrame"}) {
    EXPECT_EQ(nullptr, ::FindWindow(cls, nullptr));
  }
  // The owner stays enabled and no quit is posted, although every window failed.
  EXPECT_TRUE(::IsWindowEnabled(ownerHwnd));
  EXPECT_FALSE(driver->QuitPosted());
}

// A window of the test's own on the common base: the layout set-up, Escape
// and the checked look-up.
class ProbeWnd : public CLayoutWnd {
 public:
  // The layout is given as inline XML together with its description "the probe window".
  ProbeWnd()
      : CLayoutWnd(Layout{"<Window size=\"300,200\"><VerticalLayout><Edit name=\"probe_edit\"/>"
                          "<Label name=\"probe_label\"/></VerticalLayout></Window>",
                          "the probe window"}) {}
  LPCTSTR GetWindowClassName() const override { return L"UITestProbeFrame"; }
  // Notifications are ignored; only the layout hook and the Escape hook are exercised.
  void Notify(TNotifyUI&) override {}
  // Number of OnEscape calls, one expected per Escape key press.
  int escapes = 0;
  bool readyRan = false;
  CEditUI* edit = nullptr;
  CEditUI* labelAsEdit = nullptr;
  CEditUI* missing = nullptr;
  CEditUI* missingOptional = nullptr;

 protected:
  // Runs during Create, since readyRan is already true right after Create returns; every look-up
  // result is kept for the test.
  bool OnLayoutReady() override {
    readyRan = true;
    edit = Find<CEditUI>("probe_edit");
    // probe_label is a Label, so the look-up typed as CEditUI gives null and logs the mismatch.
    labelAsEdit = Find<CEditUI>("probe_label");
    // A control absent from the layout gives null and a log line.
    missing = Find<CEditUI>("probe_none");
    // With optional set, an absent control gives null but writes no log line.
    missingOptional = Find<CEditUI>("probe_optional", /*optional=*/true);
    return true;
  }
  bool OnEscape() override {
    ++escapes;
    return true;
  }
};

TEST_F(Dialogs, TheCommonBaseBuildsTheLayoutAndChecksTheClassOfWhatItLooksUp) {
  ProbeWnd probe;
  ASSERT_NE(nullptr, probe.Create(owner.GetHWND(), L"", UI_WNDSTYLE_DIALOG, 0));
  EXPECT_TRUE(probe.readyRan);
  EXPECT_NE(nullptr, probe.edit);
  EXPECT_EQ(nullptr, probe.labelAsEdit);
  EXPECT_EQ(nullptr, probe.missing);
  EXPECT_EQ(nullptr, probe.missingOptional);
  // The log must name the mismatch and the absent control, and must not mention the optional
  // look-up or the successful one.
  const std::string log = pos::test::ReadFile(Path("log/pos.log"));
  EXPECT_NE(std::string::npos, log.find("the control probe_label is a Label, not a CEditUI")) << log;
  EXPECT_NE(std::string::npos, log.find("the layout has no control probe_none")) << log;
  EXPECT_EQ(std::string::npos, log.find("probe_optional")) << log;
  EXPECT_EQ(std::string::npos, log.find("probe_edit")) << log;
  // Escape sent to the probe window must reach OnEscape exactly once.
  driver->PressKey(probe.GetHWND(), VK_ESCAPE);
  EXPECT_EQ(1, probe.escapes);
  ::DestroyWindow(probe.GetHWND());
}

TEST_F(Dialogs, ConfirmationAnswersByItsButtonsAndEscape) {
  struct Case {
    const char* what;
    bool asksReason;
    std::function<void(CUiTestDriver&, HWND)> act;
    bool answer;
    std::string reason;  // what the caller's string holds afterwards
  };
  // Cases: the three ways to answer without a reason field, then three with it; `reason` is what
  // the caller's string holds after the call.
  const Case cases[] = {
      {"yes", false, [](CUiTestDriver& d, HWND h) { ASSERT_TRUE(d.Click(h, L"confirm_dlg_yes")); }, true, "untouched"},
      {"取消", false, [](CUiTestDriver& d, HWND h) { ASSERT_TRUE(d.Click(h, L"confirm_dlg_cancel")); }, false,
       "untouched"},
      {"Escape", false, [](CUiTestDriver& d, HWND h) { d.PressKey(h, VK_ESCAPE); }, false, "untouched"},
      {"reason typed, yes", true,
       [](CUiTestDriver& d, HWND h) {
         d.TypeChars(h, L"顾客已取餐");  // the reason line has the focus
         ASSERT_TRUE(d.Click(h, L"confirm_dlg_yes"));
       },
       true, "顾客已取餐"},
      {"no reason typed, yes", true, [](CUiTestDriver& d, HWND h) { ASSERT_TRUE(d.Click(h, L"confirm_dlg_yes")); },
       true, ""},
      {"reason typed, Escape", true,
       [](CUiTestDriver& d, HWND h) {
         ASSERT_TRUE(d.TypeText(h, L"confirm_dlg_reason", L"不退了"));
         d.PressKey(h, VK_ESCAPE);
       },
       false, "untouched"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // "untouched" shows whether the dialog wrote the caller's string: a yes with the field shown
    // writes it, even as "", while 取消 and Escape leave it.
    std::string reason = "untouched";
    // The callback overwrites this; the starting value only remains if the dialog never opened.
    bool reasonShown = !c.asksReason;
    driver->OnNextModal([&](HWND hwnd) {
      reasonShown = CUiTestDriver::Find(hwnd, L"confirm_dlg_reason")->IsVisible();
      c.act(*driver, hwnd);
    });
    // A null reason pointer asks for no reason field; a pointer makes the field visible.
    EXPECT_EQ(c.answer, AskToConfirm(owner.GetHWND(), "退出程序", "退出后将不再接单，确定退出吗？", "退出",
                                     c.asksReason ? &reason : nullptr));
    EXPECT_EQ(c.asksReason, reasonShown);
    if (c.asksReason) {
      EXPECT_EQ(c.reason, reason);
    }
    // After each answer, no confirmation window is left and the owner is enabled again.
    EXPECT_EQ(nullptr, ::FindWindow(L"UIConfirmFrame", nullptr));
    EXPECT_TRUE(::IsWindowEnabled(owner.GetHWND()));
  }
  EXPECT_FALSE(driver->QuitPosted());
}

TEST_F(Dialogs, ConfirmationShowsTheCallersTextsCentredOverTheOwner) {
  std::string title, question, yes;
  RECT rc{};
  RECT ownerRc{};
  driver->OnNextModal([&](HWND hwnd) {
    title = CUiTestDriver::Find(hwnd, L"confirm_dlg_title")->GetText().ToUtf8();
    question = CUiTestDriver::Find(hwnd, L"confirm_dlg_question")->GetText().ToUtf8();
    yes = CUiTestDriver::Find(hwnd, L"confirm_dlg_yes")->GetText().ToUtf8();
    ::GetWindowRect(hwnd, &rc);
    ::GetWindowRect(owner.GetHWND(), &ownerRc);
    // Typed with no click first: the reason line has the focus on opening.
    driver->TypeChars(hwnd, L"商品已售罄");
    EXPECT_TRUE(driver->RenderToPng(hwnd, std::string(POS_BINARY_DIR) + "/confirm_dialog.png"));
    ASSERT_TRUE(driver->Click(hwnd, L"confirm_dlg_cancel"));
  });
  std::string reason;
  // 取消 makes AskToConfirm return false.
  EXPECT_FALSE(AskToConfirm(owner.GetHWND(), "拒绝退款", "确定拒绝该订单的退款申请吗？拒绝后顾客可向平台申诉。",
                            "拒绝退款", &reason));
  EXPECT_EQ("拒绝退款", title);
  EXPECT_EQ("确定拒绝该订单的退款申请吗？拒绝后顾客可向平台申诉。", question);
  EXPECT_EQ("拒绝退款", yes);
  // Centred using the dialog's measured size: left = owner left + (800 − width) / 2, and likewise
  // for the top.
  EXPECT_EQ(ownerRc.left + (800 - RectWidth(rc)) / 2, rc.left);
  EXPECT_EQ(ownerRc.top + (600 - RectHeight(rc)) / 2, rc.top);
}

TEST_F(Dialogs, AnInstalledAnswererTakesTheConfirmationsWithoutAWindow) {
  std::vector<ConfirmRequest> asked;
  {
    // While the recorder exists, AskToConfirm gets its answer (yes) and its reason "缺货" without a
    // window, and each request is recorded in order.
    pos::test::ConfirmRecorder recorder(true, "缺货");
    std::string reason;
    EXPECT_TRUE(AskToConfirm(owner.GetHWND(), "拒绝退款", "确定？", "拒绝退款", &reason));
    EXPECT_EQ("缺货", reason);
    // A null owner and no reason pointer are recorded too.
    EXPECT_TRUE(AskToConfirm(nullptr, "退出程序", "确定退出吗？", "退出"));
    // The requests are copied out while the recorder still exists.
    asked = recorder.requests();
  }
  ASSERT_EQ(2u, asked.size());
  EXPECT_EQ(owner.GetHWND(), asked[0].owner);
  EXPECT_TRUE(asked[0].asksReason);
  EXPECT_EQ("退出程序", asked[1].title);
  EXPECT_EQ("确定退出吗？", asked[1].question);
  EXPECT_EQ("退出", asked[1].yesText);
  EXPECT_FALSE(asked[1].asksReason);
  // the recorder gone, the dialog answers again
  driver->OnNextModal([&](HWND hwnd) { driver->PressKey(hwnd, VK_ESCAPE); });
  EXPECT_FALSE(AskToConfirm(owner.GetHWND(), "退出程序", "确定退出吗？", "退出"));
}

TEST_F(Dialogs, QuittingFromTheTrayMenuIsAskedOnceMore) {
  // The command id passed to Track, which Track returns only when the exit is confirmed; otherwise
  // 0.
  constexpr UINT kExit = 10002;
  struct Case {
    const char* what;
    std::function<void(CUiTestDriver&, HWND)> answer;
    UINT result;
  };
  const Case cases[] = {
      {"退出", [](CUiTestDriver& d, HWND h) { ASSERT_TRUE(d.Click(h, L"confirm_dlg_yes")); }, kExit},
      {"取消", [](CUiTestDriver& d, HWND h) { ASSERT_TRUE(d.Click(h, L"confirm_dlg_cancel")); }, 0},
      {"Escape", [](CUiTestDriver& d, HWND h) { d.PressKey(h, VK_ESCAPE); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string title;
    std::string yes;
    // Two queued handlers: the first takes the menu and clicks its exit item, the second takes the
    // confirmation that the click opens.
    driver->OnNextModal([&](HWND menu) { ASSERT_TRUE(driver->Click(menu, L"tray_menu_exit")); });
    driver->OnNextModal([&](HWND confirm) {
      title = CUiTestDriver::Find(confirm, L"confirm_dlg_title")->GetText().ToUtf8();
      yes = CUiTestDriver::Find(confirm, L"confirm_dlg_yes")->GetText().ToUtf8();
      c.answer(*driver, confirm);
    });
    EXPECT_EQ(c.result, CTrayMenuWnd::Track(POINT{200, 200}, kExit));
    EXPECT_EQ("退出程序", title);  // worded as the main window's 退出程序 asks
    EXPECT_EQ("退出程序", yes);
  }
  // the menu itself closed with Escape asks nothing
  driver->OnNextModal([&](HWND menu) { driver->PressKey(menu, VK_ESCAPE); });
  // The recorder would answer yes if asked; an empty request list shows that no confirmation was
  // asked.
  pos::test::ConfirmRecorder recorder(true);
  EXPECT_EQ(0u, CTrayMenuWnd::Track(POINT{200, 200}, kExit));
  EXPECT_TRUE(recorder.requests().empty());
  EXPECT_FALSE(driver->QuitPosted());
}

TEST_F(Dialogs, AConfirmationThatCannotBeShownAnswersNo) {
  // With the archive missing, the confirmation cannot be built; AskToConfirm answers false and
  // logs the layout's name.
  CPaintManagerUI::SetResourceZip(CDuiString::FromUtf8(Path("nowhere.mvt")));
  EXPECT_FALSE(AskToConfirm(owner.GetHWND(), "退出程序", "确定退出吗？", "退出"));
  const std::string log = pos::test::ReadFile(Path("log/pos.log"));
  EXPECT_NE(std::string::npos, log.find("confirm_dlg.xml cannot be built")) << log;
}

}  // namespace
