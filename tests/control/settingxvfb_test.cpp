// The settings page in a real SDL2 window on an X server: the test starts
// Xvfb on a free display, opens the page (filled from a database with
// kitchen printers and from the stand-in platform's categories), shows each
// of the six sub-pages through its switch and takes a screenshot of each
// with ImageMagick's `import`. Each screenshot must show what the toolkit
// painted; they are copied to the build directory as
// setting_xvfb_<n>.png. It skips only when Xvfb is not installed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "control/csettingui.h"
#include "network/logincredentials.h"
#include "support/httpsapitest.h"
#include "support/messageboxrecorder.h"
#include "tool/settings.h"
#include "tool/settingscatalogue.h"
#include "support/xvfb.h"
#include "uilib/uitestsupport.h"

namespace {

using uitest::OnPath;
using uitest::XvfbServer;

// Window size and screen position. kWidth and kHeight match the host layout's size and are also
// the size of each screenshot crop.
constexpr int kWidth = 1120;
constexpr int kHeight = 760;
constexpr int kX = 40;
constexpr int kY = 20;

// A header label above the settings page, which is included from the skin directory.
const char* const kHostLayout =
    "<Window size=\"1120,760\">"
    "<Font id=\"0\" name=\"WenQuanYi Micro Hei\" size=\"14\" default=\"true\"/>"
    "<VerticalLayout bkcolor=\"#FFFFFFFF\">"
    "<Label name=\"main_name_version\" height=\"36\" textpadding=\"12,0,0,0\" bkcolor=\"#FFFF6A00\" "
    "textcolor=\"#FFFFFFFF\"/>"
    "<Include source=\"main_setting_page.xml\"/>"
    "</VerticalLayout></Window>";

// Switch names in tab order: clicking entry n must select tab n of setting_switch.
const char* const kSubPages[] = {"setting_waimai_order_switch",    "setting_printer_switch",
                                 "setting_biaoqian_printer_switch", "setting_chufang_printer_switch",
                                 "setting_system_switch",          "setting_system_about"};

// Share of the pixels of `shot` that match the toolkit's own surface
// (each channel within a small tolerance).
double SameShare(cairo_surface_t* shot, cairo_surface_t* painted) {
  // Only the overlapping area is compared, in case the screenshot and the painted surface differ
  // in size.
  const int w = std::min(cairo_image_surface_get_width(shot), cairo_image_surface_get_width(painted));
  const int h = std::min(cairo_image_surface_get_height(shot), cairo_image_surface_get_height(painted));
  long same = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const DWORD a = uitest::PixelAt(shot, x, y);
      const DWORD b = uitest::PixelAt(painted, x, y);
      // Each of red, green and blue may differ by at most 8.
      if (std::abs(ColorR(a) - ColorR(b)) <= 8 && std::abs(ColorG(a) - ColorG(b)) <= 8 &&
          std::abs(ColorB(a) - ColorB(b)) <= 8)
        ++same;
    }
  }
  // An empty overlap gives 0, so the check later fails instead of dividing by zero. At 1120 by
  // 760, the 0.95 bar needs more than 808640 matching pixels.
  return w * h > 0 ? static_cast<double>(same) / (static_cast<double>(w) * h) : 0.0;
}

class SettingXvfbTest : public pos::test::HttpsApiTest {
 protected:
  SettingXvfbTest() : HttpsApiTest("127.0.10.15") {}
};

