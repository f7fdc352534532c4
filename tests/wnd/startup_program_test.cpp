// The real program started the way an operator starts it, on an X server of
// its own (Xvfb, -displayfd picks a free display): the login window appears
// centred with its layout (screenshot taken with ImageMagick's import and
// kept as login_xvfb_screenshot.png in the build directory); an automatic
// login against the HTTPS stand-in reaches the main window; SIGTERM ends
// it with status 0; without a display the program ends after start-up;
// without a usable skin archive it shows a box built without the skin and
// ends with status 1; the crash reporter shows its box with the toolkit. Each program runs in a temporary program directory with
// the build's skin.mvt and a deploy.ini that keeps every address on loopback.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/httpsapitest.h"
#include "support/httpsserver.h"
#include "support/sandbox.h"
#include "support/xvfb.h"
#include "tool/settings.h"
#include "tool/settingscatalogue.h"
#include "uilib/uidefs.h"

extern char** environ;

namespace {

using pos::test::ReadFile;
using pos::test::ShellQuote;

const char* const kAccount = "shop_张三";
const char* const kPassword = "pässwörd 密码";
constexpr DWORD kBrand = 0xFF6A00;

using uitest::OnPath;

// The program, started by this test with its own environment.
class Program {
 public:
  // `env`: variables set (or, with an empty value, removed) for the program.
  bool Start(const std::map<std::string, std::string>& env, const std::vector<std::string>& args = {}) {
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
      std::string var = *e;
      const std::string name = var.substr(0, var.find('='));
      if (env.count(name) == 0) vars.push_back(var);
    }
    for (const auto& [name, value] : env) {
      if (!value.empty()) vars.push_back(name + "=" + value);
    }
    std::vector<std::string> argv = {POS_PROGRAM_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = fork();
    if (pid_ == 0) {
      int devnull = open("/dev/null", O_RDWR);
      if (devnull >= 0) {
        dup2(devnull, STDIN_FILENO);
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDERR_FILENO);
      }
      std::vector<char*> cargv;
      for (auto& a : argv) cargv.push_back(a.data());
      cargv.push_back(nullptr);
      std::vector<char*> cenv;
      for (auto& v : vars) cenv.push_back(v.data());
      cenv.push_back(nullptr);
      execve(POS_PROGRAM_PATH, cargv.data(), cenv.data());
      _exit(127);
    }
    return pid_ > 0;
  }
  // The exit status once the program ended by itself within `limit`, else -1.
  int WaitExit(std::chrono::milliseconds limit) {
    int status = -1;
    bool done = pos::test::WaitFor(
        [&] {
          pid_t r = waitpid(pid_, &status, WNOHANG);
          return r == pid_;
        },
        limit);
    if (!done) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  bool Running() const { return pid_ > 0 && kill(pid_, 0) == 0; }
  bool Terminate() const { return pid_ > 0 && kill(pid_, SIGTERM) == 0; }
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  ~Program() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      if (!pos::test::WaitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, std::chrono::seconds(5))) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
      }
    }
  }

 private:
  pid_t pid_ = -1;
};

struct Box {
  int left = 0;
  int top = 0;
  int right = -1;  // inclusive
  int bottom = -1;
  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
};

DWORD Pixel(cairo_surface_t* s, int x, int y) {
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  return *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4) & 0x00FFFFFF;
}

// The bounding box of the brand-coloured pixels of a PNG (empty when none).
Box BrandBox(const std::string& png) {
  Box box{100000, 100000, -1, -1};
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(s);
    const int w = cairo_image_surface_get_width(s);
    const int h = cairo_image_surface_get_height(s);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (Pixel(s, x, y) != kBrand) continue;
        box.left = std::min(box.left, x);
        box.top = std::min(box.top, y);
        box.right = std::max(box.right, x);
        box.bottom = std::max(box.bottom, y);
      }
    }
  }
  cairo_surface_destroy(s);
  return box;
}

// The share of a PNG's pixels that are not black (Xvfb's empty screen).
double LitShare(const std::string& png) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  long lit = 0;
  long all = 1;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(s);
    const int w = cairo_image_surface_get_width(s);
    const int h = cairo_image_surface_get_height(s);
    all = static_cast<long>(w) * h;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) lit += Pixel(s, x, y) != 0;
    }
  }
  cairo_surface_destroy(s);
  return static_cast<double>(lit) / static_cast<double>(all);
}

