// PushClientTest: the fixture of the push client's tests. Everything the
// client talks to is real and on this test's own loopback addresses:
//
//   127.0.6.x     mosquitto on port 1883 (password file with the push
//                 client's signature credentials, computed by the openssl
//                 command line), the HTTPS platform stand-in, and the cashier
//                 printer listener on port 9100
//   127.0.6.x+1   the label printer listener on port 9100
//   127.0.6.x+2   the kitchen printer listener on port 9100
//
// The platform answers "/order/getorderrow" with a small order whose
// order_num is the order number asked for (so every printed document
// carries it) and whose state follows the confirmations;
// "/order/orderconfirm" confirms an order once and refuses a second time;
// "/order/getopenlist" lists the orders a test put on it. Each can be made
// to fail. The push client's journal is db/journal.db of the test's program
// directory. Sounds and window
// messages are recorded instead of played and posted. The waits of the
// client are shortened (FastTiming) so that nothing sleeps for long.
//
// TearDown stops a client still running and waits until it has deleted
// itself before the servers go away.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "network/cmqttclient.h"
#include "platform/notification.h"
#include "platform/sound.h"
#include "platform/windowmessage.h"
#include "support/httpsapitest.h"
#include "support/mosquitto.h"
#include "support/printerlistener.h"
#include "tool/settings.h"
#include "tool/settingscatalogue.h"

namespace pos::test {

// The build's music/ in a test's program directory, as beside the program:
// the push client plays those files (a missing one would be replaced by a
// fallback sound).
inline void CopyAlertSounds(const std::string& home) {
  std::error_code ec;
  std::filesystem::copy(std::string(POS_BINARY_DIR) + "/music", home + "/music",
                        std::filesystem::copy_options::recursive, ec);
  EXPECT_FALSE(ec) << "the build's music/: " << ec.message();
}

class PushClientTest : public HttpsApiTest {
 protected:
  // Test deployment values: an instance id, a 24-character access key id
  // and a 30-character secret, as the service issues them.
  static constexpr const char* kInstanceId = "post-cn-7mz2d7ab002";
  static constexpr const char* kAccessKeyId = "LTAI5tPosTestAccessKey01";
  static constexpr const char* kAccessKeySecret = "PosTestSecret0123456789abcdefg";
  static constexpr const char* kTopic = "morvanto_windows_pos";

  // The main window handle given to the client; only compared, never used.
  static pos::platform::WindowHandle MainWindow() {
    static int window;
    return &window;
  }

  struct Sound {
    std::string path;
    std::chrono::steady_clock::time_point at;
  };
  struct PostedMessage {
    pos::platform::WindowHandle window;
    unsigned message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
  };

  explicit PushClientTest(int x)
      : HttpsApiTest(Ip(x)), ip_(Ip(x)), labelIp_(Ip(x + 1)), kitchenIp_(Ip(x + 2)) {}

  static std::string Ip(int x) { return "127.0.6." + std::to_string(x); }

