// Filling the order list with a page of twenty orders, headless, with the
// program's own skin ("main.xml" and "waimai_order_item.xml" from the
// source tree):
//
//  * BM_FillPageOfTwenty: what happens between WM_ORDERLIST_LOADED and the
//    picture on screen — the reply is parsed, twenty rows are built from
//    their layout and filled, the window is laid out and painted, and the
//    rows of the previous fill are deleted. It should stay under 30 ms.
//  * BM_ParseAndBuildOnly: the same without layout and paint, to see where
//    the time goes.
//
// The Time column is wall-clock milliseconds per fill; on a busy machine
// the CPU column is this thread's own work.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "control/cdialogbuilder_callback_ex.h"
#include "control/orderlistui.h"
#include "tool/logging.h"
#include "uilib/cuitestdriver.h"
#include "uilib/uilib.h"

namespace {

std::string Row(int i) {
  const std::string n = std::to_string(1000 + i);
  return R"({"id":")" + n + R"(","order_no":"2026121200)" + n + R"(","order_num":"E)" + n +
         R"(","restaurant_number":)" + std::to_string(i + 1) + R"(,"customer_name":"王先生","customer_phone":"138000)" +
         n + R"(","address":"杭州市西湖区文三路 )" + n + R"( 号 3 单元 1201","price":)" +
         std::to_string(20 + i) + R"(.5,"order_date":"2026-12-12 11:30:00","is_selftake":")" +
         (i % 5 == 0 ? "1" : "0") + R"(","delivery_time":"2026-12-12 12:10","from_type":"小程序","is_book":")" +
         (i % 7 == 0 ? "1" : "0") + R"(","delivery_mode":")" + (i % 2 ? "1" : "2") + R"("})";
}

std::string Reply() {
  std::string rows;
  for (int i = 0; i < 20; ++i) rows += (i ? "," : "") + Row(i);
  return R"({"errcode":0,"errmsg":"","data":{"count":"200","rows":[)" + rows + "]}}";
}

// A window that builds the main window's layout with the program's controls.
class HostWnd : public CWindowWnd {
 public:
  LPCTSTR GetWindowClassName() const override { return L"UIBenchFrame"; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    if (uMsg == WM_CREATE) {
      pm.Init(m_hWnd);
      CDialogBuilderCallbackEx callback;
      CDialogBuilder builder;
      pm.AttachDialog(builder.Create(L"main.xml", &callback, &pm));
      return 0;
    }
    LRESULT lRes = 0;
    if (pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
  }
  CPaintManagerUI pm;
};

struct Fixture {
  Fixture() {
    home = std::filesystem::temp_directory_path() / ("orderlist-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    setenv("POS_HOME", home.c_str(), 1);
    pos::InitLogging(home.string());
    CPaintManagerUI::SetResourceZip(L"");
    CPaintManagerUI::SetResourcePath(CDuiString::FromUtf8(std::string(POS_SOURCE_DIR) + "/skin/"));
    driver = std::make_unique<CUiTestDriver>("headless");
    wnd.Create(nullptr, L"墨凡托接单软件", UI_WNDSTYLE_FRAME, 0, 0, 0, 1280, 900);
    driver->PumpUntilIdle();
    CControlUI* control = wnd.pm.FindControl(L"orderlist");
    list = control ? static_cast<OrderListUI*>(control->GetInterface(L"WaimaiOrderList")) : nullptr;
  }
  ~Fixture() {
    ::DestroyWindow(wnd.GetHWND());
    driver->PumpUntilIdle();
    driver.reset();
    pos::ShutdownLogging();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  }

  std::filesystem::path home;
  std::unique_ptr<CUiTestDriver> driver;
  HostWnd wnd;
  OrderListUI* list = nullptr;
};

Fixture& Get() {
  static Fixture fixture;
  return fixture;
}

void BM_FillPageOfTwenty(benchmark::State& state) {
  Fixture& f = Get();
  if (!f.list) {
    state.SkipWithError("the skin's main.xml has no order list");
    return;
  }
  const std::string reply = Reply();
  for (auto _ : state) {
    f.list->HandOverReply(f.list->GetStatus(), f.list->GetPage(), reply);
    f.list->DoRefresh();
    f.wnd.pm.Render();
    f.wnd.pm.RunDelayedCleanup();
  }
  state.counters["rows"] = f.list->GetCount();
}
BENCHMARK(BM_FillPageOfTwenty)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ParseAndBuildOnly(benchmark::State& state) {
  Fixture& f = Get();
  if (!f.list) {
    state.SkipWithError("the skin's main.xml has no order list");
    return;
  }
  const std::string reply = Reply();
  for (auto _ : state) {
    f.list->HandOverReply(f.list->GetStatus(), f.list->GetPage(), reply);
    f.list->DoRefresh();
    f.wnd.pm.RunDelayedCleanup();
  }
  state.counters["rows"] = f.list->GetCount();
}
BENCHMARK(BM_ParseAndBuildOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
