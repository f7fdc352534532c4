// The SDL2 backend on a real X server: the test starts Xvfb on a free
// display (-displayfd), opens a layout with Chinese text in an SDL window,
// takes a screenshot with ImageMagick's `import -window root`, and checks
// that it is not blank and has the size of the same layout rendered to a PNG
// by the headless backend (and, pixel for pixel, mostly the same picture).
// Then SDL input events (mouse, text, keys, the input method, Alt+F4) go
// through SDL's own queue and must arrive at the controls. It skips only
// when Xvfb is not installed. The screenshot is also copied to the build
// directory as uilib_xvfb_screenshot.png.
#include <sys/wait.h>
#include <unistd.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "uitestsupport.h"
#include "support/xvfb.h"

namespace {

using uitest::OnPath;
using uitest::TestWnd;
using uitest::XvfbServer;

const char* const kLayout =
    "<Window caption=\"0,0,0,36\">"
    "<Font id=\"0\" name=\"WenQuanYi Micro Hei\" size=\"14\" default=\"true\"/>"
    "<Font id=\"1\" name=\"WenQuanYi Micro Hei\" size=\"28\" bold=\"true\"/>"
    "<VerticalLayout bkcolor=\"#FFFFFFFF\" bordercolor=\"#FFD9D9D9\" bordersize=\"1\">"
    "<HorizontalLayout height=\"36\" bkcolor=\"#FFFF6A00\">"
    "<Label text=\"墨凡托接单软件\" textcolor=\"#FFFFFFFF\" textpadding=\"12,0,0,0\"/>"
    "<Button name=\"closebtn\" width=\"36\" text=\"×\" textcolor=\"#FFFFFFFF\"/></HorizontalLayout>"
    "<Label text=\"#17  新订单：宫保鸡丁 ×2\" font=\"1\" height=\"60\" textpadding=\"16,0,0,0\"/>"
    "<Edit name=\"remark\" height=\"28\" padding=\"16,0,16,0\" bordercolor=\"#FFD9D9D9\" bordersize=\"1\"/>"
    "<HorizontalLayout height=\"40\" inset=\"16,4,16,4\" childpadding=\"8\">"
    "<Button text=\"确认订单\" width=\"100\" bkcolor=\"#FFFF6A00\" textcolor=\"#FFFFFFFF\" borderround=\"4,4\"/>"
    "<Button text=\"打印\" width=\"80\" bordercolor=\"#FFD9D9D9\" bordersize=\"1\" borderround=\"4,4\"/>"
    "<Progress value=\"60\"/></HorizontalLayout>"
    "<Text text=\"地址：北京市朝阳区望京街道 10 号，联系电话 138 0000 0000。\" padding=\"16,8,16,0\"/>"
    "</VerticalLayout></Window>";

constexpr int kWidth = 400;
constexpr int kHeight = 270;
constexpr int kX = 60;
constexpr int kY = 40;

// Renders the layout with the headless backend in a child process (the
// backend is chosen once per process) and writes `path`.
bool RenderHeadless(const std::string& path) {
  pid_t child = fork();
  if (child == 0) {
    CPaintManagerUI::SetBackend("headless");
    bool ok = false;
    {
      CUiTestDriver driver("headless");
      TestWnd wnd(kLayout);
      HWND hwnd = wnd.Create(nullptr, L"墨凡托接单软件", UI_WNDSTYLE_DIALOG, 0, kX, kY, kWidth, kHeight);
      ok = hwnd && driver.RenderToPng(hwnd, path);
    }
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The SDL window whose title is `title`.
Uint32 SdlWindowId(const char* title) {
  for (Uint32 id = 1; id < 64; ++id) {
    SDL_Window* window = SDL_GetWindowFromID(id);
    if (window && std::strcmp(SDL_GetWindowTitle(window), title) == 0) return id;
  }
  return 0;
}

void PushClick(Uint32 window, int x, int y) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = window;
  e.motion.x = x;
  e.motion.y = y;
  SDL_PushEvent(&e);
  for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
    SDL_zero(e);
    e.type = type;
    e.button.windowID = window;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
  }
}

void PushKey(Uint32 window, SDL_Keycode key, Uint16 mod = KMOD_NONE) {
  for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
    SDL_Event e;
    SDL_zero(e);
    e.type = type;
    e.key.windowID = window;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = key;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
  }
}

void PushText(Uint32 window, Uint32 type, const char* utf8) {
  SDL_Event e;
  SDL_zero(e);
  e.type = type;
  if (type == SDL_TEXTINPUT) {
    e.text.windowID = window;
    std::strncpy(e.text.text, utf8, sizeof(e.text.text) - 1);
  } else {
    e.edit.windowID = window;
    std::strncpy(e.edit.text, utf8, sizeof(e.edit.text) - 1);
    e.edit.start = static_cast<Sint32>(std::strlen(utf8));
  }
  SDL_PushEvent(&e);
}

class XvfbTest : public pos::test::ProgramDirTest {};

