// Logging in through the window against the HTTPS stand-in: the automatic
// login, what is sent (colon rule, blanks), every failure text with the
// input face back and nothing saved, what a success saves before the main
// window opens, the update offer, one login at a time, and the password
// kept out of the log; the automatic login tried again while the network or
// the platform fails, and not after a refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>

#include "loginwindowtest.h"
#include "network/rememberedpassword.h"
#include "network/logincredentials.h"
#include "network/loginsteps.h"
#include "support/sqlitefile.h"
#include "tool/textcodec.h"

namespace {

using logintest::kAccount;
using logintest::kLoginOk;
using logintest::kPassword;
using logintest::VersionReply;

class LoginSteps : public logintest::LoginWindowTest {
 protected:
  LoginSteps() : LoginWindowTest("127.0.8.2") {}

  // Types the account and password into a freshly opened window.
  void Enter(const std::string& account, const std::string& password) {
    SetText("accountedit", account);
    SetText("pwdedit", password);
  }

  // Opens db/pos.db anew on each call, so it sees what the program last wrote. Rows are ordered by
  // username so whole vectors can be compared, and each row is {username, password}.
  std::vector<std::vector<std::string>> StoredUsers() {
    pos::test::SqliteFile db(Path("db/pos.db"));
    return db.Rows("SELECT username, password FROM pos_user ORDER BY username;");
  }
  // Returns the value of the first matching pos_config row, or "<absent>" when there is none, so a
  // missing setting differs from an empty stored value. It is only called with literal keys.
  std::string StoredSetting(const std::string& key) {
    pos::test::SqliteFile db(Path("db/pos.db"));
    auto rows = db.Rows("SELECT value FROM pos_config WHERE name='" + key + "';");
    return rows.empty() ? "<absent>" : rows[0][0];
  }
};

// With a remembered account and automatic login stored, Open alone starts the login, with no click
// and no typing.
TEST_F(LoginSteps, AutomaticLoginStartsByItselfWithTheRememberedAccount) {
  pos::SetUser(kAccount, kPassword, true);
  pos::SetParam(pos::kLastLoginUsername, kAccount, false);
  pos::SetParam(pos::kSettingIsAutoLogin, "1", true);
  ASSERT_NE(nullptr, Open());
  ASSERT_TRUE(WaitForLoginEnd());

  EXPECT_FALSE(::IsWindow(hwnd_));
  EXPECT_NE(nullptr, ::FindWindow(L"UIMainFrame", L"墨凡托接单软件"));
  // Exactly two requests, in this order: the version check goes out before the login request.
  EXPECT_EQ((std::vector<std::string>{"/version/getwindowsversion", "/login/login"}), Endpoints());
  for (const auto& r : server().Requests()) {
    if (r.endpoint != "/version/getwindowsversion" && r.endpoint != "/login/login") continue;
    EXPECT_EQ(kAccount, r.Param("username"));
    EXPECT_TRUE(r.signature_ok) << r.endpoint;
  }
  EXPECT_EQ(kAccount, pos::GetLoginCredentials().account);  // the push connection's account
}

// Starts from "remember password" stored as on, so the test shows that the click, not the stored
// setting, decides what is saved.
TEST_F(LoginSteps, SuccessWithoutRememberSavesAnEmptyPasswordThenOpensTheMainWindow) {
  pos::SetParam(pos::kSettingIsRememberPassword, "1", true);
  ASSERT_NE(nullptr, Open());
  Enter(kAccount, kPassword);
  ASSERT_TRUE(driver->Click(hwnd_, L"login_remember_password"));  // clears it
  ASSERT_FALSE(Opt("login_remember_password")->IsSelected());
  ASSERT_TRUE(LoginByButton());

  EXPECT_FALSE(::IsWindow(hwnd_));
  HWND mainWnd = ::FindWindow(L"UIMainFrame", L"墨凡托接单软件");
  ASSERT_NE(nullptr, mainWnd);
  // A successful login shows the main window maximised.
  EXPECT_TRUE(::IsZoomed(mainWnd));
  // The account row is kept even without remember, but its password column is empty.
  EXPECT_EQ((std::vector<std::vector<std::string>>{{kAccount, ""}}), StoredUsers());
  EXPECT_EQ(kAccount, StoredSetting("last_login_username"));
  // Both options are written as "0" on success, matching the cleared checkboxes.
  EXPECT_EQ("0", StoredSetting("setting_is_remember_password"));
  EXPECT_EQ("0", StoredSetting("setting_is_auto_login"));
}

// Selecting automatic login also selects remember (see the option rules in the window tests), so
// both settings end up as "1".
TEST_F(LoginSteps, SuccessWithAutomaticLoginRemembersThePassword) {
  ASSERT_NE(nullptr, Open());
  Enter(kAccount, kPassword);
  ASSERT_TRUE(driver->Click(hwnd_, L"login_auto_login"));
  ASSERT_TRUE(LoginByButton());
  EXPECT_NE(nullptr, ::FindWindow(L"UIMainFrame", nullptr));
  // What is remembered is the password's key, marked as one; the password
  // itself is in no byte of the database file, nor in the log.
  EXPECT_EQ((std::vector<std::vector<std::string>>{{kAccount, pos::RememberedPasswordKey(kPassword)}}), StoredUsers());
  // Reads the raw file bytes rather than querying, so a copy of the password on any page or in any
  // column would be found.
  EXPECT_EQ(std::string::npos, pos::test::ReadFile(Path("db/pos.db")).find(kPassword));
  EXPECT_EQ(std::string::npos, pos::test::ReadFile(Path("log/pos.log")).find(kPassword));
  EXPECT_EQ("1", StoredSetting("setting_is_remember_password"));
  EXPECT_EQ("1", StoredSetting("setting_is_auto_login"));
  EXPECT_EQ(kAccount, StoredSetting("last_login_username"));
}

// Each round stores one form of the remembered password, opens a new window and checks the
// signatures of only that round's requests.
TEST_F(LoginSteps, ARememberedKeyLogsInAgainBehindTheMask) {
  // Remembered as a key (this version) or as a plain password (an earlier
  // version's row not yet converted): the mask stands for it either way and
  // the requests are signed as with the password typed.
  const std::string mask = "\u25CF\u25CF\u25CF\u25CF\u25CF\u25CF\u25CF\u25CF";
  // The key form first, then the plain password as an older row would hold it.
  const std::string stored[] = {pos::RememberedPasswordKey(kPassword), kPassword};
  for (const std::string& remembered : stored) {
    pos::SetUser(kAccount, remembered, true);
    pos::SetParam(pos::kLastLoginUsername, kAccount, true);
    HWND hwnd = Open();
    ASSERT_NE(nullptr, hwnd);
    EXPECT_EQ(mask, Text("pwdedit"));
    // Requests are counted before the click, so the check below looks only at this round's version
    // check and login.
    const std::size_t before = server().RequestCount();
    // Error code 1 ends the login with a failure, so the window stays open for the second part of
    // the round.
    server().Reply("/login/login", R"({"errcode":1,"errmsg":"stop here","data":{}})");
    ASSERT_TRUE(LoginByButton());
    const auto requests = server().Requests();
    // Exactly two new requests: the version check and the login.
    ASSERT_EQ(requests.size(), before + 2);
    for (std::size_t i = before; i < requests.size(); ++i)
      EXPECT_TRUE(requests[i].signature_ok) << requests[i].endpoint << " with " << remembered;
    // The mask for an account that has nothing remembered is no password.
    SetText("accountedit", "另一个账号");
    // Nothing is remembered for the new account, so the masked field counts as empty, and the
    // login stops with the empty-password text.
    ASSERT_TRUE(LoginByButton());
    EXPECT_EQ("密码不能为空", Text("loginresult"));
    ::DestroyWindow(hwnd);
  }
}

// The first run clears remember, so the saved row has an empty password; the second Open reads the
// account list back from the database.
TEST_F(LoginSteps, TheRememberedAccountIsOfferedAtTheNextStart) {
  ASSERT_NE(nullptr, Open());
  Enter(kAccount, kPassword);
  ASSERT_TRUE(driver->Click(hwnd_, L"login_remember_password"));  // default on: cleared
  ASSERT_TRUE(LoginByButton());
  ASSERT_NE(nullptr, ::FindWindow(L"UIMainFrame", nullptr));

  // the next start reads the stores back from the database
  ASSERT_NE(nullptr, Open());
  auto* combo = static_cast<CComboUI*>(C("accountcombo"));
  // One account row, even though no password was kept.
  ASSERT_EQ(1, combo->GetCount());
  EXPECT_EQ(kAccount, combo->GetItemAt(0)->GetText().ToUtf8());
  EXPECT_EQ(kAccount, Text("accountedit"));
  // No mask is shown, because no password is stored for this account.
  EXPECT_EQ("", Text("pwdedit"));
  SetText("pwdedit", "typed");
  // Picking the account replaces whatever was typed with its remembered password, here none, so
  // the typed text is gone.
  ASSERT_TRUE(driver->PickComboItem(hwnd_, L"accountcombo", 0));
  EXPECT_EQ("", Text("pwdedit"));
}

// Only the username parameter is compared; the password's trimming shows up only through
// signature_ok.
TEST_F(LoginSteps, OnlyTheFirstFullWidthColonBecomesAColonAndBlanksAreCut) {
  struct Case {
    const char* account;
    const char* password;
    const char* sentAccount;
  };
  const Case cases[] = {
      {"shop：a：b", kPassword, "shop:a：b"},
      {"  店铺：一  ", "  pässwörd 密码  ", "店铺:一"},  // blanks only at the ends go
      {"\tshop ", kPassword, "\tshop"},                 // a tab is not a blank
  };
  server().SetPassword(kPassword);
  for (const Case& c : cases) {
    HWND hwnd = Open();
    ASSERT_NE(nullptr, hwnd);
    Enter(c.account, c.password);
    // A refusing login reply stops the steps right after the login request, so requests.back() is
    // that request.
    server().Reply("/login/login", R"({"errcode":1,"errmsg":"stop here","data":{}})");
    ASSERT_TRUE(LoginByButton()) << c.account;
    const auto requests = server().Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ("/login/login", requests.back().endpoint);
    EXPECT_EQ(c.sentAccount, requests.back().Param("username")) << c.account;
    EXPECT_TRUE(requests.back().signature_ok) << "the password arrives without its outer blanks";
    // The conversion and trimming apply only to what is sent; the edit field is left untouched.
    EXPECT_EQ(c.account, Text("accountedit")) << "the field keeps what was typed";
    ::DestroyWindow(hwnd);
  }
}

// Each case gives both server replies and the expected text, and endpoints lists the requests this
// case must add.
TEST_F(LoginSteps, EveryFailureShowsItsTextWithTheInputFaceAndSavesNothing) {
  struct Case {
    const char* what;
    const char* account;
    const char* password;
    std::string versionReply;
    std::string loginReply;
    const char* text;
    std::vector<std::string> endpoints;
  };
  // Expected when the steps stop at the version check.
  const std::vector<std::string> versionOnly = {"/version/getwindowsversion"};
  // Expected when the login request is also sent.
  const std::vector<std::string> both = {"/version/getwindowsversion", "/login/login"};
  const std::string current = VersionReply("1.0.9.0", "https://x/setup.exe");
  const Case cases[] = {
      {"version reply not JSON", kAccount, kPassword, "<html>502</html>", kLoginOk, "服务器返回数据格式错误",
       versionOnly},
      {"version reply without errmsg", kAccount, kPassword, R"({"errcode":0,"data":{}})", kLoginOk,
       "服务器返回数据格式错误", versionOnly},
      {"version reply without data", kAccount, kPassword, R"({"errcode":0,"errmsg":""})", kLoginOk,
       "服务器返回数据格式错误", versionOnly},
      {"newest_version a number", kAccount, kPassword,
       R"({"errcode":0,"errmsg":"","data":{"newest_version":1.1,"url":"https://x/a.exe"}})", kLoginOk,
       "服务器返回数据格式错误", versionOnly},
      {"url missing", kAccount, kPassword, R"({"errcode":0,"errmsg":"","data":{"newest_version":"9.0"}})",
       kLoginOk, "服务器返回数据格式错误", versionOnly},
      {"url a number", kAccount, kPassword,
       R"({"errcode":0,"errmsg":"","data":{"newest_version":"9.0","url":7}})", kLoginOk,
       "服务器返回数据格式错误", versionOnly},
      {"data an array", kAccount, kPassword, R"({"errcode":0,"errmsg":"","data":[]})", kLoginOk,
       "服务器返回数据格式错误", versionOnly},
      // the account is asked whether it is what was refused; it logs in, so
      // the refusal stands and nothing logs in past it
      {"version refused", kAccount, kPassword, R"({"errcode":5,"errmsg":"维护中","data":{}})", kLoginOk,
       "response failed! message:维护中", both},
      {"account of blanks", "   ", kPassword, current, kLoginOk, "用户名不能为空", versionOnly},
      {"password of blanks", kAccount, "    ", current, kLoginOk, "密码不能为空", versionOnly},
      {"login refused", kAccount, kPassword, current, R"({"errcode":1,"errmsg":"账号或密码错误","data":{}})",
       "登录失败：账号或密码错误", both},
      {"not a merchant", kAccount, kPassword, current,
       R"({"errcode":0,"errmsg":"","data":{"role_type":2,"shop_ids":["1"]}})",
       "登录失败：墨凡托PC版仅支持商户类型的子账号登录", both},
  };
  // One window serves every case, so each case also proves that the window is still usable after
  // the failure before it.
  HWND hwnd = Open();
  ASSERT_NE(nullptr, hwnd);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Enter(c.account, c.password);
    // (an account or password of blanks leaves the credentials of the case
    // before, which sign its version check)
    server().Reply("/version/getwindowsversion", c.versionReply);
    server().Reply("/login/login", c.loginReply);
    // The request count before the click marks where this case's requests begin in Endpoints().
    const std::size_t before = server().RequestCount();
    ASSERT_TRUE(LoginByButton());
    EXPECT_TRUE(::IsWindow(hwnd));
    EXPECT_EQ("failed", Face());
    EXPECT_EQ(c.text, Text("loginresult"));
    EXPECT_EQ(c.account, Text("accountedit"));
    EXPECT_EQ(c.password, Text("pwdedit"));
    const auto endpoints = Endpoints();
    // Compares only the slice from `before` onward with the case's expected endpoints.
    EXPECT_EQ(c.endpoints, std::vector<std::string>(endpoints.begin() + static_cast<long>(before), endpoints.end()));
  }
  EXPECT_TRUE(driver->RenderToPng(hwnd, std::string(POS_BINARY_DIR) + "/login_window_failed.png"));
  // After all the failures, nothing was saved, no main window opened and no update window
  // appeared.
  EXPECT_TRUE(StoredUsers().empty());
  EXPECT_EQ("<absent>", StoredSetting("last_login_username"));
  EXPECT_EQ(nullptr, ::FindWindow(L"UIMainFrame", nullptr));
  EXPECT_EQ(nullptr, ::FindWindow(nullptr, L"自动更新"));
}

