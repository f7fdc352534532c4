// The main window keeps itself up to date when the push client reports an
// order event (WM_ORDER_EVENT, posted here as the push client posts it):
// the showing tab is loaded again in place (page, scroll position and the
// detail page kept), the count badges of 新订单 and 退款申请 follow the list
// replies' count, an empty tab says "暂无订单", and a new order raises a
// desktop notification naming it (recorded by the fixture) whose click
// opens the order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mainwndtest.h"
#include "network/pushstatus.h"
#include "wnd/corderevents.h"

namespace mainwndtest {
namespace {

constexpr int kNew = 1;
constexpr int kConfirmed = 2;
constexpr int kSucceeded = 4;
constexpr int kRefund = 7;

class MainWndOrderEventTest : public MainWndTest {
 protected:
  MainWndOrderEventTest() : MainWndTest("127.0.16.1") {}

  void PostEvent(int type) { ASSERT_TRUE(::PostMessage(mainHwnd, CMainWnd::WM_ORDER_EVENT, type, 0)); }

  // The badge as the operator sees it on the order list page; its text
  // alone while another page hides the whole list page.
  std::string Badge(const char* name) const {
    if (SwitchPage() != 0) return Text(name);
    return Shown(name) ? Text(name) : "<hidden>";
  }

  // Waits until the badge reads `text` ("<hidden>" for none).
  bool WaitBadge(const char* name, const std::string& text) {
    return driver->WaitUntil([&] { return Badge(name) == text; }, 10000);
  }

  // Shows the state tab and waits for its first page (loaded again when
  // it shows already: a selected tab takes no click).
  void ShowTab(const char* tab, int status) {
    if (List()->GetStatus() == status) {
      ASSERT_TRUE(ClickAndWaitList("waimai_order_list_refresh")) << tab;
    } else {
      ASSERT_TRUE(ClickAndWaitList(tab)) << tab;
    }
  }
};

TEST_F(MainWndOrderEventTest, APushedNewOrderRefreshesTheShowingTabAndItsBadge) {
  SetListReply(kRefund, ListReply("1", Rows({"90"})));
  ASSERT_TRUE(Open());
  // nothing there yet: the tab says so, and no badge
  EXPECT_TRUE(Shown("main_orderlist_empty"));
  EXPECT_EQ(Badge("waimai_open_badge"), "<hidden>");

  SetListReply(kNew, ListReply("2", Rows({"101", "102"})));
  const std::size_t before = ListRequests();
  PostEvent(1);
  ASSERT_TRUE(driver->WaitUntil([&] { return RowIds() == std::vector<std::string>{"101", "102"}; }, 10000))
      << "waited for the pushed order to appear in the list";
  EXPECT_TRUE(WaitBadge("waimai_open_badge", "2"));
  EXPECT_FALSE(Shown("main_orderlist_empty"));
  EXPECT_TRUE(Shown("orderlist"));
  EXPECT_GT(ListRequests(), before);
  EXPECT_TRUE(WaitBadge("waimai_refund_badge", "1"));
  // the picture of the README, with the push connection's state in the title bar
  pos::SetPushLink(pos::PushStatus::Link::kConnected);
  pos::NotePushOrder();
  ::PostMessage(mainHwnd, pos::platform::WM_PUSH_STATUS, 0, 0);
  driver->PumpUntilIdle();
  EXPECT_TRUE(driver->RenderToPng(mainHwnd, std::string(POS_BINARY_DIR) + "/mainwnd_headless_badges.png"));

  // a cancellation takes one away again
  SetListReply(kNew, ListReply("1", Rows({"102"})));
  PostEvent(2);
  ASSERT_TRUE(driver->WaitUntil([&] { return RowIds() == std::vector<std::string>{"102"}; }, 10000))
      << "waited for the cancelled order to leave the list";
  EXPECT_TRUE(WaitBadge("waimai_open_badge", "1"));
}

TEST_F(MainWndOrderEventTest, TheRefreshKeepsThePageTheScrollPositionAndTheDetailPage) {
  std::vector<std::string> ids;
  for (int i = 0; i < 20; ++i) ids.push_back(std::to_string(200 + i));
  SetListReply(kNew, ListReply("45", Rows(ids)));
  ASSERT_TRUE(Open());
  ASSERT_TRUE(ClickAndWaitList("waimai_order_list_next"));
  ASSERT_EQ(List()->GetPage(), 2);
  ASSERT_TRUE(driver->RenderToPng(mainHwnd, std::string(POS_BINARY_DIR) + "/mainwnd_orderevents_page2.png"));
  List()->SetScrollPos(SIZE{0, 300});
  driver->PumpUntilIdle();
  const int scrolled = List()->GetScrollPos().cy;
  ASSERT_GT(scrolled, 0) << "twenty rows should scroll";

  // one order more arrives: same page, same place in it
  ids.insert(ids.begin(), "199");
  ids.pop_back();
  SetListReply(kNew, ListReply("46", Rows(ids)));
  PostEvent(1);
  ASSERT_TRUE(driver->WaitUntil([&] { return !RowIds().empty() && RowIds().front() == "199"; }, 10000))
      << "waited for the refreshed page";
  driver->PumpUntilIdle();
  EXPECT_EQ(List()->GetPage(), 2);
  EXPECT_EQ(Text("waimai_order_list_page"), "第 2页/共 3页");
  EXPECT_EQ(List()->GetScrollPos().cy, scrolled);
  EXPECT_TRUE(WaitBadge("waimai_open_badge", "46"));

  // the operator reads an order: an event refreshes the list behind it but
  // leaves the detail page showing
  SetOrder("200", Detail("200", "NO-200", "1"));
  List()->SetScrollPos(SIZE{0, 0});
  driver->PumpUntilIdle();
  ASSERT_NE(RowButton(1, "waimai_order_list_info"), nullptr);
  ASSERT_TRUE(driver->Click(RowButton(1, "waimai_order_list_info")));
  ASSERT_TRUE(driver->WaitUntil([&] { return SwitchPage() == 1; }));
  ids.insert(ids.begin(), "198");
  ids.pop_back();
  SetListReply(kNew, ListReply("47", Rows(ids)));
  PostEvent(1);
  EXPECT_TRUE(WaitBadge("waimai_open_badge", "47"));
  ASSERT_TRUE(driver->WaitUntil([&] { return !RowIds().empty() && RowIds().front() == "198"; }, 10000));
  EXPECT_EQ(SwitchPage(), 1);
  EXPECT_EQ(Info()->GetOrder().id, "200");
}

// Which tab an event refreshes: the list of the showing tab is replaced
// by the platform's newer one only when the event changes that tab.
TEST_F(MainWndOrderEventTest, AnEventRefreshesOnlyTheTabsItChanges) {
  struct Case {
    int type;
    const char* tab;
    int status;
    bool refreshed;
  };
  const Case cases[] = {
      {1, "waimai_confirmed_switch", kConfirmed, false}, {2, "waimai_confirmed_switch", kConfirmed, true},
      {2, "waimai_success_switch", kSucceeded, false},   {3, "waimai_success_switch", kSucceeded, false},
      {3, "waimai_refund_switch", kRefund, true},        {1, "waimai_open_switch", kNew, true},
  };
  ASSERT_TRUE(Open());
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tab) + " after an event of type " + std::to_string(c.type));
    ++round;
    const std::string before = "5" + std::to_string(round) + "0";
    const std::string after = "5" + std::to_string(round) + "1";
    SetListReply(c.status, ListReply("1", Rows({before})));
    ShowTab(c.tab, c.status);
    ASSERT_EQ(RowIds(), std::vector<std::string>{before});

