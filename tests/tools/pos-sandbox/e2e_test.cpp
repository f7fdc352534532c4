// End to end: the whole demo stack in one test process, headless. The
// stand-in platform (sandbox_platform) with its HTTPS API, a real mosquitto
// carrying its push messages, three TCP printer listeners (receipt, kitchen,
// label) and the program's own windows in the headless toolkit backend.
//
// The program logs in through its login window; a pushed order is confirmed
// at the platform and its receipt, kitchen ticket and labels reach the three
// printers and decode to the order's dishes; a refund request prints the
// refund receipt; a chaos round (error pages and dropped connections for a
// while) ends with every order printed exactly once; a pushed forced
// log-out brings the login window back.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "control/orderlistui.h"
#include "network/cmqttclient.h"
#include "platform/programversion.h"
#include "platform/tray.h"
#include "printerdecoder.h"
#include "programpreset.h"
#include "sandboxfixture.h"
#include "support/messageboxrecorder.h"
#include "support/mosquitto.h"
#include "support/printerlistener.h"
#include "tool/settings.h"
#include "tool/settingscatalogue.h"
#include "uilib/cuitestdriver.h"
#include "uilib/uilib.h"
#include "wnd/cloginwnd.h"
#include "wnd/toolkitseams.h"

namespace {

using pos::test::ReadFile;

const char* const kIp = "127.0.13.10";  // API and broker
const char* const kReceiptIp = "127.0.13.11";
const char* const kKitchenIp = "127.0.13.12";
const char* const kLabelIp = "127.0.13.13";
const char* const kGroup = "PLS_BFEGIOPM_QPIEJKY_XTW";
const char* const kInstance = "mqtt-e2e-test";
const char* const kKeyId = "LTAI5tEndToEndTestKey013";
const char* const kSecret = "EndToEndTestSecretForTests0013";
const char* const kSandboxPassword = "沙盒-e2e";
const int kWait = 30000;  // ms; generous for a loaded machine

// The text of every document a printer received, connection by connection.
std::vector<std::string> Printed(const pos::test::PrinterListener& printer) {
  std::vector<std::string> out;
  for (const std::string& bytes : printer.Connections())
    out.push_back(vprinter::Decode(bytes).ToString());
  return out;
}

std::string Joined(const std::vector<std::string>& texts) {
  std::string all;
  for (const std::string& t : texts) all += t + "\n";
  return all;
}

std::size_t Count(const std::vector<std::string>& texts, const std::string& needle) {
  std::size_t n = 0;
  for (const std::string& t : texts) n += t.find(needle) != std::string::npos ? 1 : 0;
  return n;
}

class EndToEndTest : public SandboxFixture {
 protected:
  void SetUp() override {
    SandboxFixture::SetUp();
    // read by the program when it first needs the broker
    pos::test::WriteFile(Path("deploy.ini"), std::string("[mqtt]\nhost = ") + kIp +
                                                 "\ninstance_id = " + kInstance +
                                                 "\naccess_key_id = " + kKeyId +
                                                 "\naccess_key_secret = " + kSecret + "\n");
    broker_ = std::make_unique<pos::test::MosquittoBroker>(home(), kIp);
    broker_->AddUser("pos-sandbox", kSandboxPassword);
    broker_->AddUser(std::string("Signature|") + kKeyId + "|" + kInstance,
                     pos::test::OpensslSignaturePassword(kSecret, std::string(kGroup) + "@@@demo"));
    ASSERT_TRUE(broker_->Start());

    receipt_ = std::make_unique<pos::test::PrinterListener>(kReceiptIp);
    kitchen_ = std::make_unique<pos::test::PrinterListener>(kKitchenIp);
    label_ = std::make_unique<pos::test::PrinterListener>(kLabelIp);
    ASSERT_TRUE(receipt_->listening() && kitchen_->listening() && label_->listening());

    sandbox::SandboxOptions o = QuietOptions(kIp);
    o.broker.address = kIp;
    o.broker.user = "pos-sandbox";
    o.broker.password = kSandboxPassword;
    o.courier_delay = 0;  // orders stay where the program puts them
    ASSERT_TRUE(StartSandbox(o));
    pos::platform::SetProgramVersion(o.newest_version);
    SignIn("demo", "demo123");

    // The settings the demo stack gives the program: every order prints on
    // the three printers; and, for the test, confirmed automatically, quiet.
    sandbox::PresetOptions preset;
    preset.program_dir = home();
    preset.receipt_ip = kReceiptIp;
    preset.kitchen_ip = kKitchenIp;
    preset.label_ip = kLabelIp;
    std::string error;
    ASSERT_TRUE(sandbox::PresetProgram(preset, &error)) << error;
    pos::LoadSettings();
    pos::SetParam(pos::kSettingIsNewWaimaiAutoconfirm, "1", false);
    pos::SetParam(pos::kSettingIsNewWaimaiVoice, "0", false);
    pos::SetParam(pos::kSettingIsAutoLogin, "0", true);

    std::error_code ec;
    std::filesystem::copy_file(std::string(POS_BINARY_DIR) + "/skin.mvt", Path("skin.mvt"), ec);
    ASSERT_FALSE(ec) << "the build's skin.mvt: " << ec.message();
    CPaintManagerUI::SetResourcePath(CDuiString::FromUtf8(home() + "/"));
    CPaintManagerUI::SetResourceZip(L"skin.mvt");
    pos::platform::SetTrayHandler([](const pos::platform::TrayIcon&) { return true; },
                                  [](void*) {});
    boxes_ = std::make_unique<pos::test::MessageBoxRecorder>();
    driver_ = std::make_unique<CUiTestDriver>("headless");
    toolkitseams::InstallWindowMessagePoster();
  }

