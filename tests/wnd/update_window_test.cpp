// The update window and its installer download against an HTTPS file
// server on loopback: the file name taken from the address, a complete
// download that starts the installer and ends the program, the progress
// bar, a reply without Content-Length (quiet stop), a cut transfer (no
// installer, retry), an error status, an untrusted certificate, unusable
// addresses, a symbolic link in the file's place, and the window's buttons.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <regex>

#include "platform/shellopen.h"
#include "support/httpsapitest.h"
#include "support/sandbox.h"
#include "uilib/cuitestdriver.h"
#include "uilib/uilib.h"
#include "tool/settings.h"
#include "tool/settingscatalogue.h"
#include "support/updatedownloadserver.h"
#include "support/workerwait.h"
#include "wnd/cloginwnd.h"
#include "wnd/cupdatewnd.h"
#include "wnd/toolkitseams.h"
#include "network/updatedownload.h"

namespace {

using updatetest::UpdateDownloadServer;
using Mode = UpdateDownloadServer::Mode;


// An installer body whose bytes depend on their offset, so a shifted or
// mixed-up file cannot pass as the right one.
std::string InstallerBytes(std::size_t size) {
  std::string body(size, '\0');
  // Each byte is (i × 131 + i / 251) mod 256: i = 1 gives 131 and i = 2 gives 262 & 0xFF = 6. The
  // i / 251 term adds one more every 251 bytes, so the pattern does not simply repeat every 256
  // bytes, and a copy shifted by 256 bytes would differ.
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return body;
}

class UpdateWindow : public pos::test::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    std::filesystem::create_directories(Path("tmp"));
    std::filesystem::create_directories(Path("certs"));
    // $TMPDIR points at tmp inside the program directory, so tests can plant files in the shared
    // temporary folder and check that the download never touches them.
    setenv("TMPDIR", Path("tmp").c_str(), 1);
    server_ = std::make_unique<UpdateDownloadServer>(Path("certs"), "127.0.8.20");
    ASSERT_TRUE(server_->Start());
    // The program trusts only this server's CA. The MQTT host and vendor_url use port 1 on the
    // same address, which the unusable-address case expects to be unreachable. vendor_url is also
    // what the guanwang button must open.
    pos::test::WriteFile(Path("deploy.ini"), "[api]\nca_file = " + server_->CaFile() +
                                                 "\n[mqtt]\nhost = 127.0.8.20:1\n[site]\nvendor_url = "
                                                 "https://127.0.8.20:1/site\n");
    std::error_code ec;
    // copy_file reports failure through ec instead of throwing, so the assertion can print the
    // reason.
    std::filesystem::copy_file(std::string(POS_BINARY_DIR) + "/skin.mvt", Path("skin.mvt"), ec);
    ASSERT_FALSE(ec) << ec.message();
    CPaintManagerUI::SetResourcePath(CDuiString::FromUtf8(Path("skin")));
    CPaintManagerUI::SetResourceZip(CDuiString::FromUtf8(Path("skin.mvt")));
    pos::test::InitCurlOnce();
    // The handler may run on a download thread while Opened() reads on the test thread, hence
    // mutex_. Its answer is openAnswer_, so a test can make starting the installer fail.
    pos::platform::SetShellOpenHandler([this](const std::string& target) {
      std::lock_guard<std::mutex> lock(mutex_);
      opened_.push_back(target);
      return openAnswer_;
    });
    driver = std::make_unique<CUiTestDriver>("headless");
  }

  void TearDown() override {
    // Any window left open is destroyed first. The download threads are then awaited, up to 30 s,
    // before the driver, the open handler and the server go away, so no running download still
    // reaches them.
    if (HWND hwnd = ::FindWindow(nullptr, nullptr)) ::DestroyWindow(hwnd);
    EXPECT_TRUE(CUpdateWnd::WaitForDownloads(std::chrono::seconds(30)));
    pos::test::ExpectWorkersEnded();
    driver.reset();
    pos::platform::SetShellOpenHandler(nullptr);
    if (server_) server_->Stop();
    ProgramDirTest::TearDown();
  }

  // Open returns null when ShowUpdateWindow gives no window. Otherwise it records the window, its
  // handle and its download folder, then pumps until idle so the window's first messages are
  // handled before the test checks anything.
  HWND Open(const std::string& url) {
    CUpdateWnd* wnd = CUpdateWnd::ShowUpdateWindow(url);
    if (!wnd) return nullptr;
    wnd_ = wnd;
    hwnd_ = wnd->GetHWND();
    dir_ = wnd->GetTempDirectory();
    driver->PumpUntilIdle();
    return hwnd_;
  }

  // Runs the loop until the download thread has ended and its messages
  // were handled.
  bool WaitForDownloadEnd() {
    // WaitForDownloads with a zero timeout only polls. WaitUntil keeps the message loop running
    // between polls for up to 30000 ms.
    if (!driver->WaitUntil([] { return CUpdateWnd::WaitForDownloads(std::chrono::milliseconds(0)); }, 30000)) {
      return false;
    }
    // Messages the thread posted just before it ended are still queued, so one more pump is needed
    // before the window's state is checked.
    driver->PumpUntilIdle();
    return true;
  }

  // C returns null for a missing control, and Visible treats a missing control as hidden.
  CControlUI* C(const char* name) const { return CUiTestDriver::Find(hwnd_, CDuiString::FromUtf8(name)); }
  bool Visible(const char* name) const { return C(name) && C(name)->IsVisible(); }
  // Assumes update_progress exists and is a progress control. No null check is made.
  int Progress() const { return static_cast<CProgressUI*>(C("update_progress"))->GetValue(); }
  std::vector<std::string> Opened() {
    std::lock_guard<std::mutex> lock(mutex_);
    return opened_;
  }
  std::string LogText() const { return pos::test::ReadFile(Path("log/pos.log")); }
  // A file in the download folder of the window opened last.
  std::string TmpFile(const std::string& name) const { return dir_ + name; }
  // A file in the shared temporary folder ($TMPDIR).
  std::string SharedTmpFile(const std::string& name) const { return Path("tmp/" + name); }

  UpdateDownloadServer& server() { return *server_; }
  std::unique_ptr<CUiTestDriver> driver;
  CUpdateWnd* wnd_ = nullptr;
  HWND hwnd_ = nullptr;
  std::string dir_;
  // false makes the recorded shell open report failure, as when the installer cannot be started.
  bool openAnswer_ = true;

 private:
  std::unique_ptr<UpdateDownloadServer> server_;
  std::mutex mutex_;
  std::vector<std::string> opened_;
};

