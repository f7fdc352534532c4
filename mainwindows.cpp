// The windowed part of start-up and exit.
#include "mainwindows.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>

#include "control/orderlistui.h"
#include "network/cmqttclient.h"
#include "tool/logging.h"
#include "tool/workers.h"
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
constexpr std::chrono::seconds kListWait{12};
// Then every worker left: a test print to kitchen printers that do not
// answer takes up to 5 s per printer, a printer state question 3 s, a
// sound its length.
constexpr std::chrono::seconds kWorkersWait{15};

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

// SIGTERM (session end, service stop) and SIGINT (Ctrl+C) end the message
// loop like the quit button, so the exit closes the windows and lets the
// print queues drain. The handler only writes the signal number into a
// pipe (async-signal-safe) and puts the default action back, so a second
// signal ends the program at once; a worker of its own reads the pipe and
// posts the quit message. A zero byte (never a signal number) ends that
// worker at exit.
int g_signalPipe[2] = {-1, -1};

void OnTerminationSignal(int sig) {
  const int savedErrno = errno;
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(sig, &fallback, nullptr);
  const unsigned char number = static_cast<unsigned char>(sig);
  if (write(g_signalPipe[1], &number, 1) < 0) {
    // nothing to do about it inside a signal handler
  }
  errno = savedErrno;
}

void EndLoopOnTerminationSignals() {
  if (pipe2(g_signalPipe, O_CLOEXEC) != 0) {
    POS_LOG("no pipe for the termination signals: " << std::strerror(errno));
    return;
  }
  const bool started = pos::StartWorker("signal-reader", [] {
    unsigned char number = 0;
    while (true) {
      const ssize_t n = read(g_signalPipe[0], &number, 1);
      if (n == 1 && number != 0) {
        POS_LOG("signal " << static_cast<int>(number) << " received; the program ends");
        ::PostQuitMessage(0);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        return;
      }
    }
  });
  if (!started) {
    close(g_signalPipe[0]);
    close(g_signalPipe[1]);
    g_signalPipe[0] = g_signalPipe[1] = -1;
    return;
  }
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

// At exit: the signals' default actions again, and the reader ends.
void StopTerminationSignalReader() {
  if (g_signalPipe[1] < 0) return;
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(SIGTERM, &fallback, nullptr);
  sigaction(SIGINT, &fallback, nullptr);
  const unsigned char stop = 0;
  if (write(g_signalPipe[1], &stop, 1) < 0) POS_LOG("the signal reader could not be told to end: " << std::strerror(errno));
}

}  // namespace

void PrepareCrashReporterBox() { toolkitseams::InstallMessageBox(); }

int RunWindows() {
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
    return 0;
  }

  toolkitseams::InstallWindowMessagePoster();
  toolkitseams::InstallMessageBox();
  EndLoopOnTerminationSignals();

  int status = 0;
  if (CLoginWnd::ShowLoginWindow(CLoginWnd::kLoginModeNormal) == nullptr) {
    POS_LOG("the login window could not be opened (is skin.mvt beside the program?); the program ends");
    // The toolkit's own box needs nothing from the skin: the operator sees
    // why nothing else appears.
    CUiMessageBox::Show(nullptr,
                        CDuiString(u"界面文件 skin.mvt 缺失或已损坏，程序无法启动。\n请重新安装墨凡托接单软件。"),
                        CDuiString(u"墨凡托接单软件"), MB_OK | MB_ICONERROR);
    status = 1;
  } else {
    CPaintManagerUI::MessageLoop();
    POS_LOG("message loop ended");
    DestroyRemainingWindows();
  }

  toolkitseams::RestoreDefaultSeams();
  if (!CMqttClient::WaitForAllFinished(kPushWait)) POS_LOG("push client still running at exit");
  if (!CLoginWnd::WaitForLoginWorkers(kLoginWait)) POS_LOG("a login request still running at exit");
  if (!CUpdateWnd::WaitForDownloads(kDownloadWait)) POS_LOG("a download still running at exit");
  // An order list load still running would otherwise outlive main (it ends
  // within the request time-out).
  if (!OrderListUI::WaitForLoaders(kListWait)) POS_LOG("an order list load still running at exit");
  StopTerminationSignalReader();
  if (!pos::WaitForWorkers(kWorkersWait)) {
    // They would read the settings stores and the other process-wide
    // objects while those are destroyed after main returns: end without
    // destroying anything (the log is written through on every line).
    POS_LOG("the program ends with these workers still running, without its exit clean-up");
    std::_Exit(status);
  }
  return status;
}