    // the platform's list changes; the badges tell when the event was handled
    SetListReply(c.status, ListReply("1", Rows({after})));
    SetListReply(kNew, ListReply(std::to_string(round), "[]"));
    SetListReply(kRefund, ListReply(std::to_string(round), "[]"));
    if (c.status == kNew || c.status == kRefund) SetListReply(c.status, ListReply(std::to_string(round), Rows({after})));
    PostEvent(c.type);
    // a refund request changes the refund badge, the others the new-order one
    const char* badge = c.type == 3 ? "waimai_refund_badge" : "waimai_open_badge";
    ASSERT_TRUE(WaitBadge(badge, std::to_string(round))) << "waited for " << badge;
    if (c.refreshed) {
      EXPECT_TRUE(driver->WaitUntil([&] { return RowIds() == std::vector<std::string>{after}; }, 10000))
          << "waited for the tab to be refreshed";
    } else {
      driver->PumpUntilIdle();
      EXPECT_EQ(RowIds(), std::vector<std::string>{before});
    }
  }
}

TEST_F(MainWndOrderEventTest, TheBadgesFollowTheCountsAndHideAtZero) {
  SetListReply(kNew, ListReply("3", Rows({"1", "2", "3"})));
  SetListReply(kRefund, ListReply("\"120\""));
  ASSERT_TRUE(Open());
  // the first counts arrive with the window
  EXPECT_TRUE(WaitBadge("waimai_open_badge", "3"));
  EXPECT_TRUE(WaitBadge("waimai_refund_badge", "99+"));

  SetListReply(kRefund, ListReply("0"));
  PostEvent(3);
  EXPECT_TRUE(WaitBadge("waimai_refund_badge", "<hidden>"));
  // the refund tab itself, empty, says so; its fill sets its badge too
  SetListReply(kRefund, ListReply("2", Rows({"8", "9"})));
  ShowTab("waimai_refund_switch", kRefund);
  EXPECT_EQ(Badge("waimai_refund_badge"), "2");
  SetListReply(kRefund, ListReply("0"));
  ASSERT_TRUE(ClickAndWaitList("waimai_order_list_refresh"));
  EXPECT_TRUE(Shown("main_orderlist_empty"));
  EXPECT_EQ(Badge("waimai_refund_badge"), "<hidden>");
}