TEST_F(UpdateWindow, CompleteDownloadReplacesAnEarlierFileStartsTheInstallerAndEnds) {
  // The shared tmp file of 400 KiB of 'x' below differs from this 300 KiB body in size and
  // content, so any mix-up between the two would show.
  const std::string body = InstallerBytes(300 * 1024);
  server().Serve("/pos/setup_1.0.2.exe", {Mode::kWhole, body, 0, 200});
  // a file of the same name in the shared temporary folder is not used
  pos::test::WriteFile(SharedTmpFile("setup_1.0.2.exe"), std::string(400 * 1024, 'x'));

  // The query string must not enter the file name: the download path ends in setup_1.0.2.exe.
  ASSERT_NE(nullptr, Open(server().Url("/pos/setup_1.0.2.exe?t=5&x=1")));
  EXPECT_EQ(hwnd_, ::FindWindow(L"UIUpdateFrame", L"自动更新"));
  // a folder of its own beside the program, only the operator may enter
  EXPECT_TRUE(std::regex_match(wnd_->GetTempDirectory(), std::regex(".*/update-[A-Za-z0-9]{6}/")))
      << wnd_->GetTempDirectory();
  // The download folder lies under the home directory, not under $TMPDIR.
  EXPECT_EQ(0u, wnd_->GetTempDirectory().find(home() + "/"));
  struct stat folder {};
  ASSERT_EQ(0, stat(dir_.c_str(), &folder));
  EXPECT_EQ(0700u, folder.st_mode & 07777);
  EXPECT_EQ(TmpFile("setup_1.0.2.exe"), wnd_->GetDownloadPath());
  // A posted quit is the sign that the download finished and the installer was handed to the
  // shell.
  ASSERT_TRUE(driver->WaitUntil([&] { return driver->QuitPosted(); }, 30000));

  EXPECT_EQ(0, driver->QuitCode());
  EXPECT_EQ(std::vector<std::string>{TmpFile("setup_1.0.2.exe")}, Opened());
  EXPECT_TRUE(pos::test::ReadFile(TmpFile("setup_1.0.2.exe")) == body) << "the file holds exactly the download";
  struct stat file {};
  ASSERT_EQ(0, stat(TmpFile("setup_1.0.2.exe").c_str(), &file));
  EXPECT_EQ(0600u, file.st_mode & 07777);
  // The file planted in the shared temporary folder is left byte for byte as it was.
  EXPECT_EQ(std::string(400 * 1024, 'x'), pos::test::ReadFile(SharedTmpFile("setup_1.0.2.exe")));
  EXPECT_EQ(100, Progress());
  EXPECT_FALSE(Visible("update_status"));
  // The size is asked for with HEAD before the GET, and each is sent exactly once.
  EXPECT_EQ((std::vector<std::string>{"HEAD /pos/setup_1.0.2.exe", "GET /pos/setup_1.0.2.exe"}), server().Requests());
}