// With the server stopped, the request fails at the network level rather than with a reply.
TEST_F(LoginSteps, ServerDownGivesTheNetworkTextAndTheWindowKeepsWorking) {
  server().Stop();
  ASSERT_NE(nullptr, Open());
  Enter(kAccount, kPassword);
  ASSERT_TRUE(LoginByButton());
  EXPECT_EQ("failed", Face());
  EXPECT_EQ("网络请求出错", Text("loginresult"));
  // the window still answers the operator
  ASSERT_TRUE(driver->Click(hwnd_, L"login_auto_login"));
  EXPECT_TRUE(Opt("login_auto_login")->IsSelected());
  ASSERT_TRUE(driver->Click(hwnd_, L"guanwang"));
  // The site button still works after the failure and opens one address.
  EXPECT_EQ(1u, Opened().size());
}

// Each case sets the running version and the newest version from the reply, and the update window
// must appear exactly when the newest is higher.
TEST_F(LoginSteps, ANewerVersionOpensTheUpdateWindowWithoutLoggingIn) {
  struct Case {
    const char* running;
    const char* newest;
    bool update;
  };
  const Case cases[] = {
      {"1.0.1.0", "1.0.2.0", true},
      {"1.0.9.0", "1.0.10.0", true},   // number by number, not as text
      {"1.0.10.0", "1.0.9.0", false},
      {"1.0.9.0", "1.0.9", false},     // missing parts are 0
      {"1.0.9.0", "1.0.9.0.1", true},
      {"2.0.0.0", "10.0.0.0", true},
      {"1.0.9.0", "", false},          // not a version: no update offered
      {"1.0.9.0", "v2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.running) + " / " + c.newest);
    // Set before Open, so this case's running version is what the version reply is compared with.
    pos::platform::SetProgramVersion(c.running);
    // the installer address answers nothing useful: the update window stays quiet
    server().Reply("/version/getwindowsversion", VersionReply(c.newest, SiteUrl() + "/pos/setup.exe"));
    server().Reply("/login/login", R"({"errcode":1,"errmsg":"stop here","data":{}})");
    HWND hwnd = Open();
    ASSERT_NE(nullptr, hwnd);
    Enter(kAccount, kPassword);
    const std::size_t before = server().RequestCount();
    ASSERT_TRUE(LoginByButton());
    HWND update = ::FindWindow(L"UIUpdateFrame", L"自动更新");
    if (c.update) {
      EXPECT_FALSE(::IsWindow(hwnd));
      ASSERT_NE(nullptr, update);
      // Only the version check is added: an update ends the steps before any login request.
      EXPECT_EQ(before + 1, server().RequestCount()) << "no login request after the version check";
      ::DestroyWindow(update);
      // Pumping lets the destroyed update window's messages finish before the next case opens a
      // window.
      driver->PumpUntilIdle();
    } else {
      EXPECT_TRUE(::IsWindow(hwnd));
      EXPECT_EQ(nullptr, update);
      // A case without an update goes on to the login, which the refusing reply turns into this
      // text.
      EXPECT_EQ("登录失败：stop here", Text("loginresult"));
      ::DestroyWindow(hwnd);
    }
  }
}

TEST_F(LoginSteps, TheUpdateWindowGetsTheAddressOfTheVersionReply) {
  pos::platform::SetProgramVersion("1.0.1.0");
  const std::string url = SiteUrl() + "/pos/墨凡托_1.0.2.exe?t=5";
  server().Reply("/version/getwindowsversion", VersionReply("1.0.2.0", url));
  ASSERT_NE(nullptr, Open());
  Enter(kAccount, kPassword);
  ASSERT_TRUE(LoginByButton());
  HWND update = ::FindWindow(L"UIUpdateFrame", L"自动更新");
  ASSERT_NE(nullptr, update);
  EXPECT_TRUE(::IsWindowVisible(update));
  // the update window asks that address for the installer's size (nothing
  // answers there, so it stops quietly and stays open)
  ASSERT_TRUE(CUpdateWnd::WaitForDownloads(std::chrono::seconds(30)));
  const std::string log = LogText();
  // The log holds the exact URL, including the non-ASCII file name and the query string, so the
  // address reaches the update window unchanged.
  EXPECT_NE(std::string::npos, log.find("update from " + url)) << log;
  EXPECT_NE(std::string::npos, log.find("nothing downloaded: " + url)) << log;
  driver->PumpUntilIdle();
  EXPECT_TRUE(::IsWindow(update));
}

TEST_F(LoginSteps, EnterTwiceQuicklyRunsOneLogin) {
  // The version reply waits until the test lets it go, so the second Enter
  // surely arrives while the first login runs.
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  // The wait runs inside the handler, so the client's version request stays unanswered until the
  // test notifies.
  server().On("/version/getwindowsversion", [&](const pos::test::HttpsRequest&) {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return release; });
    pos::test::HttpsReply reply;
    reply.body = VersionReply("1.0.9.0", "https://x/setup.exe");
    return reply;
  });
  ASSERT_NE(nullptr, Open());
  Enter(kAccount, kPassword);
  ASSERT_TRUE(driver->Click(hwnd_, L"pwdedit"));
  driver->PressKey(hwnd_, VK_RETURN);
  // The first Enter switches the window to its loading face while the request is pending.
  EXPECT_EQ("loading", Face());
  EXPECT_TRUE(driver->RenderToPng(hwnd_, std::string(POS_BINARY_DIR) + "/login_window_loading.png"));
  // The second Enter arrives while the first login still runs and must start nothing.
  driver->PressKey(hwnd_, VK_RETURN);
  // Click returns false because the button is hidden during loading.
  EXPECT_FALSE(driver->Click(hwnd_, L"loginBtn"));  // hidden while loading
  {
    std::lock_guard<std::mutex> lock(m);
    release = true;
  }
  cv.notify_all();
  ASSERT_TRUE(WaitForLoginEnd());
  // Exactly one version check and one login were made, so the second Enter added no requests.
  EXPECT_EQ((std::vector<std::string>{"/version/getwindowsversion", "/login/login"}), Endpoints());
  EXPECT_NE(nullptr, ::FindWindow(L"UIMainFrame", nullptr));
}

