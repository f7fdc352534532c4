// OrderUiTest: fixture for the order list, its rows and the detail page.
//
// Each test gets a temporary program directory with logging, the HTTPS
// stand-in platform on the fixture's own loopback address (127.0.9.x) with
// the login credentials pointed at it, the skin read from the source tree,
// and the headless toolkit with its test driver. Open() builds the main
// window's real layout "main.xml" with CDialogBuilderCallbackEx in a test
// window that does what the main window does with WM_ORDERLIST_LOADED.
//
// The list endpoints answer what SetListReply() gave them; an endpoint can
// be held (HoldEndpoint) so that its loader thread waits until Release().
//
// TearDown destroys the window, lets held requests go and waits for every
// loader thread and every other worker before the server stops.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "control/cdialogbuilder_callback_ex.h"
#include "control/cwaimaiorderinfoui.h"
#include "control/cwaimaiorderitemui.h"
#include "control/orderlistui.h"
#include "support/httpsapitest.h"
#include "support/workerwait.h"
#include "uilib/cuitestdriver.h"
#include "uilib/uilib.h"
#include "uilib/uitestsupport.h"

namespace ordertest {

// A list reply: the envelope around "count" (raw JSON) and "rows" (raw JSON array).
inline std::string ListReply(const std::string& countJson, const std::string& rowsJson = "[]") {
  return R"({"errcode":0,"errmsg":"","data":{"count":)" + countJson + R"(,"rows":)" + rowsJson + "}}";
}

// One row object with the keys the list reads; `extra` (raw keys) comes
// first, so it wins over the defaults (a reader takes the first of repeated keys).
inline std::string Row(const std::string& id, const std::string& extra = "") {
  return "{" + (extra.empty() ? std::string() : extra + ",") + R"("id":")" + id + R"(","order_no":"NO-)" + id +
         R"(","order_num":"E)" + id +
         R"(","restaurant_number":")" + id + R"(","customer_name":"顾客)" + id +
         R"(","customer_phone":"1380000)" + id + R"(","address":"文三路)" + id +
         R"(号","price":"30.50","order_date":"2026-12-12 11:30","is_selftake":"0","delivery_time":"12:00",)"
         R"("from_type":"小程序","is_book":"0","delivery_mode":"2"})";
}

class OrderUiTest : public pos::test::HttpsApiTest {
 protected:
  explicit OrderUiTest(std::string ip) : HttpsApiTest(std::move(ip)) {}

  void SetUp() override {
    HttpsApiTest::SetUp();
    if (HasFatalFailure()) return;
    CPaintManagerUI::SetResourceZip(L"");
    CPaintManagerUI::SetResourcePath(CDuiString::FromUtf8(std::string(POS_SOURCE_DIR) + "/skin/"));
    driver = std::make_unique<CUiTestDriver>("headless");
    for (int status = 1; status <= 7; ++status) {
      const std::string endpoint = OrderListUI::EndpointFor(status);
      server().On(endpoint, [this, endpoint](const pos::test::HttpsRequest&) {
        std::unique_lock<std::mutex> lock(mutex_);
        ++arrived_[endpoint];
        arrivedChanged_.notify_all();
        arrivedChanged_.wait(lock, [&] { return held_.count(endpoint) == 0; });
        auto it = replies_.find(endpoint);
        return pos::test::HttpsReply{200, it == replies_.end() ? ListReply("0") : it->second};
      });
    }
  }

  void TearDown() override {
    Release();
    if (wnd && ::IsWindow(wnd->GetHWND())) ::DestroyWindow(wnd->GetHWND());
    if (driver) driver->PumpUntilIdle();
    EXPECT_TRUE(OrderListUI::WaitForLoaders(std::chrono::seconds(30)));
    pos::test::ExpectWorkersEnded();
    wnd.reset();
    driver.reset();
    HttpsApiTest::TearDown();
  }