  void SetUp() override {
    HttpsApiTest::SetUp();
    if (HasFatalFailure()) return;

    broker_ = std::make_unique<MosquittoBroker>(home(), ip_);
    broker_->AddUser("Signature|" + std::string(kAccessKeyId) + "|" + kInstanceId,
                     OpensslSignaturePassword(kAccessKeySecret, ClientId()));
    ASSERT_TRUE(broker_->Start());

    server().On("/order/getorderrow", [this](const HttpsRequest& request) {
      if (DetailFails(request.Param("id"))) {
        return HttpsReply{500, "<html><body>503 upstream down</body></html>", "text/html"};
      }
      if (DetailRefused(request.Param("id"))) {
        return HttpsReply{200, R"({"errcode":1,"errmsg":"订单不存在","data":{}})"};
      }
      return HttpsReply{200, OrderJson(request.Param("id"), request.Param("order_no"),
                                       Confirmed(request.Param("id")) ? "已确认" : "未处理")};
    });
    // Confirmations change the order's state, as on the platform: a second
    // confirmation of the same order is refused.
    server().On("/order/orderconfirm", [this](const HttpsRequest& request) {
      const std::string id = request.Param("ids");
      std::lock_guard<std::mutex> lock(recordMutex_);
      if (confirmMode_ == ConfirmMode::kDown) {
        return HttpsReply{500, "<html><body>500 Internal Server Error</body></html>", "text/html"};
      }
      if (std::find(refusedConfirms_.begin(), refusedConfirms_.end(), id) != refusedConfirms_.end() ||
          std::find(confirmed_.begin(), confirmed_.end(), id) != confirmed_.end()) {
        return HttpsReply{200, R"({"errcode":1,"errmsg":"订单当前状态为“已确认”，不能确认","data":{}})"};
      }
      confirmed_.push_back(id);
      if (confirmMode_ == ConfirmMode::kReplyLost) {
        return HttpsReply{504, "<html><body>504 Gateway Time-out</body></html>", "text/html"};
      }
      return HttpsReply{200, R"({"errcode":0,"errmsg":"","data":{}})"};
    });
    // The platform's list of new orders (the catch-up after a login or a
    // reconnection): the orders a test put there, until they are confirmed.
    server().On("/order/getopenlist", [this](const HttpsRequest&) {
      std::lock_guard<std::mutex> lock(recordMutex_);
      std::string rows;
      int count = 0;
      for (const auto& order : openOrders_) {
        if (std::find(confirmed_.begin(), confirmed_.end(), order.first) != confirmed_.end()) continue;
        if (!rows.empty()) rows += ",";
        rows += R"({"id":")" + order.first + R"(","order_no":")" + order.second + R"("})";
        ++count;
      }
      return HttpsReply{200, R"({"errcode":0,"errmsg":"","data":{"count":)" + std::to_string(count) +
                                 R"(,"rows":[)" + rows + "]}}"};
    });

    cashier_ = std::make_unique<PrinterListener>(ip_);
    label_ = std::make_unique<PrinterListener>(labelIp_);
    kitchen_ = std::make_unique<PrinterListener>(kitchenIp_);

    // Every printer is a network printer on this test's addresses; whether
    // pushed orders print is up to each test.
    SetParam(kSettingPrinterLeixing, "wangkou", false);
    SetParam(kSettingPrinterWangkouIp, ip_, false);
    SetParam(kSettingPrinterGuige, "80", false);
    SetParam(kSettingPrinterLianshu, "1", false);
    SetParam(kSettingBiaoqianPrinterLeixing, "wangkou", false);
    SetParam(kSettingBiaoqianPrinterWangkouIp, labelIp_, false);
    SetParam(kSettingBiaoqianPrinterGuige, "40*30mm", false);
    SetParam(kSettingBiaoqianPrinterIsType, "0", false);
    ChufangPrinter kitchen;
    kitchen.date = "1700000000";
    kitchen.name = "热菜";
    kitchen.ip = kitchenIp_;
    kitchen.guige = "80";
    kitchen.fendan = "0";
    kitchen.fenlei = "0";
    AddChufangPrinter(kitchen, false);
    SetSwitches(false, false, false, false, false);

    CopyAlertSounds(home());
    pos::platform::SetSoundHandler([this](const std::string& path) {
      std::lock_guard<std::mutex> lock(recordMutex_);
      sounds_.push_back(Sound{path, std::chrono::steady_clock::now()});
    });
    pos::platform::SetWindowMessagePoster(
        [this](pos::platform::WindowHandle window, unsigned message, std::uintptr_t wParam,
               std::intptr_t lParam) {
          std::lock_guard<std::mutex> lock(recordMutex_);
          messages_.push_back(PostedMessage{window, message, wParam, lParam});
          return true;
        });
  }

  void TearDown() override {
    if (client_) StopClient();
    EXPECT_TRUE(CMqttClient::WaitForAllFinished(std::chrono::seconds(60)))
        << "a push client did not end";
    pos::platform::SetSoundHandler(nullptr);
    pos::platform::SetWindowMessagePoster(nullptr);
    pos::platform::SetNotificationHandler(nullptr);
    // The stores are process-wide: leave them as found for a repeated run.
    for (const ChufangPrinter& p : GetChufangPrinters()) DeleteChufangPrinter(p.date);
    publisher_.reset();
    broker_.reset();
    cashier_.reset();
    label_.reset();
    kitchen_.reset();
    HttpsApiTest::TearDown();
  }

