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
#include "support/xvfb.h"
#include "uilib/uitestsupport.h"

namespace mainwndtest {
namespace {

using uitest::OnPath;
using uitest::XvfbServer;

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