TEST_F(UpdateWindow, TheBarFollowsTheTransfer) {
  // 200 000 bytes, held after the first 100 000: the bar stands at 50
  const std::string body = InstallerBytes(200000);
  // kHold stops after 100000 of 200000 bytes until Release(), so the bar must settle at 100000 /
  // 200000 = 50.
  server().Serve("/setup.exe", {Mode::kHold, body, 100000, 200});
  ASSERT_NE(nullptr, Open(server().Url("/setup.exe")));
  EXPECT_EQ(0, Progress());
  ASSERT_TRUE(driver->WaitUntil([&] { return Progress() == 50; }, 30000)) << Progress();
  EXPECT_TRUE(Opened().empty());
  EXPECT_TRUE(Visible("update_working"));
  std::string png = std::string(POS_BINARY_DIR) + "/update_window.png";
  // The picture of the window mid-download is written into the build directory.
  EXPECT_TRUE(driver->RenderToPng(hwnd_, png));
  server().Release();
  ASSERT_TRUE(driver->WaitUntil([&] { return driver->QuitPosted(); }, 30000));
  EXPECT_EQ(100, Progress());
  EXPECT_EQ(1u, Opened().size());
}

TEST_F(UpdateWindow, AReplyWithoutContentLengthDownloadsNothingAndSaysSo) {
  // A chunked reply has no Content-Length, so the HEAD gives no size and the window must stop
  // before any GET.
  server().Serve("/setup.exe", {Mode::kChunked, InstallerBytes(50000), 0, 200});
  ASSERT_NE(nullptr, Open(server().Url("/setup.exe")));
  ASSERT_TRUE(WaitForDownloadEnd());
  EXPECT_EQ(std::vector<std::string>{"HEAD /setup.exe"}, server().Requests());
  EXPECT_FALSE(pos::test::FileExists(TmpFile("setup.exe")));
  EXPECT_TRUE(::IsWindow(hwnd_));
  EXPECT_FALSE(driver->QuitPosted());
  EXPECT_TRUE(Opened().empty());
  EXPECT_EQ(0, Progress());
  EXPECT_TRUE(Visible("update_status"));
  EXPECT_EQ("无法获取安装包大小：下载服务器没有告知安装包的大小", C("update_status")->GetText().ToUtf8());
  EXPECT_TRUE(Visible("update_retry"));
  EXPECT_TRUE(Visible("update_closebtn"));
  EXPECT_FALSE(Visible("update_working"));
}

