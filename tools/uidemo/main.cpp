// uidemo: opens the toolkit demo window.
//
//   uidemo                     a real window (SDL2; headless when there is no display)
//   uidemo --headless DIR      renders both pages to DIR/uidemo-controls.png and
//                              DIR/uidemo-orders.png without a display, then exits
//   uidemo --skin-dir DIR      reads DIR/skin.mvt instead of the build's
#include <log4cplus/configurator.h>
#include <log4cplus/initializer.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "cdemownd.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: uidemo [--headless DIR] [--skin-dir DIR]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  log4cplus::Initializer logging;
  log4cplus::BasicConfigurator().configure();  // log lines to the console

  std::string skinDir = UIDEMO_SKIN_DIR;
  std::string headlessDir;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--headless") == 0 && i + 1 < argc) {
      headlessDir = argv[++i];
    } else if (std::strcmp(argv[i], "--skin-dir") == 0 && i + 1 < argc) {
      skinDir = argv[++i];
    } else {
      return Usage();
    }
  }

  CPaintManagerUI::SetResourcePath(CDuiString::FromUtf8(skinDir));
  CPaintManagerUI::SetResourceZip(L"skin.mvt");
  if (!headlessDir.empty()) CPaintManagerUI::SetBackend("headless");

  CDemoWnd wnd;
  if (!wnd.Create(nullptr, L"墨凡托接单软件 · 控件演示", UI_WNDSTYLE_FRAME, 0, 0, 0, 900, 640)) {
    std::fprintf(stderr, "uidemo: the window could not be created\n");
    return 1;
  }
  wnd.SetIcon(101);
  wnd.CenterWindow();

  if (!headlessDir.empty()) {
    std::string controls = headlessDir + "/uidemo-controls.png";
    std::string orders = headlessDir + "/uidemo-orders.png";
    bool ok = wnd.Manager().RenderToPng(controls);
    wnd.ShowPage(1);
    ok = wnd.Manager().RenderToPng(orders) && ok;
    std::printf("%s\n%s\n", controls.c_str(), orders.c_str());
    ::DestroyWindow(wnd);
    return ok ? 0 : 1;
  }
  std::printf("uidemo: backend %s\n", CPaintManagerUI::GetBackendName().c_str());
  CPaintManagerUI::MessageLoop();
  ::DestroyWindow(wnd);
  return 0;
}
