// LoginWindowTest: fixture for the login window and the windows it opens.
//
// Each test gets a temporary program directory (non-ASCII path) with
//   - the program's real skin archive (skin.mvt of the build),
//   - deploy.ini pointing the API at an HTTPS stand-in on the test's own
//     loopback address (trusting its test CA), the push broker at a port
//     of that address where nothing listens, and the vendor site at a
//     loopback address,
//   - the settings loaded from a fresh database,
// a headless test driver, the program version 1.0.9.0, and recorders for
// message boxes and shell opens. The stand-in answers the version check
// with newest version 1.0.9.0 and the login with a merchant account.
//
// TearDown destroys every window still open (the main window stops its
// push client) and waits for the program's worker threads, failing the
// case with the names of those still running.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "network/cmqttclient.h"
#include "platform/programversion.h"
#include "platform/shellopen.h"
#include "support/httpsapitest.h"
#include "support/httpsserver.h"
#include "support/messageboxrecorder.h"
#include "support/sandbox.h"
#include "support/workerwait.h"
#include "tool/settings.h"
#include "tool/settingscatalogue.h"
#include "uilib/cuitestdriver.h"
#include "uilib/uilib.h"
#include "wnd/cloginwnd.h"
#include "wnd/cupdatewnd.h"
#include "wnd/toolkitseams.h"

namespace logintest {

// The stand-in checks signatures with this password; the account is the
// one the window types or remembers.
inline const char* const kAccount = "shop_张三";
inline const char* const kPassword = "pässwörd 密码";
inline const char* const kLoginOk = R"({"errcode":0,"errmsg":"","data":{"role_type":9,"shop_ids":["101"]}})";

inline std::string VersionReply(const std::string& newest, const std::string& url) {
  return R"({"errcode":0,"errmsg":"","data":{"newest_version":")" + newest + R"(","url":")" + url + R"("}})";
}

class LoginWindowTest : public pos::test::ProgramDirTest {
 protected:
  explicit LoginWindowTest(std::string ip) : ip_(std::move(ip)) {}

  void SetUp() override {
    ProgramDirTest::SetUp();
    pos::test::InitCurlOnce();
    server_ = std::make_unique<pos::test::HttpsServer>(home(), ip_, kPassword);
    server_->Reply("/version/getwindowsversion", VersionReply("1.0.9.0", SiteUrl() + "/pos/setup.exe"));
    server_->Reply("/login/login", kLoginOk);
    ASSERT_TRUE(server_->Start());
    pos::test::WriteFile(Path("deploy.ini"), "[api]\nbase_url = " + server_->BaseUrl() + "\nca_file = " +
                                                 server_->CaFile() + "\n[mqtt]\nhost = " + ip_ +
                                                 ":1\n[site]\nvendor_url = " + SiteUrl() + "/site\n");
    std::error_code ec;
    std::filesystem::copy_file(std::string(POS_BINARY_DIR) + "/skin.mvt", Path("skin.mvt"), ec);
    ASSERT_FALSE(ec) << "the build's skin.mvt: " << ec.message();
    pos::LoadSettings();
    pos::platform::SetProgramVersion("1.0.9.0");
    CPaintManagerUI::SetResourcePath(CDuiString::FromUtf8(Path("skin")));
    CPaintManagerUI::SetResourceZip(CDuiString::FromUtf8(Path("skin.mvt")));
    pos::platform::SetShellOpenHandler([this](const std::string& target) {
      std::lock_guard<std::mutex> lock(openedMutex_);
      opened_.push_back(target);
      return true;
    });
    boxes_ = std::make_unique<pos::test::MessageBoxRecorder>();
    driver = std::make_unique<CUiTestDriver>("headless");
    toolkitseams::InstallWindowMessagePoster();
  }