  void TearDown() override {
    for (int i = 0; i < 64; ++i) {
      HWND hwnd = ::FindWindow(nullptr, nullptr);
      if (!hwnd) break;
      ::DestroyWindow(hwnd);
    }
    if (driver_) driver_->PumpUntilIdle();
    EXPECT_TRUE(OrderListUI::WaitForLoaders(std::chrono::seconds(30)));
    EXPECT_TRUE(CLoginWnd::WaitForLoginWorkers(std::chrono::seconds(30)));
    EXPECT_TRUE(CMqttClient::WaitForAllFinished(std::chrono::seconds(30)));
    toolkitseams::RestoreDefaultSeams();
    pos::platform::SetTrayHandler(nullptr, nullptr);
    driver_.reset();
    boxes_.reset();
    SandboxFixture::TearDown();
    broker_.reset();
    receipt_.reset();
    kitchen_.reset();
    label_.reset();
  }

  std::string LogText() const { return ReadFile(Path("log/pos.log")); }

  // Runs the window loop until `condition` holds.
  bool Until(const std::function<bool()>& condition) {
    return driver_->WaitUntil(condition, kWait);
  }

  bool Confirmed(const std::string& id) {
    sandbox::Order order;
    return platform().store().Find(id, &order) && order.state == sandbox::OrderState::kConfirmed;
  }

  // The order's dishes: the lines that are not parts of a set menu.
  std::vector<std::string> Dishes(const std::string& id) {
    sandbox::Order order;
    EXPECT_TRUE(platform().store().Find(id, &order)) << id;
    std::vector<std::string> names;
    for (const sandbox::OrderLine& line : order.items)
      if (line.foodpackage_id == "0") names.push_back(line.food_name);
    return names;
  }

