// Order actions off the UI thread: a slow platform (an action answered
// after 5 s) leaves the main window painting, switching pages and reloading
// the list while the pressed button says 处理中…; an action the platform did
// not answer is judged by the order as it is read afterwards (gone through:
// the row goes; still offered: 重试 in the notice strip, which sends it
// again); a result that arrives after the window is gone is dropped.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "mainwndtest.h"
#include "support/confirmrecorder.h"
#include "tool/workers.h"

namespace mainwndtest {
namespace {

class MainWndActionsTest : public MainWndTest {
 protected:
  MainWndActionsTest() : MainWndTest("127.0.9.70") {}

  void SetUp() override {
    MainWndTest::SetUp();
    if (HasFatalFailure()) return;
    // The confirmation answers after 5 s unless the test lets it go sooner.
    server().On("/order/orderconfirm", [this](const pos::test::HttpsRequest&) {
      std::unique_lock<std::mutex> lock(mutex_);
      ++confirmsArrived_;
      changed_.notify_all();
      changed_.wait_for(lock, std::chrono::seconds(5), [&] { return released_; });
      return pos::test::HttpsReply{200, confirmReply_};
    });
  }

  void TearDown() override {
    Release();
    MainWndTest::TearDown();
  }

  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  void SetConfirmReply(const std::string& reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    confirmReply_ = reply;
  }
  int ConfirmsArrived() {
    std::lock_guard<std::mutex> lock(mutex_);
    return confirmsArrived_;
  }

  bool ActionsRunning() const {
    for (const std::string& name : pos::RunningWorkers()) {
      if (name == "order-action" || name == "order-detail" || name == "orderlist-load") return true;
    }
    return false;
  }
  // Runs the loop until the actions, and the list loads they started, have
  // ended and their results are shown (the rows may be rebuilt until then).
  bool WaitForRequests() {
    const bool ended = driver->WaitUntil([&] { return !ActionsRunning(); }, 15000);
    if (!ended) ADD_FAILURE() << "an order action, detail fetch or list load was still running after 15 s";
    driver->PumpUntilIdle();
    return ended;
  }