// 500 characters are typed, the field keeps 255, and those 255 are sent without further cutting.
TEST_F(LoginSteps, AVeryLongAccountIsCutByTheFieldAndSentWhole) {
  ASSERT_NE(nullptr, Open());
  const std::u16string typed(500, u'a');
  ASSERT_TRUE(driver->TypeText(hwnd_, L"accountedit", CDuiString(typed)));
  EXPECT_EQ(std::string(255, 'a'), Text("accountedit"));
  SetText("pwdedit", kPassword);
  server().Reply("/login/login", R"({"errcode":1,"errmsg":"账号不存在","data":{}})");
  ASSERT_TRUE(LoginByButton());
  EXPECT_EQ("登录失败：账号不存在", Text("loginresult"));
  EXPECT_EQ(std::string(255, 'a'), server().Requests().back().Param("username"));
}

// A failing login followed by a successful one, so both paths have written to the log before it is
// searched.
TEST_F(LoginSteps, ThePasswordNeverReachesTheLog) {
  const std::string password = "Geheim-密码-7731";
  server().SetPassword(password);
  ASSERT_NE(nullptr, Open());
  Enter(kAccount, password);
  server().Reply("/login/login", R"({"errcode":1,"errmsg":"no","data":{}})");
  ASSERT_TRUE(LoginByButton());
  server().Reply("/login/login", kLoginOk);
  ASSERT_TRUE(LoginByButton());
  ASSERT_NE(nullptr, ::FindWindow(L"UIMainFrame", nullptr));
  const std::string log = LogText();
  EXPECT_NE(std::string::npos, log.find("login succeeded for " + std::string(kAccount)));
  EXPECT_EQ(std::string::npos, log.find(password));
  // Also searching for the ASCII prefix catches a partial copy of the password in the log.
  EXPECT_EQ(std::string::npos, log.find("Geheim"));
}

}  // namespace