TEST_F(UpdateWindow, AFailedSizeRequestShowsWhyAndRetryFetchesItAgain) {
  server().Serve("/gone.exe", {Mode::kStatus, "", 0, 404});
  // a second server whose CA the program does not trust
  std::filesystem::create_directories(Path("other"));
  // A second server with its own certificate folder, whose CA is not the one named in deploy.ini.
  UpdateDownloadServer stranger(Path("other"), "127.0.8.21");
  ASSERT_TRUE(stranger.Start());
  stranger.Serve("/setup.exe", {Mode::kWhole, InstallerBytes(1000), 0, 200});

  struct Case {
    std::string url;
    const char* text;
  };
  const Case cases[] = {
      {server().Url("/gone.exe"), "无法获取安装包大小：下载服务器回答 HTTP 404"},
      {stranger.Url("/setup.exe"), "无法获取安装包大小：下载服务器的安全证书无法验证"},
      {"https://127.0.8.20:1/setup.exe", "无法获取安装包大小：无法连接下载服务器"},
  };
  // Each case opens a fresh window, checks its message and buttons, and destroys it, so the next
  // Open starts from nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    ASSERT_NE(nullptr, Open(c.url));
    ASSERT_TRUE(WaitForDownloadEnd());
    EXPECT_TRUE(::IsWindow(hwnd_));
    EXPECT_FALSE(driver->QuitPosted());
    EXPECT_TRUE(Visible("update_status"));
    EXPECT_EQ(c.text, C("update_status")->GetText().ToUtf8());
    EXPECT_TRUE(Visible("update_retry"));
    EXPECT_TRUE(Visible("update_closebtn"));
    EXPECT_FALSE(pos::test::FileExists(TmpFile("gone.exe")));
    EXPECT_FALSE(pos::test::FileExists(TmpFile("setup.exe")));
    ::DestroyWindow(hwnd_);
  }
  EXPECT_TRUE(Opened().empty());
  // The stranger never logs a request, because the certificate check fails during the handshake.
  EXPECT_TRUE(stranger.Requests().empty()) << "the TLS handshake fails before any request";
  const std::string log = LogText();
  EXPECT_NE(std::string::npos, log.find("installer size request answered HTTP 404"));
  EXPECT_NE(std::string::npos, log.find("installer size request failed"));

  // the address is there again: 重试 asks for the size anew and downloads
  const std::string body = InstallerBytes(7000);
  // Still 404 for the first attempt. The route is switched to a whole reply only after the failure
  // shows, so only 重试 can succeed.
  server().Serve("/gone.exe", {Mode::kStatus, "", 0, 404});
  ASSERT_NE(nullptr, Open(server().Url("/gone.exe")));
  ASSERT_TRUE(WaitForDownloadEnd());
  ASSERT_TRUE(Visible("update_retry"));
  std::string png = std::string(POS_BINARY_DIR) + "/update_window_no_size.png";
  EXPECT_TRUE(driver->RenderToPng(hwnd_, png));
  server().Serve("/gone.exe", {Mode::kWhole, body, 0, 200});
  // The click hides the status and shows the working view at once, before the transfer finishes.
  ASSERT_TRUE(driver->Click(hwnd_, L"update_retry"));
  EXPECT_FALSE(Visible("update_status"));
  EXPECT_TRUE(Visible("update_working"));
  ASSERT_TRUE(driver->WaitUntil([&] { return driver->QuitPosted(); }, 30000)) << "the installer started after 重试";
  EXPECT_EQ(std::vector<std::string>{TmpFile("gone.exe")}, Opened());
  EXPECT_TRUE(pos::test::ReadFile(TmpFile("gone.exe")) == body);
}

TEST_F(UpdateWindow, ACutTransferStartsNothingAndRetryFetchesItAgain) {
  const std::string body = InstallerBytes(120000);
  // kCut drops the connection after 30000 of 120000 bytes, and these are the two numbers the
  // message must give.
  server().Serve("/setup.exe", {Mode::kCut, body, 30000, 200});
  ASSERT_NE(nullptr, Open(server().Url("/setup.exe")));
  ASSERT_TRUE(WaitForDownloadEnd());

  EXPECT_FALSE(driver->QuitPosted());
  EXPECT_TRUE(Opened().empty());
  // The partial file must be deleted, so a cut download never leaves a truncated installer to
  // start.
  EXPECT_FALSE(pos::test::FileExists(TmpFile("setup.exe"))) << "a partial file is removed";
  EXPECT_TRUE(Visible("update_status"));
  EXPECT_EQ("安装包下载失败：与下载服务器的连接中断，已收到 30000 / 120000 字节", C("update_status")->GetText().ToUtf8());
  EXPECT_TRUE(Visible("update_retry"));
  EXPECT_TRUE(Visible("update_closebtn"));
  EXPECT_FALSE(Visible("update_working"));
  std::string png = std::string(POS_BINARY_DIR) + "/update_window_failed.png";
  EXPECT_TRUE(driver->RenderToPng(hwnd_, png));

  server().Serve("/setup.exe", {Mode::kWhole, body, 0, 200});
  ASSERT_TRUE(driver->Click(hwnd_, L"update_retry"));
  EXPECT_FALSE(Visible("update_status"));
  EXPECT_FALSE(Visible("update_retry"));
  EXPECT_FALSE(Visible("update_closebtn"));
  // Escape during a running download neither closes the window nor brings back the login window.
  driver->PressKey(hwnd_, VK_ESCAPE);  // nothing to go back to while the download runs
  EXPECT_TRUE(::IsWindow(hwnd_));
  EXPECT_EQ(nullptr, ::FindWindow(L"UILoginFrame", nullptr));
  ASSERT_TRUE(driver->WaitUntil([&] { return driver->QuitPosted(); }, 30000));
  EXPECT_EQ(std::vector<std::string>{TmpFile("setup.exe")}, Opened());
  EXPECT_TRUE(pos::test::ReadFile(TmpFile("setup.exe")) == body);
}