  void TearDown() override {
    for (int i = 0; i < 64; ++i) {
      HWND hwnd = ::FindWindow(nullptr, nullptr);
      if (!hwnd) break;
      ::DestroyWindow(hwnd);
    }
    if (driver) driver->PumpUntilIdle();
    EXPECT_TRUE(CLoginWnd::WaitForLoginWorkers(std::chrono::seconds(30)));
    EXPECT_TRUE(CUpdateWnd::WaitForDownloads(std::chrono::seconds(30)));
    CMqttClient::WaitForAllFinished(std::chrono::seconds(5));
    pos::test::ExpectWorkersEnded();
    toolkitseams::RestoreDefaultSeams();
    CLoginWnd::SetRetrySecond(std::chrono::seconds(1));
    driver.reset();
    boxes_.reset();
    pos::platform::SetShellOpenHandler(nullptr);
    if (server_) server_->Stop();
    ProgramDirTest::TearDown();
  }

  // An address on the test's loopback address where nothing answers https.
  std::string SiteUrl() const { return "https://" + ip_ + ":1"; }

  // Opens a login window as start-up does and lets it settle.
  HWND Open(int loginMode = CLoginWnd::kLoginModeNormal) {
    CLoginWnd* wnd = CLoginWnd::ShowLoginWindow(loginMode);
    if (!wnd) return nullptr;
    hwnd_ = wnd->GetHWND();
    driver->PumpUntilIdle();
    return hwnd_;
  }

  CControlUI* C(const char* name) const { return CUiTestDriver::Find(hwnd_, CDuiString::FromUtf8(name)); }
  COptionUI* Opt(const char* name) const {
    CControlUI* c = C(name);
    return c ? static_cast<COptionUI*>(c->GetInterface(L"Option")) : nullptr;
  }
  std::string Text(const char* name) const {
    CControlUI* c = C(name);
    return c ? c->GetText().ToUtf8() : "<missing>";
  }
  bool Visible(const char* name) const {
    CControlUI* c = C(name);
    return c && c->IsVisible();
  }
  void SetText(const char* name, const std::string& text) {
    if (CControlUI* c = C(name)) c->SetText(CDuiString::FromUtf8(text));
  }

  // The window's face: "input", "loading" or "failed" ("?" for anything else).
  std::string Face() const {
    const bool input = Visible("login_input");
    const bool loading = Visible("login_loading");
    const bool result = Visible("loginresult");
    if (input && !loading) return result ? "failed" : "input";
    if (!input && loading && !result) return "loading";
    return "?";
  }

  // Runs the loop until the login window is gone or shows the input face again.
  bool WaitForLoginEnd() {
    return driver->WaitUntil([&] { return !::IsWindow(hwnd_) || Face() == "input" || Face() == "failed"; },
                             30000);
  }

  // Clicks loginBtn and waits for the attempt to end.
  bool LoginByButton() {
    if (!driver->Click(hwnd_, L"loginBtn")) return false;
    return WaitForLoginEnd();
  }

  // The requests of the login steps, in order (the main window, once open,
  // sends its own, which are left out).
  std::vector<std::string> Endpoints() const {
    std::vector<std::string> out;
    for (const auto& r : server_->Requests()) {
      if (r.endpoint == "/version/getwindowsversion" || r.endpoint == "/login/login") out.push_back(r.endpoint);
    }
    return out;
  }

  std::vector<std::string> Opened() {
    std::lock_guard<std::mutex> lock(openedMutex_);
    return opened_;
  }

  std::string LogText() const { return pos::test::ReadFile(Path("log/pos.log")); }

  pos::test::HttpsServer& server() { return *server_; }
  pos::test::MessageBoxRecorder& boxes() { return *boxes_; }

  std::unique_ptr<CUiTestDriver> driver;
  HWND hwnd_ = nullptr;

 private:
  std::string ip_;
  std::unique_ptr<pos::test::HttpsServer> server_;
  std::unique_ptr<pos::test::MessageBoxRecorder> boxes_;
  std::mutex openedMutex_;
  std::vector<std::string> opened_;
};

}  // namespace logintest