TEST_F(SettingXvfbTest, EverySubPageInARealWindow) {
  if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps.sh installs it)";
  // Unlike a missing Xvfb, a missing import fails the test rather than skipping it.
  ASSERT_TRUE(OnPath("import")) << "ImageMagick's import is needed for the screenshots";

  CPaintManagerUI::SetResourceZip(L"");
  // Pages are read from the source tree's skin directory.
  CPaintManagerUI::SetResourcePath(CDuiString::FromUtf8(std::string(POS_SOURCE_DIR) + "/skin/"));
  pos::SetShopIds("101");
  pos::LoadSettings();
  // Network printers and a label category filter give the printer sub-pages content. The type ids
  // 11 and 13 are among the categories served below.
  pos::SetParam("setting_printer_leixing", "wangkou", false);
  pos::SetParam("setting_printer_wangkou_ip", "192.168.1.60", false);
  pos::SetParam("setting_biaoqian_printer_leixing", "wangkou", false);
  pos::SetParam("setting_biaoqian_printer_wangkou_ip", "192.168.1.61", false);
  pos::SetParam("setting_biaoqian_printer_is_type", "1", false);
  pos::SetParam("setting_biaoqian_printer_type_ids", "11,13", false);
  pos::SetParam("last_login_username", "demo", true);
  // Three entries whose category fields use the ids served below.
  pos::AddChufangPrinter({"1700000001", "热菜档口", "192.168.1.70", "80", "1", "1", "11,12"}, false);
  pos::AddChufangPrinter({"1700000002", "凉菜档口", "192.168.1.71", "58", "0", "0", ""}, false);
  pos::AddChufangPrinter({"1700000003", "饮品吧台", "192.168.1.72", "58", "0", "1", "14"}, true);
  server().Reply("/goodstype/getlist",
                 R"({"errcode":0,"errmsg":"","data":{"goods_types":[)"
                 R"({"type_id":"11","shopname":"墨凡托小馆","name":"招牌热菜"},)"
                 R"({"type_id":"12","shopname":"墨凡托小馆","name":"凉菜"},)"
                 R"({"type_id":"13","shopname":"墨凡托小馆","name":"主食"},)"
                 R"({"type_id":"14","shopname":"墨凡托小馆","name":"饮品"}]}})");
  // Records any message box; the test expects none by the end.
  pos::test::MessageBoxRecorder boxes;

  XvfbServer xvfb;
  ASSERT_TRUE(xvfb.Start()) << "Xvfb did not start";
  setenv("DISPLAY", xvfb.display().c_str(), 1);
  // With no Wayland display named, SDL uses X11, which the backend check below requires.
  unsetenv("WAYLAND_DISPLAY");
  {
    // The block ends the driver and the window before the message boxes are checked.
    CUiTestDriver driver("sdl2");
    ASSERT_EQ(0u, CPaintManagerUI::GetBackendName().rfind("sdl2:x11", 0)) << CPaintManagerUI::GetBackendName();
    uitest::TestWnd wnd(kHostLayout);
    HWND hwnd = wnd.Create(nullptr, L"墨凡托接单软件", UI_WNDSTYLE_DIALOG, 0, kX, kY, kWidth, kHeight);
    ASSERT_NE(nullptr, hwnd);
    CSettingUI page(wnd.pm, hwnd);
    wnd.onNotify = [&](TNotifyUI& msg) { page.Notify(msg); };
    // Starts filling the page. The category list arrives from the HTTPS test server, hence the
    // wait of up to 15 seconds.
    page.InitSettingStatus();
    ASSERT_TRUE(driver.WaitUntil([&] { return !page.CategoriesLoading(); }, 15000))
        << "the goods categories never arrived";
    // Screenshots only mean something after the window has painted once.
    ASSERT_TRUE(driver.WaitUntil([&] { return wnd.pm.GetPaintCount() > 0; }, 10000));

    std::vector<double> shares;
    for (int n = 0; n < 6; ++n) {
      ASSERT_TRUE(driver.Click(hwnd, CDuiString::FromUtf8(kSubPages[n]))) << kSubPages[n];
      auto* pages = static_cast<CTabLayoutUI*>(wnd.Find("setting_switch")->GetInterface(L"TabLayout"));
      ASSERT_EQ(pages->GetCurSel(), n);
      driver.PumpUntilIdle();
      // let the server take what SDL sent
      driver.WaitUntil([] { return false; }, 400);
      RECT rc;
      ::GetWindowRect(hwnd, &rc);
      const std::string shot = Path("shot" + std::to_string(n) + ".png");
      const std::string geometry = std::to_string(kWidth) + "x" + std::to_string(kHeight) + "+" +
                                   std::to_string(rc.left) + "+" + std::to_string(rc.top);
      // import grabs the whole root window and crops it to the window's rectangle. +repage drops
      // the crop offset, so the PNG is exactly kWidth by kHeight.
      const std::string command = "DISPLAY=" + xvfb.display() + " import -window root -crop " + geometry +
                                  " +repage png:" + pos::test::ShellQuote(shot) + " 2>/dev/null";
      ASSERT_EQ(0, pos::test::RunCommand(command)) << command;
      cairo_surface_t* image = cairo_image_surface_create_from_png(shot.c_str());
      ASSERT_EQ(CAIRO_STATUS_SUCCESS, cairo_surface_status(image));
      EXPECT_EQ(cairo_image_surface_get_width(image), kWidth);
      EXPECT_EQ(cairo_image_surface_get_height(image), kHeight);
      // Compares the screenshot with the surface the toolkit painted into.
      shares.push_back(SameShare(image, wnd.pm.GetSurface()));
      cairo_surface_destroy(image);
      // Each screenshot is kept in the build directory, overwriting the one from an earlier run.
      std::filesystem::copy_file(shot, std::string(POS_BINARY_DIR) + "/setting_xvfb_" + std::to_string(n) + ".png",
                                 std::filesystem::copy_options::overwrite_existing);
    }
    // The shares are checked after the loop, so all six screenshots are saved even when one page
    // falls short.
    for (int n = 0; n < 6; ++n) EXPECT_GT(shares[static_cast<std::size_t>(n)], 0.95) << "sub-page " << n;
    ::DestroyWindow(hwnd);
    // Pumping lets the window's destruction be processed before the driver goes away.
    driver.PumpUntilIdle();
  }
  EXPECT_TRUE(boxes.boxes().empty());
}

}  // namespace
