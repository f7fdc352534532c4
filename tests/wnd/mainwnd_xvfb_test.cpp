// The main window in a real SDL2 window on an X server: the test starts
// Xvfb on a free display (-displayfd), opens the main window as the login
// window does with a page of orders from the stand-in platform, takes a
// screenshot with ImageMagick's `import -window root` and checks that the
// screen shows what the toolkit painted, with the brand colour of the
// selected tab and the confirm buttons on it. The screenshot is kept as
// mainwnd_xvfb_screenshot.png in the build directory. It skips only when
// Xvfb is not installed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "mainwndtest.h"
#include "uilib/uitestsupport.h"

namespace mainwndtest {
namespace {

bool OnPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

// An Xvfb of this test on a display it picks itself; stopped with the object.
class XvfbServer {
 public:
  bool Start(const char* screen) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      int devnull = open("/dev/null", O_WRONLY);
      if (devnull >= 0) {
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDERR_FILENO);
      }
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
      close(fds[0]);
      return false;
    }
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && poll(&pfd, 1, 20000) > 0) {
      char buf[16];
      ssize_t n = read(fds[0], buf, sizeof(buf));
      if (n <= 0) break;
      number.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) return false;
    display_ = ":" + number.substr(0, number.find('\n'));
    return true;
  }
  ~XvfbServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

class MainWndXvfbTest : public MainWndTest {
 protected:
  MainWndXvfbTest() : MainWndTest("127.0.9.50", false, "sdl2") {}

  void SetUp() override {
    if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps.sh installs it)";
    ASSERT_TRUE(OnPath("import")) << "ImageMagick's import is needed for the screenshot";
    ASSERT_TRUE(xvfb_.Start("1280x800x24")) << "Xvfb did not start";
    setenv("DISPLAY", xvfb_.display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    MainWndTest::SetUp();
  }

  XvfbServer xvfb_;
};

TEST_F(MainWndXvfbTest, TheMainWindowWithAPageOfOrdersOnARealScreen) {
  ASSERT_EQ(0u, CPaintManagerUI::GetBackendName().rfind("sdl2:x11", 0)) << CPaintManagerUI::GetBackendName();
  SetListReply(1, ListReply("23", "[" + Row("17") + "," + Row("18", R"("is_selftake":"1","is_book":"1")") + "," +
                                      Row("19", R"("delivery_mode":"1")") + "]"));
  ASSERT_NE(nullptr, Open());
  CPaintManagerUI* pm = CPaintManagerUI::FromWindow(mainHwnd);
  ASSERT_NE(nullptr, pm);
  ASSERT_TRUE(driver->WaitUntil([&] { return pm->GetPaintCount() > 0 && !pm->NeedsPaint(); }, 10000));
  driver->WaitUntil([] { return false; }, 500);  // let the X server take what SDL sent

  const std::string shot = Path("screenshot.png");
  const std::string command =
      "DISPLAY=" + xvfb_.display() + " import -window root png:" + pos::test::ShellQuote(shot) + " 2>/dev/null";
  ASSERT_EQ(0, pos::test::RunCommand(command)) << command;
  std::error_code ec;
  std::filesystem::copy_file(shot, std::string(POS_BINARY_DIR) + "/mainwnd_xvfb_screenshot.png",
                             std::filesystem::copy_options::overwrite_existing, ec);

  cairo_surface_t* screen = cairo_image_surface_create_from_png(shot.c_str());
  ASSERT_EQ(CAIRO_STATUS_SUCCESS, cairo_surface_status(screen));
  cairo_surface_t* painted = pm->GetSurface();
  ASSERT_NE(nullptr, painted);
  RECT rc;
  ASSERT_TRUE(::GetWindowRect(mainHwnd, &rc));
  // maximised on a screen without panels: the window covers the screen
  EXPECT_EQ(1280, RectWidth(rc));
  EXPECT_EQ(800, RectHeight(rc));
  const int w = std::min(cairo_image_surface_get_width(screen) - rc.left, cairo_image_surface_get_width(painted));
  const int h = std::min(cairo_image_surface_get_height(screen) - rc.top, cairo_image_surface_get_height(painted));
  long same = 0;
  long orange = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const DWORD a = uitest::PixelAt(screen, rc.left + x, rc.top + y);
      const DWORD b = uitest::PixelAt(painted, x, y);
      if (std::abs(ColorR(a) - ColorR(b)) <= 8 && std::abs(ColorG(a) - ColorG(b)) <= 8 &&
          std::abs(ColorB(a) - ColorB(b)) <= 8) {
        ++same;
      }
      if ((a & 0x00FFFFFF) == 0xFF6A00) ++orange;
    }
  }
  cairo_surface_destroy(screen);
  EXPECT_GT(same, static_cast<long>(w) * h * 95 / 100) << "the screen should show what the window painted";
  // the selected navigation entry and state tab, the running numbers' price
  // lines and the confirm buttons are in the brand colour
  EXPECT_GT(orange, 10000);
  EXPECT_EQ((std::vector<std::string>{"17", "18", "19"}), RowIds());
}

}  // namespace
}  // namespace mainwndtest