class StartupProgram : public pos::test::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    prog_ = Path("店铺 程序");
    std::filesystem::create_directories(prog_);
    std::error_code ec;
    std::filesystem::copy_file(std::string(POS_BINARY_DIR) + "/skin.mvt", prog_ + "/skin.mvt", ec);
    ASSERT_FALSE(ec) << ec.message();
  }

  // deploy.ini of the program directory: every address on loopback.
  void WriteDeploy(const std::string& apiBase, const std::string& caFile) {
    pos::test::WriteFile(prog_ + "/deploy.ini", "[api]\nbase_url = " + apiBase + "\nca_file = " + caFile +
                                                    "\n[mqtt]\nhost = 127.0.8.40:1\n[oss]\nendpoint = "
                                                    "127.0.8.40:1\n[site]\nvendor_url = https://127.0.8.40:1/\n");
  }

  std::map<std::string, std::string> Env(const std::string& display) const {
    return {{"POS_HOME", prog_},
            {"XDG_CONFIG_HOME", prog_ + "/config"},
            {"TMPDIR", prog_},
            {"DISPLAY", display},
            {"WAYLAND_DISPLAY", ""},
            {"POS_UI_BACKEND", ""}};
  }

  std::string ProgramLog() const { return ReadFile(prog_ + "/log/pos.log"); }

  // Takes screenshots until `ready` holds for one (at most 30 s); its path.
  bool ScreenshotWhen(const std::string& display, const std::string& path,
                      const std::function<bool(const std::string&)>& ready) {
    const std::string command =
        "DISPLAY=" + display + " import -window root png:" + ShellQuote(path) + " 2>/dev/null";
    return pos::test::WaitFor(
        [&] { return pos::test::RunCommand(command) == 0 && ready(path); }, std::chrono::seconds(30));
  }

  std::string prog_;
};

TEST_F(StartupProgram, TheLoginWindowAppearsCentredOnARealDisplay) {
  if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps.sh installs it)";
  ASSERT_TRUE(OnPath("import")) << "ImageMagick's import is needed for the screenshot";
  WriteDeploy("https://127.0.8.40:1/seller", "");
  uitest::XvfbServer xvfb;
  ASSERT_TRUE(xvfb.Start("1024x768x24"));
  Program program;
  ASSERT_TRUE(program.Start(Env(xvfb.display())));

  // the 420 x 320 window sits in the middle of the 1024 x 768 screen; its
  // 36 px title bar is the topmost brand-coloured area
  const std::string shot = Path("screen.png");
  ASSERT_TRUE(ScreenshotWhen(xvfb.display(), shot, [](const std::string& png) {
    const Box b = BrandBox(png);
    return b.Width() >= 400 && b.Height() >= 200;
  })) << ProgramLog();
  const Box b = BrandBox(shot);
  EXPECT_NEAR((1024 - 420) / 2, b.left, 2);
  EXPECT_NEAR((768 - 320) / 2, b.top, 2);
  EXPECT_NEAR(420, b.Width(), 4);
  EXPECT_TRUE(program.Running());

  // the window's own pixels: the title bar, white body with dark text
  const std::string crop = Path("login.png");
  const std::string geometry = "420x320+" + std::to_string(b.left) + "+" + std::to_string(b.top);
  ASSERT_EQ(0, pos::test::RunCommand("convert " + ShellQuote(shot) + " -crop " + geometry + " +repage png:" +
                                     ShellQuote(crop) + " 2>/dev/null"));
  cairo_surface_t* s = cairo_image_surface_create_from_png(crop.c_str());
  ASSERT_EQ(CAIRO_STATUS_SUCCESS, cairo_surface_status(s));
  int barBrand = 0;
  int bodyWhite = 0;
  int dark = 0;
  for (int y = 0; y < 320; ++y) {
    for (int x = 0; x < 420; ++x) {
      const DWORD p = Pixel(s, x, y);
      if (y < 36 && p == kBrand) ++barBrand;
      if (y >= 36 && p == 0xFFFFFF) ++bodyWhite;
      if (y >= 36 && ColorR(p) < 0x80 && ColorG(p) < 0x80 && ColorB(p) < 0x80) ++dark;
    }
  }
  cairo_surface_destroy(s);
  EXPECT_GT(barBrand, 420 * 36 * 3 / 4);
  EXPECT_GT(bodyWhite, 420 * 284 / 2);
  EXPECT_GT(dark, 100);  // the words of the check boxes and the fields
  std::error_code ec;
  std::filesystem::copy_file(crop, std::string(POS_BINARY_DIR) + "/login_xvfb_screenshot.png",
                             std::filesystem::copy_options::overwrite_existing, ec);

  EXPECT_TRUE(pos::test::FileExists(prog_ + "/db/pos.db"));
  EXPECT_TRUE(pos::test::FileExists(prog_ + "/log/pos_error.log"));

  // SIGTERM ends the message loop like the close button: exit status 0
  ASSERT_TRUE(program.Terminate());
  EXPECT_EQ(0, program.WaitExit(std::chrono::seconds(30)));
  const std::string log = ProgramLog();
  EXPECT_NE(std::string::npos, log.find("UI backend: sdl2:x11")) << log;
  EXPECT_NE(std::string::npos, log.find("signal 15 received; the program ends")) << log;
  EXPECT_NE(std::string::npos, log.find("message loop ended")) << log;
}