  // ---- the platform ----
  void SetListReply(int status, const std::string& reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    replies_[OrderListUI::EndpointFor(status)] = reply;
  }
  void HoldEndpoint(int status) {
    std::lock_guard<std::mutex> lock(mutex_);
    held_.insert(OrderListUI::EndpointFor(status));
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_.clear();
    arrivedChanged_.notify_all();
  }
  // Waits until `n` requests reached the endpoint of `status` (held or not).
  bool WaitForArrived(int status, int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrivedChanged_.wait_for(lock, std::chrono::seconds(10),
                                    [&] { return arrived_[OrderListUI::EndpointFor(status)] >= n; });
  }
  // The "page" parameters sent to the endpoint of `status`, in order.
  std::vector<std::string> PagesAsked(int status) {
    std::vector<std::string> pages;
    for (const pos::test::HttpsRequest& r : server().Requests()) {
      if (r.endpoint == OrderListUI::EndpointFor(status)) pages.push_back(r.Param("page"));
    }
    return pages;
  }

  // ---- the window ----
  void Open() {
    wnd = std::make_unique<uitest::TestWnd>("main.xml", &callback);
    wnd->procHook = [this](UINT uMsg, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (uMsg != OrderListUI::WM_ORDERLIST_LOADED) return std::nullopt;
      ++loaded;
      if (OrderListUI* l = List()) l->DoRefresh();
      return 1;
    };
    HWND hwnd = wnd->Create(nullptr, L"订单", UI_WNDSTYLE_FRAME, 0, 0, 0, 1280, 900);
    ASSERT_NE(nullptr, hwnd);
    driver->PumpUntilIdle();
  }

  OrderListUI* List() const {
    CControlUI* c = wnd ? wnd->pm.FindControl(L"orderlist") : nullptr;
    return c ? static_cast<OrderListUI*>(c->GetInterface(L"WaimaiOrderList")) : nullptr;
  }
  CWaimaiOrderInfoUI* Info() const {
    CControlUI* c = wnd ? wnd->pm.FindControl(L"waimaiorder_info_page") : nullptr;
    return c ? static_cast<CWaimaiOrderInfoUI*>(c->GetInterface(L"WaimaiOrderInfo")) : nullptr;
  }
  CControlUI* C(const char* name) const { return wnd->pm.FindControl(CDuiString::FromUtf8(name)); }
  std::string Text(const char* name) const {
    CControlUI* c = C(name);
    return c ? c->GetText().ToUtf8() : "<missing>";
  }
  // Shown by its own flag (pages of the tab layout that are not selected
  // do not matter here).
  bool Shown(const char* name) const {
    CControlUI* c = C(name);
    return c && c->IsOwnVisible();
  }
  bool Enabled(const char* name) const {
    CControlUI* c = C(name);
    return c && c->IsEnabled();
  }

  // Reloads the list in `status` / `page` and runs the loop until the reply
  // has been handled (or the time-out passed).
  bool LoadAndWait(int status, int page) {
    OrderListUI* l = List();
    l->SetStatus(status);
    l->SetPage(page);
    int before = loaded;
    l->Reload();
    return driver->WaitUntil([&] { return loaded > before; }, 15000);
  }

  std::vector<CWaimaiOrderItemUI*> Rows() const {
    std::vector<CWaimaiOrderItemUI*> rows;
    OrderListUI* l = List();
    for (int i = 0; l && i < l->GetCount(); ++i) {
      rows.push_back(static_cast<CWaimaiOrderItemUI*>(l->GetItemAt(i)->GetInterface(L"WaimaiOrderItem")));
    }
    return rows;
  }
  std::vector<std::string> RowIds() const {
    std::vector<std::string> ids;
    for (CWaimaiOrderItemUI* r : Rows()) ids.push_back(r ? r->id : "<not a row>");
    return ids;
  }

  CDialogBuilderCallbackEx callback;
  std::unique_ptr<CUiTestDriver> driver;
  std::unique_ptr<uitest::TestWnd> wnd;
  int loaded = 0;  // WM_ORDERLIST_LOADED messages handled

 private:
  std::mutex mutex_;
  std::condition_variable arrivedChanged_;
  std::map<std::string, std::string> replies_;
  std::map<std::string, int> arrived_;
  std::set<std::string> held_;
};

}  // namespace ordertest
