// The toolkit's two speed figures, headless:
//
//  * laying out and painting a window that shows twenty order rows (about
//    440 controls) — it should take well under one 16 ms frame;
//  * the pointer moving over the rows: hot tracking and the tooltip's
//    look-up (the control under the pointer, whether its text is cut off)
//    per mouse move, which should stay far below a millisecond;
//  * what an idle window costs: the message loop runs for a second with
//    nothing to do; the CPU time it used (the CPU column) should be about
//    zero, and the loop blocks only once or twice in that second (it wakes
//    for the quit message, never for a timer).
//
// On a busy machine the wall-clock Time column of the first two grows; the
// CPU column is this thread's own work.
#include <benchmark/benchmark.h>
#include <log4cplus/logger.h>

#include <chrono>
#include <string>
#include <thread>

#include "uilib/cuiapp.h"
#include "uilib/uilib.h"

namespace {

// One order row: 22 controls.
std::string Row(int i) {
  std::string n = std::to_string(i + 1);
  return "<VerticalLayout height=\"112\" bkcolor=\"#FFF5F5F5\" borderround=\"8,8\" inset=\"12,6,12,6\">"
         "<HorizontalLayout height=\"40\">"
         "<Label text=\"#" + n + "\" font=\"2\" width=\"80\" textcolor=\"#FFFF6A00\"/>"
         "<Label text=\"王先生\" font=\"1\" width=\"120\"/>"
         "<Label text=\"138 0000 00" + n + "\" width=\"140\"/>"
         "<Label text=\"下单 12:3" + std::to_string(i % 10) + "\" width=\"120\"/>"
         "<Label text=\"￥" + n + "8.50\" font=\"1\" align=\"right\"/></HorizontalLayout>"
         "<HorizontalLayout height=\"22\">"
         "<Label text=\"北京市朝阳区望京街道 " + n + " 号，三单元 1201\" endellipsis=\"true\"/>"
         "<Label text=\"备注：不要辣，多放葱花\" width=\"220\" endellipsis=\"true\"/></HorizontalLayout>"
         "<HorizontalLayout height=\"4\"><Label text=\"自取\" width=\"40\"/><Label text=\"预订\" width=\"40\"/>"
         "<Label text=\"平台配送\" width=\"60\"/><Control/></HorizontalLayout>"
         "<HorizontalLayout height=\"32\" childpadding=\"8\"><Control/>"
         "<Button text=\"打印\" width=\"64\" bordercolor=\"#FFD9D9D9\" bordersize=\"1\" borderround=\"4,4\"/>"
         "<Button text=\"确认\" width=\"64\" bkcolor=\"#FFFF6A00\" textcolor=\"#FFFFFFFF\" borderround=\"4,4\"/>"
         "<Button text=\"送达\" width=\"64\" bordercolor=\"#FFD9D9D9\" bordersize=\"1\" borderround=\"4,4\"/>"
         "<Button text=\"失败\" width=\"64\" textcolor=\"#FFE53935\" bordercolor=\"#FFE53935\" bordersize=\"1\"/>"
         "<Button text=\"详情\" width=\"64\" bordercolor=\"#FFD9D9D9\" bordersize=\"1\" borderround=\"4,4\"/>"
         "</HorizontalLayout></VerticalLayout>";
}

std::string Layout() {
  std::string rows;
  for (int i = 0; i < 20; ++i) rows += Row(i);
  return "<Window><Font id=\"0\" name=\"WenQuanYi Micro Hei\" size=\"14\" default=\"true\"/>"
         "<Font id=\"1\" name=\"WenQuanYi Micro Hei\" size=\"18\" bold=\"true\"/>"
         "<Font id=\"2\" name=\"WenQuanYi Micro Hei\" size=\"28\" bold=\"true\"/>"
         "<VerticalLayout name=\"root\" bkcolor=\"#FFFFFFFF\">"
         "<HorizontalLayout height=\"36\" bkcolor=\"#FFFF6A00\"><Label text=\"墨凡托接单软件\" textcolor=\"#FFFFFFFF\"/>"
         "</HorizontalLayout>"
         "<VerticalLayout name=\"orderlist\" vscrollbar=\"true\" inset=\"16,8,16,8\" childpadding=\"8\">" +
         rows + "</VerticalLayout></VerticalLayout></Window>";
}

class BenchWnd : public CWindowWnd {
 public:
  LPCTSTR GetWindowClassName() const override { return L"UIBenchFrame"; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    if (uMsg == WM_CREATE) {
      pm.Init(m_hWnd);
      CDialogBuilder builder;
      pm.AttachDialog(builder.Create(CDuiString::FromUtf8(Layout()), nullptr, &pm));
      return 0;
    }
    LRESULT lRes = 0;
    if (pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
  }
  CPaintManagerUI pm;
};

int CountControls(CControlUI* c) {
  int n = 1;
  for (int i = 0; i < c->GetTreeChildCount(); ++i) n += CountControls(c->GetTreeChildAt(i));
  return n;
}

void Quiet() {
  static bool done = false;
  if (done) return;
  done = true;
  log4cplus::Logger::getInstance("morvanto_dispatch").setLogLevel(log4cplus::OFF_LOG_LEVEL);
  CPaintManagerUI::SetBackend("headless");
}

// `height` 768: the rows below the fold are laid out but clipped;
// 2600: all twenty rows are on screen and painted.
void LayoutAndPaint(benchmark::State& state, int height) {
  Quiet();
  BenchWnd wnd;
  wnd.Create(nullptr, L"基准", UI_WNDSTYLE_FRAME, 0, 0, 0, 1024, height);
  CControlUI* root = wnd.pm.GetRoot();
  wnd.pm.Render();  // fonts loaded, text shaped once, as in a running window
  for (auto _ : state) {
    root->NeedUpdate();  // everything is laid out again
    wnd.pm.Invalidate();
    wnd.pm.Render();
  }
  state.counters["controls"] = CountControls(root);
  ::DestroyWindow(wnd);
}

void BM_LayoutAndPaintTwentyRows(benchmark::State& state) { LayoutAndPaint(state, 768); }
void BM_LayoutAndPaintTwentyRowsAllVisible(benchmark::State& state) { LayoutAndPaint(state, 2600); }

void BM_MouseMovesOverTwentyRows(benchmark::State& state) {
  Quiet();
  BenchWnd wnd;
  wnd.Create(nullptr, L"移动", UI_WNDSTYLE_FRAME, 0, 0, 0, 1024, 768);
  wnd.pm.Render();
  int y = 40;
  for (auto _ : state) {
    // down the list, a new control (often a new label) every few steps
    y = y >= 760 ? 40 : y + 7;
    LRESULT lRes = 0;
    wnd.pm.MessageHandler(WM_MOUSEMOVE, 0, MAKELPARAM(300 + (y % 200), y), lRes);
  }
  ::DestroyWindow(wnd);
}

void BM_IdleWindowForOneSecond(benchmark::State& state) {
  Quiet();
  BenchWnd wnd;
  HWND hwnd = wnd.Create(nullptr, L"空闲", UI_WNDSTYLE_FRAME, 0, 0, 0, 1024, 768);
  uilib::CUiApp& app = uilib::CUiApp::Get();
  double wakeups = 0;
  for (auto _ : state) {
    // shown and painted first; then one second with nothing to do
    ::PostMessage(hwnd, WM_NULL, 0, 0);
    std::thread quitter([] {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      ::PostQuitMessage(0);
    });
    std::uint64_t before = app.WaitCount();
    CPaintManagerUI::MessageLoop();
    wakeups += static_cast<double>(app.WaitCount() - before);
    quitter.join();
  }
  state.counters["loop_waits_per_idle_second"] = wakeups / static_cast<double>(state.iterations());
  ::DestroyWindow(hwnd);
}

}  // namespace

BENCHMARK(BM_LayoutAndPaintTwentyRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutAndPaintTwentyRowsAllVisible)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MouseMovesOverTwentyRows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IdleWindowForOneSecond)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