  // ---- the client ----
  static std::string ClientId() {
    return std::string("PLS_BFEGIOPM_QPIEJKY_XTW@@@") + HttpsApiTest::kAccount;
  }

  static CMqttClient::Timing FastTiming() {
    CMqttClient::Timing t;
    t.reconnect_delay = std::chrono::milliseconds(200);
    t.sound_spacing = std::chrono::milliseconds(10);
    t.retry_first = std::chrono::milliseconds(50);
    t.retry_max = std::chrono::milliseconds(400);
    t.printer_alert = std::chrono::seconds(2);
    t.others_wait = std::chrono::seconds(10);
    t.reminder = std::chrono::milliseconds(300);
    // Longer than a first connection takes under ThreadSanitizer on a busy
    // machine, so only a link that really went down is alerted.
    t.push_lost_alert = std::chrono::seconds(3);
    return t;
  }

  pos::MqttDeployment Deployment() const {
    pos::MqttDeployment d;
    d.host = broker_->Host();
    d.instance_id = kInstanceId;
    d.access_key_id = kAccessKeyId;
    d.access_key_secret = kAccessKeySecret;
    return d;
  }

  // Creates and starts a client; with `waitSubscribed` returns once the
  // subscription is granted (publishing earlier could reach no one).
  CMqttClient* StartClient(CMqttClient::Timing timing = FastTiming(), bool waitSubscribed = true) {
    return StartClient(new CMqttClient(MainWindow(), Deployment(), timing), waitSubscribed);
  }
  CMqttClient* StartClient(CMqttClient* client, bool waitSubscribed = true) {
    client_ = client;
    client_->Start();
    if (waitSubscribed) {
      EXPECT_TRUE(WaitFor([&] { return LogCount("Subscription success") >= 1; },
                          std::chrono::seconds(10)))
          << LogText();
    }
    return client_;
  }

  // Stops the client and waits until it has deleted itself; returns how
  // long Stop took on this (the "UI") thread.
  std::chrono::milliseconds StopClient() {
    const auto begin = std::chrono::steady_clock::now();
    client_->Stop();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - begin);
    client_ = nullptr;
    EXPECT_TRUE(CMqttClient::WaitForAllFinished(std::chrono::seconds(60)));
    return took;
  }

  // ---- settings ----
  void SetSwitches(bool voice, bool autoConfirm, bool shouyin, bool biaoqian, bool chufang) {
    SetParam(kSettingIsNewWaimaiVoice, voice ? "1" : "0", false);
    SetParam(kSettingIsNewWaimaiAutoconfirm, autoConfirm ? "1" : "0", false);
    SetParam(kSettingIsNewWaimaiPrinter, shouyin ? "1" : "0", false);
    SetParam(kSettingIsNewWaimaiBiaoqianPrinter, biaoqian ? "1" : "0", false);
    SetParam(kSettingIsNewWaimaiChufangPrinter, chufang ? "1" : "0", false);
    // Repeated reminders only where a test asks for them.
    SetParam(kSettingIsNewWaimaiVoiceRepeat, "0", false);
  }

  // ---- publishing ----
  bool Publish(const std::string& payload) {
    if (!publisher_) publisher_ = std::make_unique<MqttPublisher>(*broker_);
    return publisher_->Publish(kTopic, payload);
  }
  static std::string Event(const std::string& messageId, const std::string& msgType,
                           const std::string& orderId = "", const std::string& orderNo = "") {
    std::string data = "\"msg_type\":\"" + msgType + "\"";
    if (!orderId.empty()) data += ",\"waimai_order_id\":\"" + orderId + "\"";
    if (!orderNo.empty()) data += ",\"waimai_order_no\":\"" + orderNo + "\"";
    return "{\"message_id\":\"" + messageId + "\",\"timestamp\":1765500000,\"data\":{" + data +
           "}}";
  }
  static std::string NewOrder(const std::string& messageId, const std::string& orderId,
                              const std::string& orderNo) {
    return Event(messageId, "1", orderId, orderNo);
  }
  // Publishes new orders "<base+i>" / "NO-<base+i>", i = 1..count; returns
  // their numbers.
  std::vector<std::string> PublishOrders(int base, int count) {
    std::vector<std::string> numbers;
    for (int i = 1; i <= count; ++i) {
      const std::string id = std::to_string(base + i);
      EXPECT_TRUE(Publish(NewOrder("m-" + id, id, "NO-" + id)));
      numbers.push_back("NO-" + id);
    }
    return numbers;
  }

