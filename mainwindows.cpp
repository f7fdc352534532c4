// The windowed part of start-up and exit.
#include "mainwindows.h"

#include <chrono>

#include "network/cmqttclient.h"
#include "tool/logging.h"
#include "uilib/uilib.h"
#include "wnd/cloginwnd.h"
#include "wnd/cupdatewnd.h"
#include "wnd/toolkitseams.h"

namespace {

// How long the exit waits for threads that may still use process-wide
// objects: the push client's print queues, a login request (two requests
// of at most 10 s each), a download being cancelled.
constexpr std::chrono::seconds kPushWait{5};
constexpr std::chrono::seconds kLoginWait{25};
constexpr std::chrono::seconds kDownloadWait{5};

// Windows still open when the loop ended are destroyed the ordinary way,
// so each runs its WM_DESTROY (the main window stops its push client) and
// deletes itself.
void DestroyRemainingWindows() {
  for (int guard = 0; guard < 256; ++guard) {
    HWND hwnd = ::FindWindow(nullptr, nullptr);
    if (hwnd == nullptr) return;
    ::DestroyWindow(hwnd);
  }
  POS_LOG("windows are still open after the message loop; left as they are");
}

}  // namespace

void PrepareCrashReporterBox() { toolkitseams::InstallMessageBox(); }

void RunWindows() {
  // The toolkit reads every layout and image from the skin archive beside
  // the program; its resource path is the skin folder there.
  const CDuiString instancePath = CPaintManagerUI::GetInstancePath();
  CPaintManagerUI::SetInstance(nullptr);
  CPaintManagerUI::SetResourcePath(instancePath + CDuiString(u"skin"));
  CPaintManagerUI::SetResourceZip(instancePath + CDuiString(u"skin.mvt"), false);

  const std::string backend = CPaintManagerUI::GetBackendName();
  if (backend == "headless") {
    POS_LOG("no display to show the login window on (DISPLAY and WAYLAND_DISPLAY are unset or unusable); "
            "the program ends");
    return;
  }

  toolkitseams::InstallWindowMessagePoster();
  toolkitseams::InstallMessageBox();

  if (CLoginWnd::ShowLoginWindow(CLoginWnd::kLoginModeNormal) == nullptr) {
    POS_LOG("the login window could not be opened (is skin.mvt beside the program?); the program ends");
  } else {
    CPaintManagerUI::MessageLoop();
    POS_LOG("message loop ended");
    DestroyRemainingWindows();
  }

  toolkitseams::RestoreDefaultSeams();
  if (!CMqttClient::WaitForAllFinished(kPushWait)) POS_LOG("push client still running at exit");
  if (!CLoginWnd::WaitForLoginWorkers(kLoginWait)) POS_LOG("a login request still running at exit");
  if (!CUpdateWnd::WaitForDownloads(kDownloadWait)) POS_LOG("a download still running at exit");
}