TEST_F(StartupProgram, AnAutomaticLoginReachesTheMainWindow) {
  if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps.sh installs it)";
  pos::test::InitCurlOnce();
  pos::test::HttpsServer server(Path("certs"), "127.0.8.41", kPassword);
  std::filesystem::create_directories(Path("certs"));
  server.Reply("/version/getwindowsversion",
               R"({"errcode":0,"errmsg":"","data":{"newest_version":"1.0.0","url":"https://127.0.8.41:1/a.exe"}})");
  server.Reply("/login/login", R"({"errcode":0,"errmsg":"","data":{"role_type":9,"shop_ids":["101"]}})");
  ASSERT_TRUE(server.Start());
  WriteDeploy(server.BaseUrl(), server.CaFile());

  // the remembered account with automatic login, in the program's database
  setenv("POS_HOME", prog_.c_str(), 1);
  pos::LoadSettings();
  pos::SetUser(kAccount, kPassword, true);
  pos::SetParam(pos::kLastLoginUsername, kAccount, false);
  pos::SetParam(pos::kSettingIsAutoLogin, "1", true);
  setenv("POS_HOME", home().c_str(), 1);

  uitest::XvfbServer xvfb;
  ASSERT_TRUE(xvfb.Start("1024x768x24"));
  Program program;
  ASSERT_TRUE(program.Start(Env(xvfb.display())));
  ASSERT_TRUE(pos::test::WaitFor(
      [&] { return ProgramLog().find("login succeeded for " + std::string(kAccount)) != std::string::npos; },
      std::chrono::seconds(30)))
      << ProgramLog();
  // the login window gave way to the maximised main window: most of the
  // screen is painted now
  const std::string shot = Path("main.png");
  EXPECT_TRUE(ScreenshotWhen(xvfb.display(), shot, [](const std::string& png) {
    return LitShare(png) > 0.9;  // the 420 x 320 login window alone covers 17 %
  })) << ProgramLog();
  EXPECT_TRUE(program.Running());
  std::vector<std::string> endpoints;
  for (const auto& r : server.Requests()) endpoints.push_back(r.endpoint);
  ASSERT_GE(endpoints.size(), 2u);
  EXPECT_EQ("/version/getwindowsversion", endpoints[0]);
  EXPECT_EQ("/login/login", endpoints[1]);
  for (const auto& r : server.Requests()) EXPECT_TRUE(r.signature_ok) << r.endpoint;
  EXPECT_EQ(std::string::npos, ProgramLog().find(kPassword));
  // The plain password stored as an earlier version did was replaced by its
  // key at the start, and the files are the operator's alone after a login.
  EXPECT_EQ(std::string::npos, ReadFile(prog_ + "/db/pos.db").find(kPassword));
  EXPECT_NE(std::string::npos, ProgramLog().find("remembered passwords of 1 account(s) replaced by their keys"));
  for (const char* file : {"/db/pos.db", "/log/pos.log", "/log/pos_error.log"}) {
    struct stat st {};
    ASSERT_EQ(0, stat((prog_ + file).c_str(), &st)) << file;
    EXPECT_EQ(0600u, st.st_mode & 07777) << file;
  }
}

