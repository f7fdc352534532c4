// Fuzz target: the skin builder. The input is either layout XML (first
// byte even) or a whole skin archive (first byte odd) from which
// "fuzz.xml" is read; a window is built from it on the headless backend,
// laid out, painted and closed. Nothing may crash, hang (the message loop
// is asked for work with a time limit) or allocate without bound.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "uilib/cuiapp.h"
#include "uilib/cuitestdriver.h"
#include "uilib/uilib.h"

namespace {

class FuzzWnd : public CWindowWnd {
 public:
  explicit FuzzWnd(std::string layout) : layout_(std::move(layout)) {}
  LPCTSTR GetWindowClassName() const override { return L"FuzzFrame"; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    if (uMsg == WM_CREATE) {
      pm.Init(m_hWnd);
      CDialogBuilder builder;
      CControlUI* root = builder.Create(CDuiString::FromUtf8(layout_), nullptr, &pm);
      pm.AttachDialog(root);
      return 0;
    }
    LRESULT lRes = 0;
    if (pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
  }
  CPaintManagerUI pm;

 private:
  std::string layout_;
};

CUiTestDriver* g_driver = nullptr;
std::string g_dir;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("POS_HOME", "/tmp", 0);
  g_dir = "/tmp/fuzz-skin-" + std::to_string(getpid());
  std::system(("mkdir -p '" + g_dir + "'").c_str());
  g_driver = new CUiTestDriver("headless");
  CPaintManagerUI::SetResourcePath(CDuiString::FromUtf8(g_dir + "/"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 16384) return 0;
  std::string layout;
  if (data[0] & 1) {
    {
      std::ofstream out(g_dir + "/skin.mvt", std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(data) + 1, static_cast<std::streamsize>(size - 1));
    }
    CPaintManagerUI::SetResourceZip(L"skin.mvt");
    layout = "fuzz.xml";
  } else {
    CPaintManagerUI::SetResourceZip(L"");
    layout.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (layout.empty() || layout[0] != '<') layout.insert(0, "<");
  }
  FuzzWnd wnd(layout);
  HWND hwnd = wnd.Create(nullptr, L"fuzz", UI_WNDSTYLE_DIALOG, 0, 0, 0, 0, 0);
  if (hwnd != nullptr) {
    MSG msg;
    // A few rounds of the loop, each returning at once when idle: a loop
    // that keeps finding paint work shows as a time-out of the whole run.
    for (int i = 0; i < 3; ++i) uilib::CUiApp::Get().NextMessage(&msg, 0);
    wnd.pm.Render();
    ::DestroyWindow(hwnd);
    for (int i = 0; i < 2; ++i) uilib::CUiApp::Get().NextMessage(&msg, 0);
  }
  return 0;
}