TEST_F(UpdateWindow, AnInstallerThatCannotBeOpenedIsNamedAndTheProgramStays) {
  // Shell open now fails, so the downloaded installer stays on disk and its full path is shown for
  // manual installation, without a retry.
  openAnswer_ = false;
  server().Serve("/setup.exe", {Mode::kWhole, InstallerBytes(5000), 0, 200});
  ASSERT_NE(nullptr, Open(server().Url("/setup.exe")));
  ASSERT_TRUE(WaitForDownloadEnd());
  EXPECT_FALSE(driver->QuitPosted());
  EXPECT_TRUE(Visible("update_status"));
  EXPECT_EQ("安装包已下载，但无法打开，请手动安装：" + TmpFile("setup.exe"), C("update_status")->GetText().ToUtf8());
  EXPECT_FALSE(Visible("update_retry"));
  EXPECT_TRUE(pos::test::FileExists(TmpFile("setup.exe")));
}

TEST_F(UpdateWindow, UnusableAddressesEndTheUpdateWithAMessage) {
  // the last one is plain http: only https addresses are fetched
  std::string http = server().Url("/setup.exe");
  // Replaces the five characters "https" with "http", keeping the rest of the address.
  http.replace(0, 5, "http");
  ASSERT_EQ(0u, http.find("http://"));
  server().Serve("/setup.exe", {Mode::kWhole, InstallerBytes(5000), 0, 200});
  // The four cases are a bare file name without scheme or host, a 300-character file name, a path
  // ending in "/" with no file name, and plain http.
  for (const std::string& url : {std::string("setup.exe"), server().Url("/") + std::string(300, 'n') + ".exe",
                                 server().Url("/pos/"), http}) {
    SCOPED_TRACE(url.substr(0, 60));
    ASSERT_NE(nullptr, Open(url));
    // An unusable address yields no download path before any transfer starts.
    EXPECT_EQ("", wnd_->GetDownloadPath());
    ASSERT_TRUE(WaitForDownloadEnd());
    EXPECT_TRUE(Visible("update_status"));
    EXPECT_EQ("更新地址无效，无法下载安装包，请前往官网下载新版本", C("update_status")->GetText().ToUtf8());
    EXPECT_FALSE(Visible("update_retry"));
    EXPECT_TRUE(Visible("update_closebtn"));
    ::DestroyWindow(hwnd_);
  }
  // None of the four addresses reaches the server.
  EXPECT_TRUE(server().Requests().empty());
  EXPECT_TRUE(Opened().empty());
}