  // ---- the platform ----
  void SetDetailFailing(bool failing) { allDetailsFail_ = failing; }
  void SetDetailFailingFor(const std::string& orderId) {
    std::lock_guard<std::mutex> lock(recordMutex_);
    failingOrderIds_.push_back(orderId);
  }
  bool DetailFails(const std::string& orderId) {
    if (allDetailsFail_) return true;
    std::lock_guard<std::mutex> lock(recordMutex_);
    return std::find(failingOrderIds_.begin(), failingOrderIds_.end(), orderId) !=
           failingOrderIds_.end();
  }
  // ---- confirmations at the platform ----
  enum class ConfirmMode {
    kUp,         // confirmed and answered
    kDown,       // 500 error pages, nothing confirmed
    kReplyLost,  // confirmed, but the answer is a 504 page
  };
  void SetConfirmMode(ConfirmMode mode) {
    std::lock_guard<std::mutex> lock(recordMutex_);
    confirmMode_ = mode;
  }
  void RefuseConfirmOf(const std::string& orderId) {
    std::lock_guard<std::mutex> lock(recordMutex_);
    refusedConfirms_.push_back(orderId);
  }
  bool Confirmed(const std::string& orderId) {
    std::lock_guard<std::mutex> lock(recordMutex_);
    return std::find(confirmed_.begin(), confirmed_.end(), orderId) != confirmed_.end();
  }
  // Orders the platform confirmed, in order (each at most once).
  std::vector<std::string> ConfirmedIds() {
    std::lock_guard<std::mutex> lock(recordMutex_);
    return confirmed_;
  }
  void SetDetailRefusedFor(const std::string& orderId) {
    std::lock_guard<std::mutex> lock(recordMutex_);
    refusedDetails_.push_back(orderId);
  }
  bool DetailRefused(const std::string& orderId) {
    std::lock_guard<std::mutex> lock(recordMutex_);
    return std::find(refusedDetails_.begin(), refusedDetails_.end(), orderId) != refusedDetails_.end();
  }
  // The operator confirms an order in the main window.
  void ConfirmAtThePlatform(const std::string& orderId) {
    std::lock_guard<std::mutex> lock(recordMutex_);
    confirmed_.push_back(orderId);
  }
  // Puts an order on the platform's list of new orders (it leaves the list
  // once confirmed).
  void AddOpenOrder(const std::string& orderId, const std::string& orderNo) {
    std::lock_guard<std::mutex> lock(recordMutex_);
    openOrders_.emplace_back(orderId, orderNo);
  }