TEST_F(StartupProgram, WithoutADisplayTheProgramEndsAfterStartUp) {
  WriteDeploy("https://127.0.8.40:1/seller", "");
  Program program;
  ASSERT_TRUE(program.Start(Env("")));
  EXPECT_EQ(0, program.WaitExit(std::chrono::seconds(30)));
  const std::string log = ProgramLog();
  EXPECT_NE(std::string::npos, log.find("no display to show the login window on")) << log;
  EXPECT_TRUE(pos::test::FileExists(prog_ + "/db/pos.db"));
}

TEST_F(StartupProgram, AMissingOrBrokenSkinArchiveIsShownAndEndsWithAFailure) {
  if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps.sh installs it)";
  ASSERT_TRUE(OnPath("import")) << "ImageMagick's import is needed for the screenshot";
  WriteDeploy("https://127.0.8.40:1/seller", "");
  const std::string whole = ReadFile(prog_ + "/skin.mvt");
  struct Case {
    const char* what;
    std::function<void()> damage;
  } cases[] = {
      {"missing", [&] { std::filesystem::remove(prog_ + "/skin.mvt"); }},
      {"truncated", [&] { pos::test::WriteFile(prog_ + "/skin.mvt", whole.substr(0, whole.size() / 2)); }},
  };
  for (const Case& c : cases) {
    c.damage();
    std::filesystem::remove(prog_ + "/log/pos.log");
    uitest::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.Start("1024x768x24"));
    Program program;
    ASSERT_TRUE(program.Start(Env(xvfb.display())));
    // The box is drawn without the skin and waits for the operator.
    ASSERT_TRUE(pos::test::WaitFor(
        [&] { return ProgramLog().find("message box \"墨凡托接单软件\"") != std::string::npos; },
        std::chrono::seconds(30)))
        << c.what << ": no message box in the log\n" << ProgramLog();
    const std::string shot = Path(std::string("skin-") + c.what + ".png");
    EXPECT_TRUE(ScreenshotWhen(xvfb.display(), shot, [](const std::string& png) { return LitShare(png) > 0.08; }))
        << c.what << ": the box never showed on the screen";
    const std::string log = ProgramLog();
    EXPECT_NE(std::string::npos, log.find("login.xml cannot be built")) << c.what << "\n" << log;
    EXPECT_NE(std::string::npos, log.find("the login window could not be opened")) << c.what;
    EXPECT_NE(std::string::npos, log.find("skin.mvt 缺失或已损坏")) << c.what;
    // Closing it (here by SIGTERM, which ends the loop like the operator's
    // click) ends the program with a failure status.
    ASSERT_TRUE(program.Terminate());
    EXPECT_EQ(1, program.WaitExit(std::chrono::seconds(30))) << c.what;
  }
}

TEST_F(StartupProgram, TheCrashReporterShowsTheToolkitsBoxOnADisplay) {
  if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps.sh installs it)";
  WriteDeploy("https://127.0.8.40:1/seller", "");
  const std::string dump = prog_ + "/dump/2026-12-07-05-10-30.dmp";
  pos::test::WriteFile(dump, "MORVANTO-POS CRASH DUMP 1\n[end]\n");
  uitest::XvfbServer xvfb;
  ASSERT_TRUE(xvfb.Start("1024x768x24"));
  Program program;
  auto env = Env(xvfb.display());
  env["POS_CRASH_REPORTER"] = "1";
  ASSERT_TRUE(program.Start(env, {"--report-crash", dump, "1.0.0.0/2026-12-7 05:10:30.dmp"}));
  // the upload fails (nothing listens), then the box waits for the operator
  ASSERT_TRUE(pos::test::WaitFor(
      [&] { return ProgramLog().find("message box \"墨凡托接单软件异常报告\"") != std::string::npos; },
      std::chrono::seconds(30)))
      << ProgramLog();
  const std::string shot = Path("box.png");
  EXPECT_TRUE(ScreenshotWhen(xvfb.display(), shot, [](const std::string& png) {
    // the box, at least 400 x 180 (9 % of the screen), on the black screen
    return LitShare(png) > 0.08;
  }));
  EXPECT_TRUE(program.Running());
  program.Kill();  // the box would wait for the operator for ever
}

}  // namespace