  std::unique_ptr<pos::test::MosquittoBroker> broker_;
  std::unique_ptr<pos::test::PrinterListener> receipt_, kitchen_, label_;
  std::unique_ptr<pos::test::MessageBoxRecorder> boxes_;
  std::unique_ptr<CUiTestDriver> driver_;
};

TEST_F(EndToEndTest, LoginOrdersRefundChaosAndForcedLogOut) {
  // ---- log in through the login window ----
  CLoginWnd* login = CLoginWnd::ShowLoginWindow(CLoginWnd::kLoginModeNormal);
  ASSERT_NE(nullptr, login);
  HWND loginHwnd = login->GetHWND();
  driver_->PumpUntilIdle();
  // the window comes filled with the remembered demo account
  CControlUI* account = CUiTestDriver::Find(loginHwnd, L"accountedit");
  ASSERT_NE(nullptr, account);
  EXPECT_EQ("demo", account->GetText().ToUtf8());
  ASSERT_TRUE(driver_->Click(loginHwnd, L"loginBtn"));
  ASSERT_TRUE(Until([] { return ::FindWindow(L"UIMainFrame", nullptr) != nullptr; })) << LogText();
  HWND mainHwnd = ::FindWindow(L"UIMainFrame", nullptr);
  ASSERT_TRUE(Until([&] { return LogText().find("Subscription success") != std::string::npos; }))
      << LogText();

  // ---- a pushed order: confirmed at the platform, printed three ways ----
  const sandbox::EventResult first = platform().NewOrder();
  ASSERT_TRUE(first.ok) << first.message;
  ASSERT_TRUE(Until([&] { return Confirmed(first.order_id); })) << LogText();
  ASSERT_TRUE(Until([&] {
    return receipt_->ClosedCount() >= 1 && kitchen_->ClosedCount() >= 1 &&
           label_->ClosedCount() >= 1;
  })) << LogText();
  const std::string receipt = Joined(Printed(*receipt_));
  const std::string kitchen = Joined(Printed(*kitchen_));
  // labels may come one connection per dish: wait until every dish has one
  const std::vector<std::string> dishes = Dishes(first.order_id);
  ASSERT_FALSE(dishes.empty());
  Until([&] {
    const std::string labels = Joined(Printed(*label_));
    for (const std::string& d : dishes)
      if (labels.find(d) == std::string::npos) return false;
    return true;
  });
  const std::string labels = Joined(Printed(*label_));
  for (const std::string& dish : dishes) {
    EXPECT_NE(receipt.find(dish), std::string::npos) << dish << "\n" << receipt;
    EXPECT_NE(kitchen.find(dish), std::string::npos) << dish << "\n" << kitchen;
    EXPECT_NE(labels.find(dish), std::string::npos) << dish << "\n" << labels;
  }
  sandbox::Order firstOrder;
  ASSERT_TRUE(platform().store().Find(first.order_id, &firstOrder));
  EXPECT_NE(receipt.find(firstOrder.order_num), std::string::npos) << receipt;

  // ---- a refund request prints the refund receipt ----
  const std::size_t receiptsBefore = receipt_->ConnectionCount();
  const sandbox::EventResult refund = platform().RequestRefund(first.order_id);
  ASSERT_TRUE(refund.ok) << refund.message;
  ASSERT_TRUE(Until([&] { return receipt_->ClosedCount() > receiptsBefore; })) << LogText();
  const std::string refundReceipt = Printed(*receipt_)[receiptsBefore];
  EXPECT_NE(refundReceipt.find("申请退款"), std::string::npos) << refundReceipt;
  EXPECT_NE(refundReceipt.find(firstOrder.order_num), std::string::npos) << refundReceipt;

  // ---- one chaos round: error pages and dropped connections, then calm ----
  sandbox::ChaosMix mix;
  mix.slow_percent = 0;
  mix.error_percent = 50;
  mix.drop_percent = 30;
  platform().chaos().SetMix(mix);
  platform().SetChaos(true);
  std::vector<std::string> nums;
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    const sandbox::EventResult r = platform().NewOrder();
    ASSERT_TRUE(r.ok) << r.message;
    ids.push_back(r.order_id);
  }
  // the faults last while the program's workers retry (an automatic
  // confirmation that met a fault is left to the shop: only printing is
  // checked for these orders)
  const auto calm = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  Until([&] { return std::chrono::steady_clock::now() >= calm; });
  platform().SetChaos(false);
  for (const std::string& id : ids) {
    sandbox::Order o;
    ASSERT_TRUE(platform().store().Find(id, &o));
    nums.push_back(o.order_num);
  }
  // a last order after the faults: once it is printed, the others had
  // their chance to print twice
  const sandbox::EventResult last = platform().NewOrder();
  ASSERT_TRUE(last.ok);
  sandbox::Order lastOrder;
  ASSERT_TRUE(platform().store().Find(last.order_id, &lastOrder));
  nums.push_back(lastOrder.order_num);
  EXPECT_TRUE(Until([&] { return Confirmed(last.order_id); })) << LogText();
  ASSERT_TRUE(Until([&] {
    const std::vector<std::string> r = Printed(*receipt_);
    for (const std::string& n : nums)
      if (Count(r, n) == 0) return false;
    return receipt_->ClosedCount() == receipt_->ConnectionCount();
  })) << Joined(Printed(*receipt_)) << LogText();
  const std::vector<std::string> receipts = Printed(*receipt_);
  for (const std::string& n : nums) EXPECT_EQ(1u, Count(receipts, n)) << n;
  EXPECT_EQ(2u, Count(receipts, firstOrder.order_num)) << "the order and its refund receipt";

  // ---- a forced log-out brings the login window back ----
  driver_->OnNextModal([&](HWND notice) { driver_->Click(notice, L"messagebox_dlg_closebtn"); });
  ASSERT_TRUE(platform().ForceLogout().ok);
  ASSERT_TRUE(Until([&] { return !::IsWindow(mainHwnd); })) << LogText();
  EXPECT_NE(nullptr, ::FindWindow(L"UILoginFrame", L"墨凡托接单软件登录"));
  EXPECT_TRUE(CMqttClient::WaitForAllFinished(std::chrono::seconds(15)));
}

}  // namespace