  static std::string OrderJson(const std::string& id, const std::string& orderNo,
                               const std::string& status = "未处理") {
    return R"({"errcode":0,"errmsg":"","data":{"id":")" + id +
           R"(","shop_id":"101","restaurant_number":"17","customer_name":"王先生",)"
           R"("phone":"13800000000","address":"文三路 1 号","memo":"","pay_type":"在线支付",)"
           R"("promotion":"","discount":10,"coupon":0,"delivery":"3","price":"33.50",)"
           R"("order_date":"2026-12-12 11:30:00","is_selftake":"0","is_dabao":"0","order_status":")" +
           status + R"(",)"
           R"("order_num":")" + orderNo + R"(","order_no":")" + orderNo +
           R"(","shop_name":"测试小馆","show_whole_phone":"1","is_book":"0",)"
           R"("order_item":[{"food_name":"宫保鸡丁","item_price":"30.50","quantity":"1",)"
           R"("type_id":"31","pocket_id":"1"}],"order_field":[],"addservice":[],)"
           R"("is_apply_refund":"0"}})";
  }
  // Requests to the platform other than the push client's reading of the
  // list of new orders after it starts or connects.
  std::vector<HttpsRequest> RequestsBesideTheCatchUp() {
    std::vector<HttpsRequest> requests;
    for (const HttpsRequest& r : server().Requests()) {
      if (r.endpoint != "/order/getopenlist") requests.push_back(r);
    }
    return requests;
  }

  // Order ids asked for at an endpoint, in request order.
  std::vector<std::string> RequestedIds(const std::string& endpoint, const std::string& param) {
    std::vector<std::string> ids;
    for (const HttpsRequest& r : server().Requests()) {
      if (r.endpoint == endpoint) ids.push_back(r.Param(param));
    }
    return ids;
  }

  // ---- what happened ----
  std::vector<Sound> Sounds() {
    std::lock_guard<std::mutex> lock(recordMutex_);
    return sounds_;
  }
  std::vector<std::string> SoundFiles() {
    std::vector<std::string> files;
    for (const Sound& s : Sounds()) files.push_back(s.path.substr(s.path.rfind('/') + 1));
    return files;
  }
  bool WaitForSounds(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return WaitFor([&] { return Sounds().size() >= count; }, limit);
  }
  std::vector<PostedMessage> Messages() {
    std::lock_guard<std::mutex> lock(recordMutex_);
    return messages_;
  }
  // The messages about events (order events 10010, the forced log-out
  // 10009), without the status and notice updates (10011, 10012).
  std::vector<PostedMessage> EventMessages() {
    std::vector<PostedMessage> events;
    for (const PostedMessage& m : Messages()) {
      if (m.message == 10009u || m.message == 10010u) events.push_back(m);
    }
    return events;
  }

  std::size_t LogCount(const std::string& text) {
    const std::string log = LogText();
    std::size_t n = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
      ++n;
    }
    return n;
  }

  // Waits until `printer` has accepted and read to its end every connection
  // made to it so far. Connections wait in the listener's accept queue in
  // order, so once an empty probe connection made now has been accepted
  // and closed, every earlier one has been accepted too.
  static void Settle(const PrinterListener& printer) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(9100);
    inet_pton(AF_INET, printer.address().c_str(), &sa.sin_addr);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    close(fd);
    EXPECT_TRUE(WaitFor([&] {
      const std::vector<std::string> connections = printer.Connections();
      return !connections.empty() && connections.back().empty() &&
             printer.ClosedCount() == connections.size();
    }, std::chrono::seconds(10)));
  }

  // Waits until `printer` has received bytes on `count` connections (print
  // jobs; Settle's probes carry none).
  static bool WaitForJobs(const PrinterListener& printer, std::size_t count,
                          std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return WaitFor([&] {
      std::size_t jobs = 0;
      for (const std::string& bytes : printer.Connections()) jobs += bytes.empty() ? 0 : 1;
      return jobs >= count;
    }, limit);
  }

  // For each print job `printer` received (connections that carried
  // bytes), the first of `numbers` its bytes carry ("" when none): which
  // order each job was for.
  static std::vector<std::string> JobsOf(const PrinterListener& printer,
                                         const std::vector<std::string>& numbers) {
    Settle(printer);
    std::vector<std::string> jobs;
    for (const std::string& bytes : printer.Connections()) {
      if (bytes.empty()) continue;
      std::string which;
      for (const std::string& n : numbers) {
        if (bytes.find(n) != std::string::npos) {
          which = n;
          break;
        }
      }
      jobs.push_back(which);
    }
    return jobs;
  }

  std::string ip_, labelIp_, kitchenIp_;
  std::unique_ptr<MosquittoBroker> broker_;
  std::unique_ptr<MqttPublisher> publisher_;
  std::unique_ptr<PrinterListener> cashier_, label_, kitchen_;
  CMqttClient* client_ = nullptr;  // running, not yet stopped

 private:
  std::mutex recordMutex_;
  std::vector<Sound> sounds_;
  std::vector<PostedMessage> messages_;
  std::vector<std::string> failingOrderIds_;
  std::vector<std::string> refusedDetails_;
  std::vector<std::string> refusedConfirms_;
  std::vector<std::string> confirmed_;
  std::vector<std::pair<std::string, std::string>> openOrders_;
  ConfirmMode confirmMode_ = ConfirmMode::kUp;
  std::atomic<bool> allDetailsFail_{false};
};

}  // namespace pos::test