TEST_F(XvfbTest, LayoutWithChineseTextInARealWindow) {
  if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps.sh installs it)";
  ASSERT_TRUE(OnPath("import")) << "ImageMagick's import is needed for the screenshot";

  std::string headlessPng = Path("headless.png");
  ASSERT_TRUE(RenderHeadless(headlessPng));

  XvfbServer xvfb;
  ASSERT_TRUE(xvfb.Start("1024x768x24")) << "Xvfb did not start";
  setenv("DISPLAY", xvfb.display().c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");

  std::string shot = Path("screenshot.png");
  {
    CUiTestDriver driver("sdl2");
    ASSERT_EQ(0u, CPaintManagerUI::GetBackendName().rfind("sdl2:x11", 0)) << CPaintManagerUI::GetBackendName();
    TestWnd wnd(kLayout);
    HWND hwnd = wnd.Create(nullptr, L"墨凡托接单软件", UI_WNDSTYLE_DIALOG, 0, kX, kY, kWidth, kHeight);
    ASSERT_NE(nullptr, hwnd);
    // shown, painted and exposed; let the server settle what SDL sent
    ASSERT_TRUE(driver.WaitUntil([&] { return wnd.pm.GetPaintCount() > 0; }, 10000))
        << "the window was not painted within 10 s";
    driver.WaitUntil([] { return false; }, 500);
    RECT rc;
    ::GetWindowRect(hwnd, &rc);
    std::string geometry = std::to_string(kWidth) + "x" + std::to_string(kHeight) + "+" + std::to_string(rc.left) +
                           "+" + std::to_string(rc.top);
    std::string command = "DISPLAY=" + xvfb.display() + " import -window root -crop " + geometry + " +repage png:" +
                          pos::test::ShellQuote(shot) + " 2>/dev/null";
    ASSERT_EQ(0, pos::test::RunCommand(command)) << command;

    // input through SDL's event queue, translated by the backend
    Uint32 id = SdlWindowId("墨凡托接单软件");
    ASSERT_NE(0u, id);
    CControlUI* close = wnd.Find("closebtn");
    ASSERT_NE(nullptr, close);
    PushClick(id, (close->GetPos().left + close->GetPos().right) / 2, 18);
    ASSERT_TRUE(driver.WaitUntil([&] { return !wnd.Senders("click").empty(); }, 5000))
        << "the click did not arrive within 5 s";
    EXPECT_EQ(std::vector<std::string>{"closebtn"}, wnd.Senders("click"));

    auto* remark = static_cast<CEditUI*>(wnd.Find("remark"));
    const RECT& r = remark->GetPos();
    PushClick(id, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    ASSERT_TRUE(driver.WaitUntil([&] { return remark->IsFocused(); }, 5000))
        << "the edit did not take the focus within 5 s";
    PushText(id, SDL_TEXTINPUT, "不要辣😀");
    PushKey(id, SDLK_BACKSPACE);
    ASSERT_TRUE(driver.WaitUntil([&] { return remark->GetText() == CDuiString(L"不要辣"); }, 5000))
        << remark->GetText().ToUtf8();
    PushText(id, SDL_TEXTEDITING, "duo");
    ASSERT_TRUE(driver.WaitUntil([&] { return remark->GetComposition() == u"duo"; }, 5000))
        << "the composition did not arrive within 5 s";
    PushText(id, SDL_TEXTEDITING, "");
    PushText(id, SDL_TEXTINPUT, "多葱");
    ASSERT_TRUE(driver.WaitUntil([&] { return remark->GetText() == CDuiString(L"不要辣多葱"); }, 5000))
        << remark->GetText().ToUtf8();
    EXPECT_TRUE(remark->GetComposition().empty());

    // Alt+F4 arrives as SC_CLOSE, and by default closes the window
    PushKey(id, SDLK_F4, KMOD_LALT);
    ASSERT_TRUE(driver.WaitUntil([&] { return !::IsWindow(hwnd); }, 5000))
        << "Alt+F4 did not close the window within 5 s";
    EXPECT_EQ(std::vector<WPARAM>{SC_CLOSE}, wnd.sysCommands);
  }

  cairo_surface_t* screen = cairo_image_surface_create_from_png(shot.c_str());
  cairo_surface_t* expected = cairo_image_surface_create_from_png(headlessPng.c_str());
  ASSERT_EQ(CAIRO_STATUS_SUCCESS, cairo_surface_status(screen));
  ASSERT_EQ(CAIRO_STATUS_SUCCESS, cairo_surface_status(expected));
  int w = cairo_image_surface_get_width(screen);
  int h = cairo_image_surface_get_height(screen);
  EXPECT_EQ(cairo_image_surface_get_width(expected), w);
  EXPECT_EQ(cairo_image_surface_get_height(expected), h);
  ASSERT_EQ(kWidth, w);
  ASSERT_EQ(kHeight, h);

  // not blank: the orange title bar, white body and dark text are all there
  int orange = 0;
  int dark = 0;
  int same = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      DWORD a = uitest::PixelAt(screen, x, y) & 0x00FFFFFF;
      DWORD b = uitest::PixelAt(expected, x, y) & 0x00FFFFFF;
      if (a == 0xFF6A00) ++orange;
      if (ColorR(a) < 0x80 && ColorG(a) < 0x80 && ColorB(a) < 0x80) ++dark;
      if (a == b) ++same;
    }
  }
  EXPECT_GT(orange, kWidth * 20);  // most of the 36 px bar
  EXPECT_GT(dark, 500);            // the text
  EXPECT_GT(same, w * h * 95 / 100) << "the screen should show what the window painted";
  cairo_surface_destroy(screen);
  cairo_surface_destroy(expected);

  std::error_code ec;
  std::filesystem::copy_file(shot, std::string(POS_BINARY_DIR) + "/uilib_xvfb_screenshot.png",
                             std::filesystem::copy_options::overwrite_existing, ec);
}

}  // namespace