TEST_F(UpdateWindow, AFileOrLinkPlantedInTheSharedTemporaryFolderIsNeverUsed) {
  // Another user planted a link under the installer's name in $TMPDIR: the
  // download neither writes through it nor starts what it points to.
  const std::string victim = Path("victim.txt");
  pos::test::WriteFile(victim, "keep me");
  // A symbolic link under the installer's name in $TMPDIR points at a file the download must not
  // overwrite.
  ASSERT_EQ(0, symlink(victim.c_str(), SharedTmpFile("setup.exe").c_str()));
  const std::string body = InstallerBytes(5000);
  server().Serve("/setup.exe", {Mode::kWhole, body, 0, 200});
  ASSERT_NE(nullptr, Open(server().Url("/setup.exe")));
  ASSERT_TRUE(driver->WaitUntil([&] { return driver->QuitPosted(); }, 30000));
  EXPECT_EQ("keep me", pos::test::ReadFile(victim));
  EXPECT_EQ(std::vector<std::string>{TmpFile("setup.exe")}, Opened());
  EXPECT_NE(SharedTmpFile("setup.exe"), TmpFile("setup.exe"));
  EXPECT_TRUE(pos::test::ReadFile(TmpFile("setup.exe")) == body);
  struct stat st;
  // lstat inspects the link itself rather than its target.
  EXPECT_EQ(0, lstat(SharedTmpFile("setup.exe").c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link itself is left alone";
}

TEST_F(UpdateWindow, CloseEndsTheProgramAndGuanwangOpensTheSite) {
  // A chunked one-byte reply stops the update for lack of a size and leaves the window idle with
  // its buttons, ready to be clicked.
  server().Serve("/setup.exe", {Mode::kChunked, "x", 0, 200});
  ASSERT_NE(nullptr, Open(server().Url("/setup.exe")));
  ASSERT_TRUE(WaitForDownloadEnd());
  ASSERT_TRUE(driver->Click(hwnd_, L"guanwang"));
  EXPECT_EQ(std::vector<std::string>{"https://127.0.8.20:1/site"}, Opened());
  EXPECT_FALSE(driver->QuitPosted());
  // closebtn ends the program with code 0, unlike update_closebtn, which returns to the login
  // window in the next test.
  ASSERT_TRUE(driver->Click(hwnd_, L"closebtn"));
  EXPECT_TRUE(driver->QuitPosted());
  EXPECT_EQ(0, driver->QuitCode());
}

TEST_F(UpdateWindow, CloseAfterAFailureGoesBackToTheLoginWindowWithoutLoggingIn) {
  // automatic login is on: the login window must not run it, or it would
  // only offer the update again
  pos::LoadSettings();
  // A saved user and last login name, plus automatic login switched on, are the state in which a
  // login window would normally log in by itself.
  pos::SetUser("shop", "", false);
  pos::SetParam(pos::kLastLoginUsername, "shop", false);
  pos::SetParam(pos::kSettingIsAutoLogin, "1", true);
  struct Case {
    const char* what;
    std::string url;
    bool byEscape;  // Escape instead of 关闭
  };
  server().Serve("/gone.exe", {Mode::kStatus, "", 0, 404});
  const Case cases[] = {
      {"size request failed", server().Url("/gone.exe"), false},
      {"unusable address", server().Url("/pos/"), false},
      {"size request failed, Escape", server().Url("/gone.exe"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(nullptr, Open(c.url));
    ASSERT_TRUE(WaitForDownloadEnd());
    ASSERT_TRUE(Visible("update_closebtn"));
    if (c.byEscape) {
      driver->PressKey(hwnd_, VK_ESCAPE);
    } else {
      ASSERT_TRUE(driver->Click(hwnd_, L"update_closebtn"));
    }
    // Pumping lets the window close and the login window appear before they are checked.
    driver->PumpUntilIdle();
    EXPECT_FALSE(::IsWindow(hwnd_));
    EXPECT_FALSE(driver->QuitPosted());
    // The login window is looked up by both class and title.
    HWND login = ::FindWindow(L"UILoginFrame", L"墨凡托接单软件登录");
    ASSERT_NE(nullptr, login);
    EXPECT_TRUE(::IsWindowVisible(login));
    CControlUI* input = CUiTestDriver::Find(login, L"login_input");
    CControlUI* loading = CUiTestDriver::Find(login, L"login_loading");
    CControlUI* result = CUiTestDriver::Find(login, L"loginresult");
    ASSERT_TRUE(input && loading && result);
    EXPECT_TRUE(input->IsVisible()) << "the operator can type and press 登录";
    EXPECT_FALSE(loading->IsVisible()) << "no automatic login";
    EXPECT_EQ("新版本尚未安装，登录时将再次提示更新", result->GetText().ToUtf8());
    EXPECT_EQ("shop", CUiTestDriver::Find(login, L"accountedit")->GetText().ToUtf8());
    ::DestroyWindow(login);
    driver->PumpUntilIdle();
  }
  // The login windows may have started worker threads. Those must end before TearDown checks that
  // all workers are gone.
  EXPECT_TRUE(CLoginWnd::WaitForLoginWorkers(std::chrono::seconds(5)));
}

TEST_F(UpdateWindow, ProgressPostedWhileTheWindowGoesIsLostHarmlessly) {
  const std::string body = InstallerBytes(200000);
  // Held after 50000 of 200000 bytes, so the bar reaches 25.
  server().Serve("/setup.exe", {Mode::kHold, body, 50000, 200});
  ASSERT_NE(nullptr, Open(server().Url("/setup.exe")));
  ASSERT_TRUE(driver->WaitUntil([&] { return Progress() == 25; }, 30000));
  ::DestroyWindow(hwnd_);  // the download is cancelled; its file removed
  server().Release();
  // Release lets the server send the rest to a download whose window is already gone. The thread
  // must still end, and its late progress must start nothing.
  ASSERT_TRUE(CUpdateWnd::WaitForDownloads(std::chrono::seconds(30)));
  driver->PumpUntilIdle();
  EXPECT_FALSE(driver->QuitPosted());
  EXPECT_TRUE(Opened().empty());
  EXPECT_FALSE(pos::test::FileExists(TmpFile("setup.exe")));
  EXPECT_EQ(nullptr, ::FindWindow(nullptr, L"自动更新"));
}

}  // namespace
