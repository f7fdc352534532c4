// The headless backend: no display and no native windows. Windows are plain
// rectangles on a virtual screen, painting stays in the paint manager's
// surface (which can be written to a PNG), input arrives from the test driver
// through the window layer's input queue, and waiting blocks on a condition
// variable until Wake() or the time-out.
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "uilib/uiattr.h"
#include "uilib/uidriver.h"
#include "uilib/uilog.h"

namespace uilib {
namespace {

class CHeadlessWindow : public IUiWindowDriver {
 public:
  void SetTitle(const std::string&) override {}
  void SetBounds(const RECT&) override {}
  void Show(bool, bool) override {}
  void Minimize() override {}
  void Restore() override {}
  void Raise() override {}
  void SetResizable(bool) override {}
  void SetIcon(cairo_surface_t*) override {}
  void Present(cairo_surface_t*, const RECT&) override {}
};

class CHeadlessDriver : public IUiDriver {
 public:
  CHeadlessDriver() {
    screen_ = RECT{0, 0, 1920, 1080};
    const char* env = std::getenv("POS_UI_SCREEN");
    if (env && *env) {
      std::string size(env);
      std::size_t x = size.find('x');
      int w = 0;
      int h = 0;
      if (x != std::string::npos && ParseInt(size.substr(0, x), &w) && ParseInt(size.substr(x + 1), &h) && w > 0 &&
          h > 0) {
        screen_ = RECT{0, 0, w, h};
      } else {
        UI_LOG("POS_UI_SCREEN is not WxH, keeping 1920x1080: " << size);
      }
    }
  }

  std::string GetName() const override { return "headless"; }
  bool IsHeadless() const override { return true; }

  std::unique_ptr<IUiWindowDriver> CreateNativeWindow(HWND, const std::string&, const RECT&, bool) override {
    return std::make_unique<CHeadlessWindow>();
  }

  void PumpEvents() override {}

  void WaitEvents(int timeoutMs) override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (timeoutMs < 0) {
      cv_.wait(lock, [this] { return woken_; });
    } else {
      cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return woken_; });
    }
    woken_ = false;
  }

  void Wake() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      woken_ = true;
    }
    cv_.notify_all();
  }

  void GetScreen(RECT* screen, RECT* workArea) override {
    if (screen) *screen = screen_;
    if (workArea) *workArea = screen_;
  }

  POINT GetCursorPos() override { return POINT{}; }
  void SetClipboardText(const std::string& utf8) override { clipboard_ = utf8; }
  std::string GetClipboardText() override { return clipboard_; }
  void StartTextInput(HWND, const RECT&) override {}
  void StopTextInput() override {}

 private:
  RECT screen_;
  std::string clipboard_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool woken_ = false;
};

}  // namespace

std::unique_ptr<IUiDriver> CreateHeadlessDriver(IUiEventSink*) { return std::make_unique<CHeadlessDriver>(); }

}  // namespace uilib
