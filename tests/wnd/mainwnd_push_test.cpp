// The main window with what it drives behind it: the print buttons queue an
// order task that the push client's workers fetch and print on a real TCP
// printer listener; with a real mosquitto, a pushed new order prints while
// the window is hidden in the tray, and a pushed forced log-out replaces
// the window by the login window and ends the push client. Each test has
// its own loopback address, because printers listen on port 9100.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mainwndtest.h"
#include "platform/programversion.h"
#include "support/printerlistener.h"

namespace mainwndtest {
namespace {

// A push message as the platform publishes it.
std::string Event(const std::string& messageId, const std::string& msgType, const std::string& orderId = "",
                  const std::string& orderNo = "") {
  std::string data = "\"msg_type\":\"" + msgType + "\"";
  if (!orderId.empty()) data += ",\"waimai_order_id\":\"" + orderId + "\"";
  if (!orderNo.empty()) data += ",\"waimai_order_no\":\"" + orderNo + "\"";
  return "{\"message_id\":\"" + messageId + "\",\"timestamp\":1765500000,\"data\":{" + data + "}}";
}

class MainWndPrintTest : public MainWndTest {
 protected:
  MainWndPrintTest(const std::string& ip, bool broker) : MainWndTest(ip, broker) {}

  void SetUp() override {
    MainWndTest::SetUp();
    if (HasFatalFailure()) return;
    cashier_ = std::make_unique<pos::test::PrinterListener>(ip_);
    ASSERT_TRUE(cashier_->listening());
    // the cashier printer is a network printer on this test's address
    pos::SetParam(pos::kSettingPrinterLeixing, "wangkou", false);
    pos::SetParam(pos::kSettingPrinterWangkouIp, ip_, false);
    pos::SetParam(pos::kSettingPrinterGuige, "80", false);
    pos::SetParam(pos::kSettingPrinterLianshu, "1", false);
    pos::SetParam(pos::kSettingIsNewWaimaiBiaoqianPrinter, "0", false);
    pos::SetParam(pos::kSettingIsNewWaimaiChufangPrinter, "0", false);
    pos::SetParam(pos::kSettingIsNewWaimaiVoice, "0", false);
    pos::SetParam(pos::kSettingIsNewWaimaiAutoconfirm, "0", true);
  }
  void TearDown() override {
    MainWndTest::TearDown();  // the push client has ended: nothing prints any more
    cashier_.reset();
  }

  // Waits for the `n`th receipt to be complete and returns its bytes.
  std::string Receipt(std::size_t n) {
    if (!cashier_->WaitForClosed(n, std::chrono::seconds(20))) return "<no receipt>";
    return cashier_->Connections()[n - 1];
  }