namespace {

using logintest::kAccount;
using logintest::kLoginOk;
using logintest::kPassword;
using logintest::VersionReply;

// A platform that is down behind its front server.
pos::test::HttpsReply ServerError() {
  // A 500 status with an HTML body: not the JSON the steps expect.
  pos::test::HttpsReply reply;
  reply.status = 500;
  reply.body = "<html><body>500 Internal Server Error</body></html>";
  reply.content_type = "text/html";
  return reply;
}

// One second of the retry wait lasts this long in these tests.
constexpr std::chrono::milliseconds kTestSecond(10);

// Calls RunLoginSteps directly, without a window, and checks each outcome's text and whether it is
// marked retryable.
TEST_F(LoginSteps, OnlyFailuresOfTheNetworkOrThePlatformAreRetryable) {
  struct Case {
    const char* what;
    std::function<pos::test::HttpsReply(const pos::test::HttpsRequest&)> version;
    std::function<pos::test::HttpsReply(const pos::test::HttpsRequest&)> login;
    const char* password;
    const char* text;
    bool retryable;
  };
  // Builds a handler that returns the given body; the body is captured by value so it outlives the
  // helper's argument.
  auto json = [](const std::string& body) {
    return [body](const pos::test::HttpsRequest&) {
      pos::test::HttpsReply reply;
      reply.body = body;
      return reply;
    };
  };
  auto error = [](const pos::test::HttpsRequest&) { return ServerError(); };
  auto dropped = [](const pos::test::HttpsRequest&) {
    pos::test::HttpsReply reply;
    reply.body = VersionReply("1.0.9.0", "https://x/setup.exe");
    reply.cut_after = 6;
    return reply;
  };
  const auto current = json(VersionReply("1.0.9.0", "https://x/setup.exe"));
  // 500 answers and cut-off replies are retryable, whether they hit the version check or the
  // login. Refusals carrying an error code, a non-merchant account and a blank password are not.
  const Case cases[] = {
      {"version check answered 500", error, json(kLoginOk), kPassword, "服务器返回数据格式错误", true},
      {"version reply cut off", dropped, json(kLoginOk), kPassword, "网络请求出错", true},
      {"login answered 500", current, error, kPassword, "登录失败：message 非法！", true},
      {"version check refused", json(R"({"errcode":40001,"errmsg":"签名错误，请重新登录","data":{}})"),
       json(kLoginOk), kPassword, "response failed! message:签名错误，请重新登录", false},
      {"password refused", current, json(R"({"errcode":1,"errmsg":"账号或密码错误","data":{}})"), kPassword,
       "登录失败：账号或密码错误", false},
      {"not a merchant", current, json(R"({"errcode":0,"errmsg":"","data":{"role_type":2,"shop_ids":["1"]}})"),
       kPassword, "登录失败：墨凡托PC版仅支持商户类型的子账号登录", false},
      {"no password", current, json(kLoginOk), "  ", "密码不能为空", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server().On("/version/getwindowsversion", c.version);
    server().On("/login/login", c.login);
    pos::LoginInput input;
    input.account = pos::Utf8ToUtf16(kAccount);
    input.password = pos::Utf8ToUtf16(c.password);
    // Runs the whole sequence of version check then login, and returns only after it has ended.
    const pos::LoginOutcome outcome = pos::RunLoginSteps(input);
    EXPECT_EQ(pos::LoginOutcome::Kind::kFailed, outcome.kind);
    EXPECT_EQ(c.text, outcome.text);
    EXPECT_EQ(c.retryable, outcome.retryable);
  }
}

// The remembered account with automatic login is stored in SetUp, so every Open here starts a
// login by itself.
class LoginRetry : public LoginSteps {
 protected:
  void SetUp() override {
    LoginSteps::SetUp();
    // Set before Open, so every retry wait of this fixture counts in 10 ms seconds: 5, 10 and 20
    // seconds last 50, 100 and 200 ms.
    CLoginWnd::SetRetrySecond(kTestSecond);
    pos::SetUser(kAccount, kPassword, true);
    pos::SetParam(pos::kLastLoginUsername, kAccount, false);
    pos::SetParam(pos::kSettingIsAutoLogin, "1", true);
  }

  // Counts the version checks; each one is the start of an attempt, because a failed version check
  // never reaches the login request.
  std::size_t VersionChecks() const {
    std::size_t n = 0;
    for (const auto& e : Endpoints()) n += e == "/version/getwindowsversion";
    return n;
  }
  // A countdown is running when the cancel button is visible and the result text holds the
  // "seconds until the next login" suffix.
  bool CountingDown() const {
    return Visible("login_retry_cancel") && Text("loginresult").find(" 秒后自动重新登录") != std::string::npos;
  }
};

TEST_F(LoginRetry, AutomaticLoginRetriesWhileThePlatformIsDownAndLogsInWhenItIsBack) {
  server().On("/version/getwindowsversion", [](const pos::test::HttpsRequest&) { return ServerError(); });
  ASSERT_NE(nullptr, Open());
  // the first failure shows its reason, the wait and the cancel button
  ASSERT_TRUE(driver->WaitUntil([&] { return CountingDown(); }, 10000)) << "the first countdown; " << Text("loginresult");
  // The text starts with the failure's reason followed by a newline, and the countdown line comes
  // after it.
  EXPECT_EQ(0u, Text("loginresult").find("服务器返回数据格式错误\n")) << Text("loginresult");
  EXPECT_EQ("failed", Face());
  EXPECT_TRUE(::IsWindow(hwnd_));
  // 5 + 10 test seconds later the third attempt has gone out
  ASSERT_TRUE(driver->WaitUntil([&] { return VersionChecks() >= 3 && CountingDown(); }, 20000))
      << "three attempts while the platform answers 500; made " << VersionChecks();
  // So far only version checks have been made: no login request went out while the platform
  // answered 500.
  EXPECT_EQ((std::vector<std::string>(VersionChecks(), "/version/getwindowsversion")), Endpoints());

  // The next retry receives a current version and logs in.
  server().Reply("/version/getwindowsversion", VersionReply("1.0.9.0", SiteUrl() + "/pos/setup.exe"));
  ASSERT_TRUE(driver->WaitUntil([&] { return !::IsWindow(hwnd_); }, 20000))
      << "the login window closing after a retry logged in; " << Text("loginresult");
  EXPECT_NE(nullptr, ::FindWindow(L"UIMainFrame", L"墨凡托接单软件"));
  const auto endpoints = Endpoints();
  ASSERT_GE(endpoints.size(), 5u);
  EXPECT_EQ("/login/login", endpoints.back());
  // The login request was sent exactly once, by the attempt that succeeded.
  EXPECT_EQ(1, std::count(endpoints.begin(), endpoints.end(), "/login/login"));
  // the waits doubled: 5, 10, 20 seconds
  const std::string log = LogText();
  // The positions in the log show the order of the waits, so 5 < 10 < 20 proves that each wait
  // doubled.
  const std::size_t five = log.find("next try in 5 s");
  const std::size_t ten = log.find("next try in 10 s");
  const std::size_t twenty = log.find("next try in 20 s");
  ASSERT_NE(std::string::npos, five);
  ASSERT_NE(std::string::npos, ten);
  ASSERT_NE(std::string::npos, twenty);
  EXPECT_LT(five, ten);
  EXPECT_LT(ten, twenty);
}

TEST_F(LoginRetry, CancelEndsTheRetriesWhileTheServerIsStopped) {
  server().Stop();
  ASSERT_NE(nullptr, Open());
  // Waits until the first retry has been logged and its own failure has started the second
  // countdown.
  ASSERT_TRUE(driver->WaitUntil([&] { return CountingDown() && LogText().find("automatic login, retry 1") != std::string::npos; },
                                10000))
      << "the second countdown after the first retry; " << Text("loginresult");
  EXPECT_EQ(0u, Text("loginresult").find("网络请求出错\n")) << Text("loginresult");
  EXPECT_TRUE(driver->RenderToPng(hwnd_, std::string(POS_BINARY_DIR) + "/login_window_retry.png"));

  // Clicking cancel stops the countdown and leaves the reason without the countdown line.
  ASSERT_TRUE(driver->Click(hwnd_, L"login_retry_cancel"));
  EXPECT_EQ("failed", Face());
  EXPECT_EQ("网络请求出错", Text("loginresult"));
  EXPECT_FALSE(Visible("login_retry_cancel"));
  // the cancelled wait was at most 10 test seconds long: no retry in 50
  EXPECT_FALSE(driver->WaitUntil([&] { return LogText().find("automatic login, retry 2") != std::string::npos; },
                                 static_cast<int>(kTestSecond.count() * 50)))
      << "a retry after the cancel";
  EXPECT_EQ("网络请求出错", Text("loginresult"));

  // the operator's own login is not retried
  ASSERT_TRUE(LoginByButton());
  EXPECT_EQ("failed", Face());
  EXPECT_EQ("网络请求出错", Text("loginresult"));
  // 20 test seconds (200 ms) is longer than the first wait of 5, so a countdown would have shown
  // by then.
  EXPECT_FALSE(driver->WaitUntil([&] { return CountingDown(); }, static_cast<int>(kTestSecond.count() * 20)))
      << "a countdown after the operator's login";
}

// Each case opens a window whose automatic login is refused, and checks that no countdown follows.
TEST_F(LoginRetry, ARefusalIsNotRetried) {
  struct Case {
    const char* what;
    const char* version;
    const char* login;
    const char* text;
  };
  const std::string current = VersionReply("1.0.9.0", "https://x/setup.exe");
  const Case cases[] = {
      {"password refused", current.c_str(), R"({"errcode":1,"errmsg":"账号或密码错误","data":{}})",
       "登录失败：账号或密码错误"},
      {"signature refused", R"({"errcode":40001,"errmsg":"签名错误，请重新登录","data":{}})", kLoginOk,
       "response failed! message:签名错误，请重新登录"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server().Reply("/version/getwindowsversion", c.version);
    server().Reply("/login/login", c.login);
    const std::size_t before = server().RequestCount();
    ASSERT_NE(nullptr, Open());
    // The automatic login has ended with the refusal.
    ASSERT_TRUE(WaitForLoginEnd());
    EXPECT_EQ("failed", Face());
    EXPECT_EQ(c.text, Text("loginresult"));
    EXPECT_FALSE(Visible("login_retry_cancel"));
    // the first retry would come after 5 test seconds; none in 30
    EXPECT_FALSE(driver->WaitUntil([&] { return server().RequestCount() > before + 2; },
                                   static_cast<int>(kTestSecond.count() * 30)))
        << "another attempt after the refusal";
    EXPECT_EQ(c.text, Text("loginresult"));
    ::DestroyWindow(hwnd_);
    driver->PumpUntilIdle();
  }
}

}  // namespace