TEST_F(MainWndOrderEventTest, ANewOrderIsAnnouncedOnTheDesktopAndItsClickOpensIt) {
  // The list starts empty: an order listed when the push client starts
  // is taken up by it, with an event of its own.
  ASSERT_TRUE(Open());
  ASSERT_TRUE(Shown("main_orderlist_empty"));
  SetListReply(kNew, ListReply("1", Rows({"301"})));
  SetOrder("301", Detail("301", "NO-301", "1"));
  PostEvent(1);
  ASSERT_TRUE(driver->WaitUntil([&] { return !Notifications().empty(); }, 10000))
      << "waited for the desktop notification";
  driver->PumpUntilIdle();
  ASSERT_EQ(Notifications().size(), 1u) << Notifications().back().summary << " / " << Notifications().back().body;
  const pos::platform::DesktopNotification n = Notifications().front();
  // running number and shop from the order's detail, number and amount
  EXPECT_EQ(n.summary, "新订单 #17 · 测试小馆");
  EXPECT_EQ(n.body, "订单号 E301\n金额 ￥33.50\n请及时处理");
  EXPECT_EQ(n.window, static_cast<void*>(mainHwnd));

  // clicked: the window opens that order's detail page, wherever it was
  ASSERT_TRUE(Click("main_setting"));
  ASSERT_TRUE(driver->WaitUntil([&] { return SwitchPage() == 2; }));
  ASSERT_TRUE(::PostMessage(mainHwnd, n.clickMessage, n.tag, 0));
  ASSERT_TRUE(driver->WaitUntil([&] { return SwitchPage() == 1; })) << "waited for the detail page";
  EXPECT_EQ(Info()->GetOrder().id, "301");
}

TEST_F(MainWndOrderEventTest, NoNotificationWhenSwitchedOffOrForOtherEvents) {
  // No new orders listed: nothing the push client could take up and
  // announce by itself.
  ASSERT_TRUE(Open());

  // a cancellation and a refund request are not new orders
  SetListReply(6, ListReply("1", Rows({"401"})));
  ShowTab("waimai_cancel_switch", 6);
  SetListReply(6, ListReply("2", Rows({"402", "401"})));
  PostEvent(2);
  ASSERT_TRUE(driver->WaitUntil([&] { return RowIds() == std::vector<std::string>{"402", "401"}; }, 10000))
      << "waited for the cancelled orders";
  SetListReply(kRefund, ListReply("1", Rows({"403"})));
  PostEvent(3);
  ASSERT_TRUE(WaitBadge("waimai_refund_badge", "1"));

  // 新订单弹窗提醒 off (clicked on the settings page)
  ASSERT_TRUE(Click("main_setting"));
  ASSERT_TRUE(Click(pos::kSettingIsNewWaimaiDialog));
  ASSERT_EQ(pos::GetParam(pos::kSettingIsNewWaimaiDialog), "0");
  SetListReply(kNew, ListReply("1", Rows({"404"})));
  PostEvent(1);
  ASSERT_TRUE(WaitBadge("waimai_open_badge", "1")) << "waited for the new order's count";
  driver->PumpUntilIdle();
  EXPECT_TRUE(Notifications().empty());
}

TEST_F(MainWndOrderEventTest, WithoutANotificationTheTitleSaysSoUntilTheOperatorComes) {
  ASSERT_TRUE(Open());
  const std::string title = ::GetWindowText(mainHwnd).ToUtf8();
  // what the notification seam posts when no notification could be shown
  ASSERT_TRUE(::PostMessage(mainHwnd, COrderEvents::kNotificationFailedMessage, 0, 0));
  ASSERT_TRUE(driver->WaitUntil([&] { return ::GetWindowText(mainHwnd).ToUtf8() == "【新订单】" + title; }))
      << ::GetWindowText(mainHwnd).ToUtf8();
  ASSERT_TRUE(Click("waimai_order_list_refresh"));
  EXPECT_TRUE(driver->WaitUntil([&] { return ::GetWindowText(mainHwnd).ToUtf8() == title; }))
      << ::GetWindowText(mainHwnd).ToUtf8();
}

}  // namespace
}  // namespace mainwndtest