  pos::test::ConfirmRecorder confirms{true};

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
  int confirmsArrived_ = 0;
  std::string confirmReply_ = kOk;
};

TEST_F(MainWndActionsTest, ASlowPlatformLeavesTheWindowLiveWhileTheButtonSaysItIsWorking) {
  SetListReply(1, ListReply("2", Rows({"81", "82"})));
  ASSERT_NE(nullptr, Open());
  CControlUI* button = RowButton(0, "waimai_order_list_confirme");
  ASSERT_TRUE(driver->Click(button));
  ASSERT_TRUE(driver->WaitUntil([&] { return ConfirmsArrived() == 1; }, 10000))
      << "the confirmation never reached the platform";

  // the request runs; the button says so and takes no second click
  button = RowButton(0, "waimai_order_list_confirme");
  EXPECT_EQ("处理中…", button->GetText().ToUtf8());
  EXPECT_FALSE(button->IsEnabled());
  // the window paints, reloads the list and switches pages meanwhile
  EXPECT_TRUE(driver->RenderToPng(mainHwnd, std::string(POS_BINARY_DIR) + "/mainwnd_action_running.png"));
  const std::size_t listsBefore = ListRequests();
  ASSERT_TRUE(ClickAndWaitList("waimai_order_list_refresh")) << "the list did not load during the action";
  EXPECT_GT(ListRequests(), listsBefore);
  // the rebuilt row still shows its running action
  EXPECT_EQ("处理中…", RowButton(0, "waimai_order_list_confirme")->GetText().ToUtf8());
  EXPECT_FALSE(RowButton(0, "waimai_order_list_confirme")->IsEnabled());
  ASSERT_TRUE(Click("main_setting"));
  EXPECT_EQ(2, SwitchPage());
  EXPECT_TRUE(ActionsRunning()) << "the platform answered before the window was tried";
  EXPECT_EQ(1, ConfirmsArrived());

  // the answer comes after 5 s: the row goes
  ASSERT_TRUE(Click("main_waimai"));
  ASSERT_TRUE(WaitForRequests()) << "the slow confirmation never ended";
  EXPECT_EQ((std::vector<std::string>{"82"}), RowIds());
  EXPECT_FALSE(Shown("main_action_notice"));
}

TEST_F(MainWndActionsTest, AnUnansweredActionIsJudgedByTheOrderAsItIsNow) {
  Release();
  SetConfirmReply("<html>504 Gateway Time-out</html>");
  SetListReply(1, ListReply("2", Rows({"83", "84"})));
  pos::SetParam(pos::kLastLoginUsername, "demo", true);
  ASSERT_NE(nullptr, Open());

  // 83 went through all the same: the platform shows it confirmed
  SetOrder("83", Detail("83", "NO-83", "已确认"));
  ASSERT_TRUE(driver->Click(RowButton(0, "waimai_order_list_confirme")));
  ASSERT_TRUE(WaitForRequests());
  EXPECT_EQ((std::vector<std::string>{"84"}), RowIds());
  EXPECT_TRUE(Shown("main_action_notice"));
  EXPECT_FALSE(Shown("main_action_notice_retry"));
  EXPECT_NE(Text("main_action_notice_text").find("订单已刷新"), std::string::npos) << Text("main_action_notice_text");

  // 84 did not: it is still new, so 重试 is offered, and sends it again
  SetListReply(1, ListReply("1", Rows({"84"})));
  SetOrder("84", Detail("84", "NO-84", "未处理"));
  ASSERT_TRUE(driver->Click(RowButton(0, "waimai_order_list_confirme")));
  ASSERT_TRUE(WaitForRequests());
  ASSERT_TRUE(driver->WaitUntil([&] { return Shown("orderlist"); }, 15000)) << "the list was not shown again";
  EXPECT_EQ((std::vector<std::string>{"84"}), RowIds());
  EXPECT_EQ("确认订单（订单 NO-84）：网络请求出错，请重试", Text("main_action_notice_text"));
  ASSERT_TRUE(Shown("main_action_notice_retry"));
  // the picture of the heading and the notice (docs/main-window-notice.png)
  EXPECT_TRUE(driver->RenderToPng(mainHwnd, std::string(POS_BINARY_DIR) + "/mainwnd_action_notice.png"));
  SetConfirmReply(kOk);
  ASSERT_TRUE(Click("main_action_notice_retry"));
  ASSERT_TRUE(WaitForRequests());
  EXPECT_EQ(3, ConfirmsArrived());
  EXPECT_TRUE(RowIds().empty());
  EXPECT_FALSE(Shown("main_action_notice"));
}

TEST_F(MainWndActionsTest, AResultThatArrivesAfterTheWindowIsGoneIsDropped) {
  SetListReply(1, ListReply("1", Rows({"85"})));
  ASSERT_NE(nullptr, Open());
  ASSERT_TRUE(driver->Click(RowButton(0, "waimai_order_list_confirme")));
  ASSERT_TRUE(driver->WaitUntil([&] { return ConfirmsArrived() == 1; }, 10000))
      << "the confirmation never reached the platform";
  ::DestroyWindow(mainHwnd);
  driver->PumpUntilIdle();
  ASSERT_FALSE(::IsWindow(mainHwnd));
  Release();
  EXPECT_TRUE(driver->WaitUntil([&] { return !ActionsRunning(); }, 15000)) << "the confirmation never ended";
  driver->PumpUntilIdle();  // nothing was posted for the window that is gone
  EXPECT_EQ(LogText().find("order 85: 确认订单 unanswered"), std::string::npos);
}

}  // namespace
}  // namespace mainwndtest
