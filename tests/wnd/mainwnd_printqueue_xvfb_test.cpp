// The print queue page in a real SDL2 window on an X server (Xvfb): two
// orders sent to print from the order list wait for a receipt printer that
// answers "paper out"; the page shows them with the reason, and the screen
// shows what the toolkit painted. The screenshot is kept as
// mainwnd_xvfb_printqueue.png in the build directory (the README's picture
// docs/print-queue.png is taken from it). Skips only when Xvfb is not
// installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "mainwndtest.h"
#include "support/printerlistener.h"
#include "support/xvfb.h"
#include "tool/printerstatus.h"
#include "uilib/uitestsupport.h"

namespace mainwndtest {
namespace {

using uitest::OnPath;
using uitest::XvfbServer;

class MainWndPrintQueueXvfbTest : public MainWndTest {
 protected:
  MainWndPrintQueueXvfbTest() : MainWndTest("127.0.9.61", false, "sdl2") {}

  void SetUp() override {
    if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps.sh installs it)";
    ASSERT_TRUE(OnPath("import")) << "ImageMagick's import is needed for the screenshot";
    ASSERT_TRUE(xvfb_.Start("1280x800x24")) << "Xvfb did not start";
    setenv("DISPLAY", xvfb_.display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    MainWndTest::SetUp();
    if (HasFatalFailure()) return;
    pos::SilentPrinters::ForgetAll();
    cashier_ = std::make_unique<pos::test::PrinterListener>(ip_);
    cashier_->AnswerStatus(vprinter::Condition::kPaperOut);
    pos::SetParam(pos::kSettingPrinterLeixing, "wangkou", false);
    pos::SetParam(pos::kSettingPrinterWangkouIp, ip_, false);
    pos::SetParam(pos::kSettingPrinterGuige, "80", false);
    pos::SetParam(pos::kSettingPrinterLianshu, "1", false);
    pos::SetParam(pos::kSettingIsNewWaimaiBiaoqianPrinter, "0", false);
    pos::SetParam(pos::kSettingIsNewWaimaiAutoconfirm, "0", true);
  }
  void TearDown() override {
    MainWndTest::TearDown();
    cashier_.reset();
  }

  XvfbServer xvfb_;
  std::unique_ptr<pos::test::PrinterListener> cashier_;
};

TEST_F(MainWndPrintQueueXvfbTest, WaitingReceiptsOnARealScreen) {
  ASSERT_EQ(0u, CPaintManagerUI::GetBackendName().rfind("sdl2:x11", 0)) << CPaintManagerUI::GetBackendName();
  SetListReply(1, ListReply("2", Rows({"8501", "8502"})));
  SetOrder("8501", Detail("8501", "NO-8501", "未处理"));
  SetOrder("8502", Detail("8502", "NO-8502", "未处理"));
  ASSERT_NE(nullptr, Open());
  ASSERT_TRUE(driver->Click(RowButton(0, "waimai_order_list_print")));
  ASSERT_TRUE(driver->Click(RowButton(1, "waimai_order_list_print")));
  CControlUI* badge = C("main_printqueue_badge");
  ASSERT_TRUE(driver->WaitUntil([&] { return badge->IsVisible() && badge->GetText().ToUtf8() == "2"; }, 20000))
      << "waited for two waiting receipts\n" << LogText();
  ASSERT_TRUE(Click("main_printqueue"));
  auto* list = static_cast<CContainerUI*>(C("print_queue_list")->GetInterface(L"Container"));
  ASSERT_TRUE(driver->WaitUntil([&] { return list->GetCount() == 2; }, 10000)) << "waited for the two rows";
  auto* first = static_cast<CContainerUI*>(list->GetItemAt(0)->GetInterface(L"Container"));
  EXPECT_EQ(first->FindSubControl(L"print_queue_item_reason")->GetText().ToUtf8(), "缺纸");

  CPaintManagerUI* pm = CPaintManagerUI::FromWindow(mainHwnd);
  ASSERT_NE(nullptr, pm);
  ASSERT_TRUE(driver->WaitUntil([&] { return pm->GetPaintCount() > 0 && !pm->NeedsPaint(); }, 10000));
  driver->WaitUntil([] { return false; }, 500);  // let the X server take what SDL sent

  const std::string shot = Path("screenshot.png");
  const std::string command =
      "DISPLAY=" + xvfb_.display() + " import -window root png:" + pos::test::ShellQuote(shot) + " 2>/dev/null";
  ASSERT_EQ(0, pos::test::RunCommand(command)) << command;
  std::error_code ec;
  std::filesystem::copy_file(shot, std::string(POS_BINARY_DIR) + "/mainwnd_xvfb_printqueue.png",
                             std::filesystem::copy_options::overwrite_existing, ec);

  cairo_surface_t* screen = cairo_image_surface_create_from_png(shot.c_str());
  ASSERT_EQ(CAIRO_STATUS_SUCCESS, cairo_surface_status(screen));
  cairo_surface_t* painted = pm->GetSurface();
  ASSERT_NE(nullptr, painted);
  RECT rc;
  ASSERT_TRUE(::GetWindowRect(mainHwnd, &rc));
  const int w = std::min(cairo_image_surface_get_width(screen) - rc.left, cairo_image_surface_get_width(painted));
  const int h = std::min(cairo_image_surface_get_height(screen) - rc.top, cairo_image_surface_get_height(painted));
  long same = 0;
  long red = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const DWORD a = uitest::PixelAt(screen, rc.left + x, rc.top + y);
      const DWORD b = uitest::PixelAt(painted, x, y);
      if (std::abs(ColorR(a) - ColorR(b)) <= 8 && std::abs(ColorG(a) - ColorG(b)) <= 8 &&
          std::abs(ColorB(a) - ColorB(b)) <= 8) {
        ++same;
      }
      if ((a & 0x00FFFFFF) == 0xE53935) ++red;
    }
  }
  cairo_surface_destroy(screen);
  EXPECT_GT(same, static_cast<long>(w) * h * 95 / 100) << "the screen should show what the window painted";
  // the badge, the states, the reasons and the delete buttons are red
  EXPECT_GT(red, 300);
  // Nothing reached the paper while it was out.
  for (const std::string& bytes : cashier_->Connections()) EXPECT_EQ(bytes.find("E85"), std::string::npos);
}

}  // namespace
}  // namespace mainwndtest
