// The login window before any login: its frame and layout, the controls
// filled from the settings and the remembered accounts, the option rules
// (the "click" of an option arrives before it toggles), choosing a
// remembered account, the keys, closing, and the vendor's site.
#include <gtest/gtest.h>

#include <filesystem>

#include "loginwindowtest.h"

namespace {

using logintest::kAccount;
using logintest::kPassword;

class LoginWindow : public logintest::LoginWindowTest {
 protected:
  LoginWindow() : LoginWindowTest("127.0.8.1") {}
};

TEST_F(LoginWindow, OpensCentredWithItsClassTitleAndLayoutSize) {
  ASSERT_NE(nullptr, Open());
  EXPECT_EQ(hwnd_, ::FindWindow(L"UILoginFrame", L"墨凡托接单软件登录"));
  EXPECT_TRUE(::IsWindowVisible(hwnd_));
  RECT rc;
  ASSERT_TRUE(::GetWindowRect(hwnd_, &rc));
  EXPECT_EQ(420, RectWidth(rc));
  EXPECT_EQ(320, RectHeight(rc));
  // centred on the headless screen's work area
  RECT monitor;
  RECT work;
  ASSERT_TRUE(::GetMonitorRects(hwnd_, &monitor, &work));
  EXPECT_EQ(work.left + (RectWidth(work) - 420) / 2, rc.left);
  EXPECT_EQ(work.top + (RectHeight(work) - 320) / 2, rc.top);
  // the layout draws the title bar: no system caption, children clipped
  const DWORD style = ::GetWindowLong(hwnd_, GWL_STYLE);
  EXPECT_EQ(0u, style & WS_CAPTION);
  EXPECT_EQ(WS_CLIPSIBLINGS | WS_CLIPCHILDREN, style & (WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
  EXPECT_TRUE(style & WS_POPUP);

  // every named control of the window, of its kind
  const std::vector<std::pair<const char*, const wchar_t*>> controls = {
      {"login_version", L"Label"},   {"accountcombo", L"Combo"},        {"accountedit", L"Edit"},
      {"pwdedit", L"Edit"},          {"login_remember_password", L"Option"}, {"login_auto_login", L"Option"},
      {"loginBtn", L"Button"},       {"closebtn", L"Button"},           {"guanwang", L"Button"},
      {"login_input", L"Container"}, {"login_loading", L"Container"},   {"loginresult", L"Label"},
  };
  for (const auto& [name, kind] : controls) {
    CControlUI* c = C(name);
    ASSERT_NE(nullptr, c) << name;
    EXPECT_NE(nullptr, c->GetInterface(kind)) << name;
  }
  EXPECT_TRUE(static_cast<CEditUI*>(C("pwdedit"))->IsPasswordMode());
  EXPECT_EQ("input", Face());
  EXPECT_EQ(C("accountedit"), C("accountedit")->GetManager()->GetFocus());

  // the first window of a fresh start: no accounts, no options but the
  // default "remember password", the version in the label
  EXPECT_EQ("墨凡托接单软件 1.0.9.0", Text("login_version"));
  EXPECT_EQ(0, static_cast<CComboUI*>(C("accountcombo"))->GetCount());
  EXPECT_TRUE(Opt("login_remember_password")->IsSelected());
  EXPECT_FALSE(Opt("login_auto_login")->IsSelected());
  EXPECT_EQ("", Text("accountedit"));
  EXPECT_EQ("", Text("pwdedit"));
  EXPECT_TRUE(server().Requests().empty());

  std::string png = std::string(POS_BINARY_DIR) + "/login_window.png";
  EXPECT_TRUE(driver->RenderToPng(hwnd_, png));
}

TEST_F(LoginWindow, TheCaptionDragsExceptOverButtons) {
  ASSERT_NE(nullptr, Open());
  RECT rc;
  ::GetWindowRect(hwnd_, &rc);
  auto hit = [&](int x, int y) { return ::SendMessage(hwnd_, WM_NCHITTEST, 0, MAKELPARAM(rc.left + x, rc.top + y)); };
  EXPECT_EQ(HTCAPTION, hit(60, 18));   // the title text
  EXPECT_EQ(HTCLIENT, hit(420 - 18, 18));  // closebtn
  EXPECT_EQ(HTCLIENT, hit(420 - 54, 18));  // minbtn
  EXPECT_EQ(HTCLIENT, hit(60, 36));    // just below the 36 px caption
  EXPECT_EQ(HTCLIENT, hit(200, 200));
  EXPECT_EQ(0, ::SendMessage(hwnd_, WM_NCCALCSIZE, 0, 0));
  EXPECT_EQ(1, ::SendMessage(hwnd_, WM_NCACTIVATE, 0, 0));
  EXPECT_EQ(0, ::SendMessage(hwnd_, WM_NCACTIVATE, 1, 0));
}

// What the password field shows for an account with a remembered password.
const std::string kMask = "\u25CF\u25CF\u25CF\u25CF\u25CF\u25CF\u25CF\u25CF";

TEST_F(LoginWindow, RememberedAccountsAndChoicesFillTheControls) {
  // stored in byte order of the account: "a店" < "shop_张三" < "z"
  pos::SetUser("z", "", false);
  pos::SetUser(kAccount, kPassword, false);
  pos::SetUser("a店", "密", true);
  pos::SetParam(pos::kLastLoginUsername, kAccount, false);
  pos::SetParam(pos::kSettingIsRememberPassword, "1", false);
  pos::SetParam(pos::kSettingIsAutoLogin, "0", true);
  ASSERT_NE(nullptr, Open());

  auto* combo = static_cast<CComboUI*>(C("accountcombo"));
  ASSERT_EQ(3, combo->GetCount());
  EXPECT_EQ("a店", combo->GetItemAt(0)->GetText().ToUtf8());
  EXPECT_EQ(kAccount, combo->GetItemAt(1)->GetText().ToUtf8());
  EXPECT_EQ("z", combo->GetItemAt(2)->GetText().ToUtf8());
  EXPECT_EQ(kAccount, Text("accountedit"));
  EXPECT_EQ(kMask, Text("pwdedit"));  // never the remembered value itself
  EXPECT_TRUE(Opt("login_remember_password")->IsSelected());
  EXPECT_FALSE(Opt("login_auto_login")->IsSelected());
  EXPECT_EQ("input", Face());
  EXPECT_TRUE(server().Requests().empty());  // no automatic login

  // choosing an account fills its remembered password, or none
  ASSERT_TRUE(driver->PickComboItem(hwnd_, L"accountcombo", 2));
  EXPECT_EQ("z", Text("accountedit"));
  EXPECT_EQ("", Text("pwdedit"));
  ASSERT_TRUE(driver->PickComboItem(hwnd_, L"accountcombo", 0));
  EXPECT_EQ("a店", Text("accountedit"));
  EXPECT_EQ(kMask, Text("pwdedit"));
}

TEST_F(LoginWindow, ABrokenSettingsFileIsReportedAtTheLoginWindow) {
  pos::test::WriteFile(Path("db/pos.db"), "not a database\n");
  pos::LoadSettings();
  ASSERT_NE(nullptr, Open());
  EXPECT_EQ("failed", Face());
  EXPECT_EQ(0u, Text("loginresult").find("设置文件已损坏，已另存为 pos.db.broken-")) << Text("loginresult");
  EXPECT_NE(std::string::npos, Text("loginresult").find("所有设置已恢复为默认值"));
  EXPECT_EQ("1", pos::GetParam(pos::kSettingIsNewWaimaiPrinter));  // printing is on again
}

TEST_F(LoginWindow, LastAccountWithoutARememberedEntryFillsNoPassword) {
  pos::SetUser("other", "secret", false);
  pos::SetParam(pos::kLastLoginUsername, "gone", false);
  pos::SetParam(pos::kSettingIsRememberPassword, "0", true);
  ASSERT_NE(nullptr, Open());
  EXPECT_EQ("gone", Text("accountedit"));
  EXPECT_EQ("", Text("pwdedit"));
  EXPECT_FALSE(Opt("login_remember_password")->IsSelected());
  EXPECT_FALSE(Opt("login_auto_login")->IsSelected());
}

TEST_F(LoginWindow, AutomaticLoginSelectsBothOptionsWhateverRememberSays) {
  pos::SetParam(pos::kSettingIsRememberPassword, "0", false);
  pos::SetParam(pos::kSettingIsAutoLogin, "1", true);
  // No account: the automatic login runs and fails on the empty account.
  // Its version check goes out signed with the empty credentials.
  server().SetPassword("");
  ASSERT_NE(nullptr, Open());
  EXPECT_TRUE(Opt("login_auto_login")->IsSelected());
  EXPECT_TRUE(Opt("login_remember_password")->IsSelected());
  ASSERT_TRUE(WaitForLoginEnd());
  EXPECT_EQ("failed", Face());
  EXPECT_EQ("用户名不能为空", Text("loginresult"));
}

TEST_F(LoginWindow, OptionClicksKeepAutomaticLoginWithARememberedPassword) {
  pos::SetParam(pos::kSettingIsRememberPassword, "0", true);
  ASSERT_NE(nullptr, Open());
  auto state = [&] {
    return std::string(Opt("login_remember_password")->IsSelected() ? "R" : "-") +
           (Opt("login_auto_login")->IsSelected() ? "A" : "-");
  };
  ASSERT_EQ("--", state());
  struct Step {
    const char* click;
    const char* after;
  };
  const Step steps[] = {
      {"login_auto_login", "RA"},         // selecting automatic login selects remember too
      {"login_auto_login", "R-"},         // clearing automatic login keeps remember
      {"login_auto_login", "RA"},
      {"login_remember_password", "--"},  // clearing remember clears automatic login
      {"login_remember_password", "R-"},  // selecting remember leaves automatic login alone
      {"login_remember_password", "--"},
  };
  for (const Step& s : steps) {
    ASSERT_TRUE(driver->Click(hwnd_, CDuiString::FromUtf8(s.click))) << s.click;
    EXPECT_EQ(s.after, state()) << "after clicking " << s.click;
  }
  // nothing is saved by clicking
  EXPECT_EQ("0", pos::GetParam(pos::kSettingIsRememberPassword));
  EXPECT_EQ("0", pos::GetParam(pos::kSettingIsAutoLogin));
}

TEST_F(LoginWindow, EnterWithAnEmptyFieldMovesTheFocusAndSendsNothing) {
  ASSERT_NE(nullptr, Open());
  ASSERT_TRUE(driver->Click(hwnd_, L"pwdedit"));
  driver->PressKey(hwnd_, VK_RETURN);
  EXPECT_EQ(C("accountedit"), C("accountedit")->GetManager()->GetFocus());
  ASSERT_TRUE(driver->TypeText(hwnd_, L"accountedit", L"shop"));
  driver->PressKey(hwnd_, VK_RETURN);
  EXPECT_EQ(C("pwdedit"), C("pwdedit")->GetManager()->GetFocus());
  EXPECT_EQ("input", Face());
  EXPECT_TRUE(server().Requests().empty());
}

TEST_F(LoginWindow, CloseButtonEndsTheProgram) {
  ASSERT_NE(nullptr, Open());
  ASSERT_TRUE(driver->Click(hwnd_, L"closebtn"));
  EXPECT_TRUE(driver->QuitPosted());
  EXPECT_EQ(0, driver->QuitCode());
}

TEST_F(LoginWindow, EscapeNeverEndsTheProgram) {
  ASSERT_NE(nullptr, Open());
  driver->PressKey(hwnd_, VK_ESCAPE);
  ASSERT_TRUE(driver->TypeText(hwnd_, L"accountedit", L"shop"));
  driver->PressKey(hwnd_, VK_ESCAPE);
  driver->PumpUntilIdle();
  EXPECT_FALSE(driver->QuitPosted());
  EXPECT_TRUE(::IsWindowVisible(hwnd_));
  EXPECT_EQ("shop", C("accountedit")->GetText().ToUtf8());
}

TEST_F(LoginWindow, MinimiseButtonMinimises) {
  ASSERT_NE(nullptr, Open());
  ASSERT_TRUE(driver->Click(hwnd_, L"minbtn"));
  EXPECT_TRUE(::IsIconic(hwnd_));
  EXPECT_FALSE(driver->QuitPosted());
}

TEST_F(LoginWindow, GuanwangOpensTheVendorSiteFromDeployIni) {
  ASSERT_NE(nullptr, Open());
  ASSERT_TRUE(driver->Click(hwnd_, L"guanwang"));
  EXPECT_EQ(std::vector<std::string>{SiteUrl() + "/site"}, Opened());
  EXPECT_FALSE(driver->QuitPosted());
  EXPECT_TRUE(server().Requests().empty());
}

TEST_F(LoginWindow, ForcedModeShowsTheNoticeBoxOnceOverTheWindow) {
  int shown = 0;
  std::string modalClass;
  HWND modalOwner = nullptr;
  std::string noticePng = std::string(POS_BINARY_DIR) + "/login_logout_notice.png";
  driver->OnNextModal([&](HWND modal) {
    ++shown;
    modalOwner = ::GetWindowOwner(modal);
    if (modal == ::FindWindow(L"UIMessageboxFrame", nullptr)) modalClass = "UIMessageboxFrame";
    driver->RenderToPng(modal, noticePng);
    ASSERT_TRUE(driver->Click(modal, L"messagebox_dlg_closebtn"));
  });
  ASSERT_NE(nullptr, Open(CLoginWnd::kLoginModeForced));
  driver->PumpUntilIdle();
  EXPECT_EQ(1, shown);
  EXPECT_EQ(hwnd_, modalOwner);
  EXPECT_EQ("UIMessageboxFrame", modalClass);
  EXPECT_EQ(nullptr, ::FindWindow(L"UIMessageboxFrame", nullptr));
  EXPECT_TRUE(::IsWindow(hwnd_));
  EXPECT_TRUE(::IsWindowEnabled(hwnd_));
  // The inputs, with the line under them saying since when no order comes.
  EXPECT_EQ("failed", Face());
  EXPECT_NE(Text("loginresult").find("停止接单"), std::string::npos) << Text("loginresult");
}

}  // namespace

namespace {

// The version check goes first and is signed with what was typed, so a
// mistyped password is refused there ("签名错误，请重新登录") before the
// account is asked about. The operator sees what is wrong with the input.
class LoginRefusal : public logintest::LoginWindowTest {
 protected:
  LoginRefusal() : LoginWindowTest("127.0.8.3") {}
};

TEST_F(LoginRefusal, ARefusedVersionCheckShowsWhatIsWrongWithTheInput) {
  const char* const kSignRefused = R"({"errcode":40001,"errmsg":"签名错误，请重新登录","data":{}})";
  const char* const kPasswordRefused = R"({"errcode":1,"errmsg":"用户名或密码错误","data":{}})";
  const std::vector<std::string> both = {"/version/getwindowsversion", "/login/login"};
  const std::vector<std::string> versionOnly = {"/version/getwindowsversion"};
  struct Case {
    const char* what;
    const char* password;  // typed
    const char* login;     // the platform's answer to "/login/login"
    const char* text;      // loginresult
    std::vector<std::string> requests;
  };
  const Case cases[] = {
      {"wrong password", kPassword, kPasswordRefused, "登录失败：用户名或密码错误", both},
      {"empty password", "   ", logintest::kLoginOk, "密码不能为空", versionOnly},
      // the account logs in, so the refusal had another cause: it stands
      {"account accepted", kPassword, logintest::kLoginOk, "response failed! message:签名错误，请重新登录", both},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server().Reply("/version/getwindowsversion", kSignRefused);
    server().Reply("/login/login", c.login);
    const std::size_t before = Endpoints().size();
    ASSERT_NE(nullptr, Open());
    SetText("accountedit", kAccount);
    SetText("pwdedit", c.password);
    ASSERT_TRUE(LoginByButton());
    EXPECT_EQ("failed", Face());
    EXPECT_EQ(c.text, Text("loginresult"));
    const std::vector<std::string> all = Endpoints();
    EXPECT_EQ(c.requests, std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()));
    EXPECT_EQ(nullptr, ::FindWindow(L"UIMainFrame", nullptr));
    EXPECT_EQ(nullptr, ::FindWindow(L"UIUpdateFrame", nullptr));
    ::DestroyWindow(hwnd_);
    driver->PumpUntilIdle();
  }
}

}  // namespace
