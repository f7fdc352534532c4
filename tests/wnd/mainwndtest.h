// MainWndTest: fixture for the main window.
//
// Each test gets a temporary program directory (non-ASCII path) with
//   - the program's real skin archive (skin.mvt of the build),
//   - the settings loaded from a fresh database, automatic login on,
//   - deploy.ini pointing the push broker at the fixture's loopback address
//     (a real mosquitto there when the test asks for one, else a port where
//     nothing listens, so the push client keeps retrying quietly),
//   - the HTTPS stand-in platform on the same address, with the login
//     credentials pointed at it: the seven list endpoints answer what
//     SetListReply gave (no orders by default), "/order/getorderrow" answers
//     the order SetOrder gave for the id, the six actions answer success
//     unless RefuseAction says otherwise, "/goodstype/getlist" no categories,
//   - the headless toolkit with its test driver, the toolkit's PostMessage
//     behind the window message seam, recorded message boxes, a recorded
//     tray (SetTrayHost says whether a tray host shows icons) and recorded
//     desktop notifications (Notifications()).
//
// Open() opens the main window exactly as the login window does and waits
// for the first page of new orders. TearDown destroys every window left and
// waits for the loader threads, login workers and push clients, then for
// every other worker (failing the case with the names of those left).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "control/cwaimaiorderinfoui.h"
#include "control/cwaimaiorderitemui.h"
#include "control/orderlistui.h"
#include "network/cmqttclient.h"
#include "platform/notification.h"
#include "platform/tray.h"
#include "support/httpsapitest.h"
#include "support/messageboxrecorder.h"
#include "support/mosquitto.h"
#include "support/workerwait.h"
#include "tool/settings.h"
#include "tool/settingscatalogue.h"
#include "uilib/cuitestdriver.h"
#include "uilib/uilib.h"
#include "wnd/cloginwnd.h"
#include "wnd/cmainwnd.h"
#include "wnd/toolkitseams.h"

namespace mainwndtest {

inline const char* const kInstanceId = "post-cn-7mz2d7ab009";
inline const char* const kAccessKeyId = "LTAI5tPosMainWndKey009";
inline const char* const kAccessKeySecret = "PosMainWndSecret0123456789abcd";
inline const char* const kTopic = "morvanto_windows_pos";
inline const char* const kOk = R"({"errcode":0,"errmsg":"","data":{}})";

inline std::string ListReply(const std::string& countJson, const std::string& rowsJson = "[]") {
  return R"({"errcode":0,"errmsg":"","data":{"count":)" + countJson + R"(,"rows":)" + rowsJson + "}}";
}

// A list row; `extra` (raw keys) comes first, so it wins over the defaults
// (a reader takes the first of repeated keys).
inline std::string Row(const std::string& id, const std::string& extra = "") {
  return "{" + (extra.empty() ? std::string() : extra + ",") + R"("id":")" + id + R"(","order_no":"NO-)" + id +
         R"(","order_num":"E)" + id +
         R"(","restaurant_number":")" + id + R"(","customer_name":"顾客)" + id +
         R"(","customer_phone":"1380000)" + id + R"(","address":"文三路 )" + id +
         R"( 号","price":"30.50","order_date":"2026-12-12 11:30","is_selftake":"0","delivery_time":"12:00",)"
         R"("from_type":"小程序","is_book":"0","delivery_mode":"2"})";
}

inline std::string Rows(const std::vector<std::string>& ids, const std::string& extra = "") {
  std::string rows = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) rows += (i ? "," : "") + Row(ids[i], extra);
  return rows + "]";
}