  std::unique_ptr<pos::test::PrinterListener> cashier_;
};

class MainWndPrintButtonTest : public MainWndPrintTest {
 protected:
  MainWndPrintButtonTest() : MainWndPrintTest("127.0.9.31", false) {}
};

TEST_F(MainWndPrintButtonTest, PrintButtonsPrintTheOrderThroughThePushClientsWorkers) {
  // printing pushed orders is off: the buttons print all the same
  pos::SetParam(pos::kSettingIsNewWaimaiPrinter, "0", true);
  SetListReply(1, ListReply("2", Rows({"8101", "8102"})));
  SetOrder("8102", Detail("8102", "NO-8102", "未处理"));
  ASSERT_NE(nullptr, Open());

  ASSERT_TRUE(driver->Click(RowButton(1, "waimai_order_list_print")));
  std::string receipt = Receipt(1);
  EXPECT_NE(receipt.find("E8102"), std::string::npos) << receipt;
  auto fetched = RequestsTo("/order/getorderrow");
  ASSERT_EQ(1u, fetched.size());
  EXPECT_EQ("8102", fetched[0].Param("id"));
  EXPECT_EQ("NO-8102", fetched[0].Param("order_no"));
  EXPECT_EQ((std::vector<std::string>{"8101", "8102"}), RowIds());  // the row stays

  // and from the detail page
  ASSERT_TRUE(driver->Click(RowButton(1, "waimai_order_list_info")));
  ASSERT_TRUE(driver->WaitUntil([&] { return SwitchPage() == 1; }, 15000)) << "the detail page never opened";
  ASSERT_TRUE(Click("waimai_order_info_page_print"));
  receipt = Receipt(2);
  EXPECT_NE(receipt.find("E8102"), std::string::npos) << receipt;
  EXPECT_EQ(3u, RequestsTo("/order/getorderrow").size());  // detail page, then its print
}

class MainWndPrintNoIdTest : public MainWndPrintTest {
 protected:
  MainWndPrintNoIdTest() : MainWndPrintTest("127.0.9.34", false) {}
};

TEST_F(MainWndPrintNoIdTest, ARowWithoutAnOrderIdPrintsNothing) {
  SetListReply(1, ListReply("1", R"([{"order_no":"NO-X","order_num":"EX"}])"));
  ASSERT_NE(nullptr, Open());
  ASSERT_TRUE(driver->Click(RowButton(0, "waimai_order_list_print")));
  EXPECT_FALSE(cashier_->WaitForConnections(1, std::chrono::milliseconds(500)));
  EXPECT_TRUE(RequestsTo("/order/getorderrow").empty());
  EXPECT_NE(LogText().find("print request without an order id ignored"), std::string::npos);
}

class MainWndPushedOrderTest : public MainWndPrintTest {
 protected:
  MainWndPushedOrderTest() : MainWndPrintTest("127.0.9.32", true) {}
};

TEST_F(MainWndPushedOrderTest, APushedOrderPrintsWhileTheWindowIsHiddenInTheTray) {
  pos::SetParam(pos::kSettingIsNewWaimaiPrinter, "1", false);
  pos::SetParam(pos::kSettingIsCloseMin, "1", true);
  SetOrder("9001", Detail("9001", "NO-9001", "未处理"));
  ASSERT_NE(nullptr, Open());
  ASSERT_TRUE(WaitForSubscription()) << LogText();
  // The push client reads the list of new orders after it subscribed; that
  // request is its own, not a reload of the window's list.
  ASSERT_TRUE(pos::test::WaitFor([&] {
    const std::string log = LogText();
    const std::size_t subscribed = log.find("Subscription success");
    return log.find("list of new orders read", subscribed) != std::string::npos;
  }, std::chrono::seconds(15))) << "waited for the catch-up after subscribing\n" << LogText();
  ASSERT_TRUE(Click("closebtn"));
  ASSERT_FALSE(::IsWindowVisible(mainHwnd));
  std::size_t listRequests = ListRequests();

  ASSERT_TRUE(Publish(Event("m-1", "1", "9001", "NO-9001")));
  std::string receipt = Receipt(1);
  EXPECT_NE(receipt.find("E9001"), std::string::npos) << receipt;
  // a pushed order neither reloads the list nor shows the window
  driver->PumpUntilIdle();
  EXPECT_EQ(listRequests, ListRequests());
  EXPECT_FALSE(::IsWindowVisible(mainHwnd));
}

class MainWndForcedLogoutTest : public MainWndTest {
 protected:
  MainWndForcedLogoutTest() : MainWndTest("127.0.9.33", true) {}
};

TEST_F(MainWndForcedLogoutTest, APushedForcedLogOutReplacesTheWindowAndEndsThePushClient) {
  ASSERT_NE(nullptr, Open());
  ASSERT_TRUE(WaitForSubscription()) << LogText();
  ASSERT_EQ(1, CMqttClient::LiveCount());
  driver->OnNextModal([&](HWND notice) { driver->Click(notice, L"messagebox_dlg_closebtn"); });
  ASSERT_TRUE(Publish(Event("m-0", "0")));
  ASSERT_TRUE(driver->WaitUntil([&] { return !::IsWindow(mainHwnd); }, 15000));
  EXPECT_NE(nullptr, ::FindWindow(L"UILoginFrame", L"墨凡托接单软件登录"));
  EXPECT_EQ("0", pos::GetParam(pos::kSettingIsAutoLogin));
  EXPECT_TRUE(CMqttClient::WaitForAllFinished(std::chrono::seconds(15)));
  EXPECT_EQ(0, CMqttClient::LiveCount());
}

class MainWndAfterLoginTest : public MainWndPrintTest {
 protected:
  MainWndAfterLoginTest() : MainWndPrintTest("127.0.9.35", true) {}
};

TEST_F(MainWndAfterLoginTest, AfterALoginTheMainWindowListsOrdersAndAPushedOrderPrints) {
  pos::platform::SetProgramVersion("1.0.9.0");
  server().Reply("/version/getwindowsversion",
                 R"({"errcode":0,"errmsg":"","data":{"newest_version":"1.0.9.0","url":"https://127.0.9.35:1/x"}})");
  server().Reply("/login/login", R"({"errcode":0,"errmsg":"","data":{"role_type":9,"shop_ids":["101"]}})");
  pos::SetParam(pos::kSettingIsAutoLogin, "0", false);
  pos::SetParam(pos::kSettingIsNewWaimaiPrinter, "1", true);
  SetListReply(1, ListReply("2", Rows({"9301", "9302"})));
  SetOrder("9303", Detail("9303", "NO-9303", "未处理"));

  CLoginWnd* login = CLoginWnd::ShowLoginWindow(CLoginWnd::kLoginModeNormal);
  ASSERT_NE(nullptr, login);
  HWND loginHwnd = login->GetHWND();
  driver->PumpUntilIdle();
  ASSERT_TRUE(driver->TypeText(loginHwnd, L"accountedit", CDuiString::FromUtf8(kAccount)));
  ASSERT_TRUE(driver->TypeText(loginHwnd, L"pwdedit", CDuiString::FromUtf8(kPassword)));
  ASSERT_TRUE(driver->Click(loginHwnd, L"loginBtn"));
  ASSERT_TRUE(driver->WaitUntil([&] { return ::FindWindow(L"UIMainFrame", nullptr) != nullptr; }, 15000));
  mainHwnd = ::FindWindow(L"UIMainFrame", L"墨凡托接单软件");
  ASSERT_NE(nullptr, mainHwnd);
  ASSERT_TRUE(WaitListShown());
  EXPECT_TRUE(driver->WaitUntil([&] { return !::IsWindow(loginHwnd); }, 5000));
  EXPECT_TRUE(::IsZoomed(mainHwnd));
  EXPECT_EQ((std::vector<std::string>{"9301", "9302"}), RowIds());

  ASSERT_TRUE(WaitForSubscription()) << LogText();
  ASSERT_TRUE(Publish(Event("m-9303", "1", "9303", "NO-9303")));
  std::string receipt = Receipt(1);
  EXPECT_NE(receipt.find("E9303"), std::string::npos) << receipt;
}

}  // namespace
}  // namespace mainwndtest