// The detail of one order as "/order/getorderrow" answers it; `extra` (raw
// keys) comes first, so it wins over the defaults.
inline std::string Detail(const std::string& id, const std::string& orderNo, const std::string& status,
                          const std::string& extra = "") {
  return R"({"errcode":0,"errmsg":"","data":{)" + (extra.empty() ? std::string() : extra + ",") + R"("id":")" + id +
         R"(","order_no":")" + orderNo + R"(","order_num":"E)" + id +
         R"(","restaurant_number":"17","customer_name":"王先生",)"
         R"("phone":"13800000000","address":"文三路 1 号","memo":"少放辣","pay_type":"在线支付",)"
         R"("discount":10,"coupon":0,"delivery":"3","price":"33.50","order_date":"2026-12-12 11:30:00",)"
         R"("order_status":")" + status + R"(","is_selftake":"0","delivery_mode":"2","is_dabao":"0",)"
         R"("shop_name":"测试小馆","from_type":"小程序","delivery_date":"2026-12-12 12:10",)"
         R"("order_item":[{"food_name":"宫保鸡丁","item_price":"30.50","quantity":"1","type_id":"31",)"
         R"("pocket_id":"1"}],"order_field":[],"addservice":[],"is_apply_refund":"0"}})";
}

// A port of `ip` that nothing listens on right now.
inline unsigned short FreePort(const std::string& ip) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  inet_pton(AF_INET, ip.c_str(), &addr.sin_addr);
  addr.sin_port = 0;
  socklen_t len = sizeof(addr);
  unsigned short port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

class MainWndTest : public pos::test::HttpsApiTest {
 protected:
  struct TrayCall {
    std::string what;  // "add" or "remove"
    void* window;
    std::string tip;
  };

  MainWndTest(std::string ip, bool withBroker = false, std::string backend = "headless")
      : HttpsApiTest(ip), ip_(std::move(ip)), withBroker_(withBroker), backend_(std::move(backend)) {}

  static std::string ClientId() { return std::string("PLS_BFEGIOPM_QPIEJKY_XTW@@@") + kAccount; }

  void SetUp() override {
    brokerPort_ = withBroker_ ? FreePort(ip_) : 1;
    // written before the deployment is first read
    pos::test::WriteFile(Path("deploy.ini"), "[mqtt]\nhost = " + ip_ + ":" + std::to_string(brokerPort_) +
                                                 "\ninstance_id = " + kInstanceId + "\naccess_key_id = " +
                                                 kAccessKeyId + "\naccess_key_secret = " + kAccessKeySecret + "\n");
    HttpsApiTest::SetUp();
    if (HasFatalFailure()) return;
    if (withBroker_) {
      broker_ = std::make_unique<pos::test::MosquittoBroker>(home(), ip_, brokerPort_);
      broker_->AddUser("Signature|" + std::string(kAccessKeyId) + "|" + kInstanceId,
                       pos::test::OpensslSignaturePassword(kAccessKeySecret, ClientId()));
      ASSERT_TRUE(broker_->Start());
    }
    std::error_code ec;
    std::filesystem::copy_file(std::string(POS_BINARY_DIR) + "/skin.mvt", Path("skin.mvt"), ec);
    ASSERT_FALSE(ec) << "the build's skin.mvt: " << ec.message();
    pos::LoadSettings();
    pos::SetParam(pos::kSettingIsAutoLogin, "1", true);
    // Nothing is announced, confirmed or printed by itself unless a test
    // asks for it, so the push client leaves the listed orders alone.
    for (const char* key : {pos::kSettingIsNewWaimaiVoice, pos::kSettingIsNewWaimaiAutoconfirm,
                            pos::kSettingIsNewWaimaiPrinter, pos::kSettingIsNewWaimaiBiaoqianPrinter,
                            pos::kSettingIsNewWaimaiChufangPrinter}) {
      pos::SetParam(key, "0", true);
    }
    CPaintManagerUI::SetResourcePath(CDuiString::FromUtf8(home() + "/"));
    CPaintManagerUI::SetResourceZip(L"skin.mvt");

    for (int status = 1; status <= 7; ++status) {
      const std::string endpoint = OrderListUI::EndpointFor(status);
      server().On(endpoint, [this, endpoint](const pos::test::HttpsRequest&) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = lists_.find(endpoint);
        return pos::test::HttpsReply{200, it == lists_.end() ? ListReply("0") : it->second};
      });
    }
    server().On("/order/getorderrow", [this](const pos::test::HttpsRequest& request) {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = details_.find(request.Param("id"));
      if (it == details_.end()) return pos::test::HttpsReply{500, "<html>upstream down</html>", "text/html"};
      return pos::test::HttpsReply{200, it->second};
    });
    for (const char* action : {"/order/orderconfirm", "/order/ordersucceeded", "/order/orderfail",
                               "/order/refundorder", "/order/refuserefundorder", "/order/morvantorefund"}) {
      const std::string endpoint = action;
      server().On(endpoint, [this, endpoint](const pos::test::HttpsRequest&) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = actionReplies_.find(endpoint);
        return pos::test::HttpsReply{200, it == actionReplies_.end() ? kOk : it->second};
      });
    }
    server().Reply("/goodstype/getlist", R"({"errcode":0,"errmsg":"","data":{"goods_types":[]}})");

    pos::platform::SetTrayHandler(
        [this](const pos::platform::TrayIcon& icon) {
          std::lock_guard<std::mutex> lock(mutex_);
          tray_.push_back(TrayCall{"add", icon.window, icon.tip});
          return trayHost_;
        },
        [this](void* window) {
          std::lock_guard<std::mutex> lock(mutex_);
          tray_.push_back(TrayCall{"remove", window, ""});
        });
    pos::platform::SetNotificationHandler([this](const pos::platform::DesktopNotification& n) {
      std::lock_guard<std::mutex> lock(mutex_);
      notifications_.push_back(n);
    });
    boxes_ = std::make_unique<pos::test::MessageBoxRecorder>();
    driver = std::make_unique<CUiTestDriver>(backend_);
    toolkitseams::InstallWindowMessagePoster();
  }

  void TearDown() override {
    for (int i = 0; i < 64; ++i) {
      HWND hwnd = ::FindWindow(nullptr, nullptr);
      if (!hwnd) break;
      ::DestroyWindow(hwnd);
    }
    if (driver) driver->PumpUntilIdle();
    EXPECT_TRUE(OrderListUI::WaitForLoaders(std::chrono::seconds(30)));
    EXPECT_TRUE(CLoginWnd::WaitForLoginWorkers(std::chrono::seconds(30)));
    EXPECT_TRUE(CMqttClient::WaitForAllFinished(std::chrono::seconds(30)));
    pos::test::ExpectWorkersEnded();
    toolkitseams::RestoreDefaultSeams();
    pos::platform::SetTrayHandler(nullptr, nullptr);
    pos::platform::SetNotificationHandler(nullptr);
    driver.reset();
    boxes_.reset();
    publisher_.reset();
    broker_.reset();
    HttpsApiTest::TearDown();
  }

  // ---- the platform ----
  void SetListReply(int status, const std::string& reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    lists_[OrderListUI::EndpointFor(status)] = reply;
  }
  void SetOrder(const std::string& id, const std::string& detailReply) {
    std::lock_guard<std::mutex> lock(mutex_);
    details_[id] = detailReply;
  }
  void SetActionReply(const std::string& endpoint, const std::string& reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    actionReplies_[endpoint] = reply;
  }
  std::vector<pos::test::HttpsRequest> RequestsTo(const std::string& endpoint) {
    std::vector<pos::test::HttpsRequest> out;
    for (const pos::test::HttpsRequest& r : server().Requests()) {
      if (r.endpoint == endpoint) out.push_back(r);
    }
    return out;
  }
  std::size_t ListRequests() {
    std::size_t n = 0;
    for (const pos::test::HttpsRequest& r : server().Requests()) {
      if (r.endpoint.rfind("/order/get", 0) == 0 && r.endpoint != "/order/getorderrow") ++n;
    }
    return n;
  }

  // ---- the tray ----
  void SetTrayHost(bool present) {
    std::lock_guard<std::mutex> lock(mutex_);
    trayHost_ = present;
  }
  std::vector<TrayCall> TrayCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return tray_;
  }

  // ---- desktop notifications ----
  std::vector<pos::platform::DesktopNotification> Notifications() {
    std::lock_guard<std::mutex> lock(mutex_);
    return notifications_;
  }

  // ---- the broker ----
  bool Publish(const std::string& payload) {
    if (!publisher_) publisher_ = std::make_unique<pos::test::MqttPublisher>(*broker_);
    return publisher_->Publish(kTopic, payload);
  }
  bool WaitForSubscription() {
    return pos::test::WaitFor([&] { return LogText().find("Subscription success") != std::string::npos; },
                              std::chrono::seconds(15));
  }

  // ---- the window ----
  // Opens the main window the way the login window does, and waits until
  // the first page of new orders is shown.
  HWND Open() {
    auto* wnd = new CMainWnd();
    HWND hwnd = wnd->Create(nullptr, L"墨凡托接单软件", UI_WNDSTYLE_FRAME, 0, 0, 0, 1024, 768);
    if (!hwnd) return nullptr;
    wnd->SetIcon(CMainWnd::kIconResource);
    wnd->CenterWindow();
    ::ShowWindow(hwnd, SW_SHOWMAXIMIZED);
    main = wnd;
    mainHwnd = hwnd;
    EXPECT_TRUE(WaitListShown()) << "the first page did not arrive";
    return hwnd;
  }

  // Runs the loop until the list is shown again after a load asked for
  // after `requestsBefore` list requests.
  bool WaitListShown(std::size_t requestsBefore = 0) {
    return driver->WaitUntil(
        [&] { return ListRequests() > requestsBefore && Shown("orderlist") && !Shown("main_orderlist_loading"); },
        15000);
  }

  CControlUI* C(const char* name) const { return CUiTestDriver::Find(mainHwnd, CDuiString::FromUtf8(name)); }
  std::string Text(const char* name) const {
    CControlUI* c = C(name);
    return c ? c->GetText().ToUtf8() : "<missing>";
  }
  bool Shown(const char* name) const {
    CControlUI* c = C(name);
    return c && c->IsVisible();
  }
  bool Click(const char* name) { return driver->Click(mainHwnd, CDuiString::FromUtf8(name)); }
  // Clicks and waits for the list to be filled again.
  bool ClickAndWaitList(const char* name) {
    std::size_t before = ListRequests();
    return Click(name) && WaitListShown(before);
  }

  OrderListUI* List() const {
    CControlUI* c = C("orderlist");
    return c ? static_cast<OrderListUI*>(c->GetInterface(L"WaimaiOrderList")) : nullptr;
  }
  CWaimaiOrderInfoUI* Info() const {
    CControlUI* c = C("waimaiorder_info_page");
    return c ? static_cast<CWaimaiOrderInfoUI*>(c->GetInterface(L"WaimaiOrderInfo")) : nullptr;
  }
  std::vector<std::string> RowIds() const {
    std::vector<std::string> ids;
    OrderListUI* l = List();
    for (int i = 0; l && i < l->GetCount(); ++i) {
      auto* row = static_cast<CWaimaiOrderItemUI*>(l->GetItemAt(i)->GetInterface(L"WaimaiOrderItem"));
      ids.push_back(row ? row->id : "<not a row>");
    }
    return ids;
  }
  // A button of the row at `index`.
  CControlUI* RowButton(int index, const char* name) const {
    OrderListUI* l = List();
    if (!l || index >= l->GetCount()) return nullptr;
    auto* row = static_cast<CContainerUI*>(l->GetItemAt(index)->GetInterface(L"Container"));
    return row ? row->FindSubControl(CDuiString::FromUtf8(name)) : nullptr;
  }
  int SwitchPage() const {
    CControlUI* c = C("switch");
    auto* tab = c ? static_cast<CTabLayoutUI*>(c->GetInterface(L"TabLayout")) : nullptr;
    return tab ? tab->GetCurSel() : -1;
  }

  CMainWnd* main = nullptr;  // valid while mainHwnd is a window
  HWND mainHwnd = nullptr;
  std::unique_ptr<CUiTestDriver> driver;
  std::unique_ptr<pos::test::MessageBoxRecorder> boxes_;

  std::string ip_;

 private:
  bool withBroker_;
  std::string backend_;
  unsigned short brokerPort_ = 1;
  std::unique_ptr<pos::test::MosquittoBroker> broker_;
  std::unique_ptr<pos::test::MqttPublisher> publisher_;
  std::mutex mutex_;
  std::map<std::string, std::string> lists_;
  std::map<std::string, std::string> details_;
  std::map<std::string, std::string> actionReplies_;
  std::vector<TrayCall> tray_;
  std::vector<pos::platform::DesktopNotification> notifications_;
  bool trayHost_ = true;
};

}  // namespace mainwndtest
