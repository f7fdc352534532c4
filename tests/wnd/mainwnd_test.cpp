// The main window driven through its controls on the headless toolkit,
// against the HTTPS stand-in platform: opening as the login window opens
// it, the state tabs and paging, the order actions from the list rows and
// the fail-reason dialog, the detail page, the title-bar buttons and the
// hit test, quitting, and both log-outs (including one forced while the
// fail-reason dialog is open).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mainwndtest.h"
#include "network/noticeboard.h"
#include "support/confirmrecorder.h"
#include "tool/workers.h"
#include "network/pushstatus.h"
#include "platform/programversion.h"
#include "platform/sound.h"

namespace mainwndtest {
namespace {

const char* const kStateTabs[] = {"waimai_open_switch",   "waimai_confirmed_switch", "waimai_delivery_switch",
                                   "waimai_success_switch", "waimai_fail_switch",      "waimai_cancel_switch",
                                   "waimai_refund_switch"};

class MainWndBasicTest : public MainWndTest {
 protected:
  MainWndBasicTest() : MainWndTest("127.0.9.20") {}

  // Shows the list of `status` freshly loaded: its tab, or the refresh
  // button when the tab is selected already.
  bool ShowState(int status) {
    if (List()->GetStatus() == status) return ClickAndWaitList("waimai_order_list_refresh");
    return ClickAndWaitList(kStateTabs[status - 1]);
  }

  // Runs the loop until the window's order actions and detail fetches, and
  // the list loads they started, have ended and their results are shown
  // (the rows may be rebuilt until then).
  bool WaitForRequests() {
    const bool ended = driver->WaitUntil(
        [] {
          for (const std::string& name : pos::RunningWorkers()) {
            if (name == "order-action" || name == "order-detail" || name == "orderlist-load") return false;
          }
          return true;
        },
        15000);
    if (!ended) ADD_FAILURE() << "an order action, detail fetch or list load was still running after 15 s";
    driver->PumpUntilIdle();
    return ended;
  }
  bool ClickAndWait(CControlUI* button) { return driver->Click(button) && WaitForRequests(); }
  bool ClickAndWait(const char* name) { return Click(name) && WaitForRequests(); }

  // Every confirmation is answered yes unless a test says otherwise.
  void AnswerConfirmations(bool answer) {
    confirms.reset();  // its answerer goes before the next one comes
    confirms = std::make_unique<pos::test::ConfirmRecorder>(answer);
  }
  std::unique_ptr<pos::test::ConfirmRecorder> confirms = std::make_unique<pos::test::ConfirmRecorder>(true);
};

TEST_F(MainWndBasicTest, OpensMaximisedWithThePushClientRunningAndTheNewOrdersListed) {
  SetListReply(1, ListReply("3", Rows({"101", "102", "103"})));
  ASSERT_NE(nullptr, Open());
  EXPECT_EQ(mainHwnd, ::FindWindow(L"UIMainFrame", L"墨凡托接单软件"));
  EXPECT_EQ(static_cast<UINT>(CS_DBLCLKS), main->GetClassStyle());
  EXPECT_TRUE(::IsZoomed(mainHwnd));
  // a maximised window offers restore, not maximise
  EXPECT_TRUE(Shown("restorebtn"));
  EXPECT_FALSE(Shown("maxbtn"));
  DWORD style = ::GetWindowLong(mainHwnd, GWL_STYLE);
  EXPECT_EQ(0u, style & WS_CAPTION);
  EXPECT_EQ(WS_CLIPSIBLINGS | WS_CLIPCHILDREN, style & (WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
  EXPECT_NE(nullptr, main->GetPushClient());
  EXPECT_EQ(1, CMqttClient::LiveCount());

  EXPECT_EQ(0, SwitchPage());
  EXPECT_EQ((std::vector<std::string>{"101", "102", "103"}), RowIds());
  // The list's page, and the push client's look for orders it missed.
  auto opened = RequestsTo("/order/getopenlist");
  ASSERT_GE(opened.size(), 1u);
  for (const auto& request : opened) EXPECT_EQ("1", request.Param("page"));
  EXPECT_EQ("第 1页/共 1页", Text("waimai_order_list_page"));
  // the settings page was filled too (it asks the platform for categories)
  EXPECT_TRUE(pos::test::WaitFor([&] { return !RequestsTo("/goodstype/getlist").empty(); }));
  EXPECT_TRUE(driver->RenderToPng(mainHwnd, std::string(POS_BINARY_DIR) + "/mainwnd_headless_orders.png"));
}

TEST_F(MainWndBasicTest, TheHeadingNamesTheProgramItsVersionAndTheAccount) {
  pos::SetParam(pos::kLastLoginUsername, "shop_张三", true);
  ASSERT_NE(nullptr, Open());
  EXPECT_TRUE(Shown("main_name_version"));
  EXPECT_EQ("墨凡托接单软件 " + pos::platform::GetProgramVersion() + "（登录账号：shop_张三）", Text("main_name_version"));
}

TEST_F(MainWndBasicTest, EveryStateTabRestartsTheListAtPageOne) {
  const char* const* tabs = kStateTabs;
  for (int status = 1; status <= 7; ++status) SetListReply(status, ListReply("41", Rows({std::to_string(status)})));
  ASSERT_NE(nullptr, Open());
  // from the last tab back to the first, each time after moving to page 2
  for (int status = 7; status >= 1; --status) {
    if (status != 7) {
      ASSERT_TRUE(ClickAndWaitList("waimai_order_list_next"));
      ASSERT_EQ(2, List()->GetPage());
    }
    ASSERT_TRUE(ClickAndWaitList(tabs[status - 1])) << tabs[status - 1];
    EXPECT_EQ(status, List()->GetStatus());
    EXPECT_EQ(1, List()->GetPage());
    auto asked = RequestsTo(OrderListUI::EndpointFor(status));
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ("1", asked.back().Param("page")) << tabs[status - 1];
    EXPECT_EQ(std::vector<std::string>{std::to_string(status)}, RowIds());
  }
}

TEST_F(MainWndBasicTest, PagingAndRefreshButtons) {
  SetListReply(1, ListReply("41", Rows({"1"})));
  ASSERT_NE(nullptr, Open());
  EXPECT_FALSE(C("waimai_order_list_last")->IsEnabled());
  ASSERT_TRUE(ClickAndWaitList("waimai_order_list_next"));
  ASSERT_TRUE(ClickAndWaitList("waimai_order_list_next"));
  EXPECT_EQ("第 3页/共 3页", Text("waimai_order_list_page"));
  EXPECT_FALSE(C("waimai_order_list_next")->IsEnabled());
  EXPECT_TRUE(C("waimai_order_list_last")->IsEnabled());
  ASSERT_TRUE(ClickAndWaitList("waimai_order_list_refresh"));
  ASSERT_TRUE(ClickAndWaitList("waimai_order_list_last"));
  std::vector<std::string> pages;
  for (const auto& r : RequestsTo("/order/getopenlist")) pages.push_back(r.Param("page"));
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "3", "2"}), pages);
}

struct RowAction {
  int status;
  const char* button;
  const char* endpoint;
  const char* param;
  const char* extra;  // row keys that make the button appear
};

const RowAction kRowActions[] = {
    {1, "waimai_order_list_confirme", "/order/orderconfirm", "ids", ""},
    {2, "waimai_order_list_success", "/order/ordersucceeded", "ids", ""},
    {7, "waimai_order_list_agree", "/order/refundorder", "order_id", R"("refund_status":"1")"},
    {7, "waimai_order_list_disagree", "/order/refuserefundorder", "order_id", R"("refund_status":"1")"},
};

TEST_F(MainWndBasicTest, ASuccessfulRowActionRemovesExactlyThatRow) {
  ASSERT_NE(nullptr, Open());
  for (const RowAction& a : kRowActions) {
    SetListReply(a.status, ListReply("3", Rows({"11", "12", "13"}, a.extra)));
    ASSERT_TRUE(ShowState(a.status));
    ASSERT_EQ((std::vector<std::string>{"11", "12", "13"}), RowIds());
    ASSERT_TRUE(ClickAndWait(RowButton(1, a.button))) << a.button;
    auto sent = RequestsTo(a.endpoint);
    ASSERT_EQ(1u, sent.size()) << a.endpoint;
    EXPECT_EQ("12", sent[0].Param(a.param)) << a.endpoint;
    EXPECT_EQ((std::vector<std::string>{"11", "13"}), RowIds()) << a.button;
  }
}

TEST_F(MainWndBasicTest, ARefusedOrFailedRowActionKeepsTheRow) {
  ASSERT_NE(nullptr, Open());
  for (const RowAction& a : kRowActions) {
    for (const std::string& reply : {std::string(R"({"errcode":1,"errmsg":"订单已被处理","data":{}})"),
                                     std::string("<html>502</html>")}) {
      SetActionReply(a.endpoint, reply);
      SetListReply(a.status, ListReply("2", Rows({"21", "22"}, a.extra)));
      ASSERT_TRUE(ShowState(a.status));
      std::size_t before = RequestsTo(a.endpoint).size();
      CControlUI* button = RowButton(0, a.button);
      const CDuiString label = button->GetText();
      ASSERT_TRUE(ClickAndWait(button)) << a.button;
      EXPECT_EQ(before + 1, RequestsTo(a.endpoint).size());
      // the list may have been read again after an unanswered action
      EXPECT_TRUE(driver->WaitUntil([&] { return Shown("orderlist"); }, 15000)) << "the list was not shown again";
      EXPECT_EQ((std::vector<std::string>{"21", "22"}), RowIds()) << a.button << " " << reply;
      // the button showed the running request and is back as it was
      button = RowButton(0, a.button);
      ASSERT_NE(nullptr, button);
      EXPECT_EQ(label.ToUtf8(), button->GetText().ToUtf8());
      EXPECT_TRUE(button->IsEnabled());
      // the reason is in the notice strip, not in a message box
      EXPECT_TRUE(Shown("main_action_notice")) << a.button << " " << reply;
      const std::string notice = Text("main_action_notice_text");
      if (reply.find("订单已被处理") != std::string::npos) {
        EXPECT_NE(notice.find("失败：订单已被处理"), std::string::npos) << notice;
        EXPECT_FALSE(Shown("main_action_notice_retry")) << notice;
      } else {
        EXPECT_NE(notice.find("网络请求出错，请重试"), std::string::npos) << notice;
        EXPECT_TRUE(Shown("main_action_notice_retry")) << notice;
      }
    }
  }
  EXPECT_TRUE(boxes_->boxes().empty());
}

TEST_F(MainWndBasicTest, ADoubleClickOnConfirmConfirmsOneOrderOnly) {
  SetListReply(1, ListReply("3", Rows({"31", "32", "33"})));
  ASSERT_NE(nullptr, Open());
  ASSERT_TRUE(driver->DoubleClick(RowButton(1, "waimai_order_list_confirme")));
  ASSERT_TRUE(WaitForRequests());
  // the second click met the button disabled while the first one ran
  auto sent = RequestsTo("/order/orderconfirm");
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ("32", sent[0].Param("ids"));
  EXPECT_EQ((std::vector<std::string>{"31", "33"}), RowIds());
}

TEST_F(MainWndBasicTest, FailingAnOrderAsksForTheReasonFirst) {
  struct Case {
    const char* what;
    bool save;
    std::string typed;
  };
  const std::vector<Case> cases = {
      {"a reason typed and saved", true, "顾客电话无人接听"},
      {"an empty reason saved", true, ""},
      {"the dialog closed", false, "不会发送"},
  };
  SetListReply(1, ListReply("3", Rows({"41", "42", "43"})));
  ASSERT_NE(nullptr, Open());
  std::size_t sentBefore = 0;
  for (const Case& c : cases) {
    std::vector<std::string> before = RowIds();
    HWND dialog = nullptr;
    HWND owner = nullptr;
    driver->OnNextModal([&](HWND hwnd) {
      dialog = hwnd;
      owner = ::GetWindowOwner(hwnd);
      if (!c.typed.empty()) driver->TypeText(hwnd, L"waimai_order_fail_dlg_reason", CDuiString::FromUtf8(c.typed));
      driver->Click(hwnd, c.save ? L"waimai_order_fail_dlg_save" : L"waimai_order_fail_dlg_closebtn");
    });
    ASSERT_TRUE(ClickAndWait(RowButton(0, "waimai_order_list_fail"))) << c.what;
    ASSERT_NE(nullptr, dialog) << c.what;
    EXPECT_EQ(mainHwnd, owner) << c.what;
    EXPECT_FALSE(::IsWindow(dialog)) << c.what;
    auto sent = RequestsTo("/order/orderfail");
    if (c.save) {
      ASSERT_EQ(sentBefore + 1, sent.size()) << c.what;
      EXPECT_EQ(before[0], sent.back().Param("ids")) << c.what;
      EXPECT_TRUE(sent.back().Has("failed_reason")) << c.what;
      EXPECT_EQ(c.typed, sent.back().Param("failed_reason")) << c.what;
      EXPECT_EQ(std::vector<std::string>(before.begin() + 1, before.end()), RowIds()) << c.what;
    } else {
      EXPECT_EQ(sentBefore, sent.size()) << c.what;
      EXPECT_EQ(before, RowIds()) << c.what;
    }
    sentBefore = sent.size();
  }
}

TEST_F(MainWndBasicTest, TheDetailPageOpensActsRefreshesAndReturnsToAReloadedList) {
  SetListReply(1, ListReply("2", Rows({"51", "52"})));
  SetOrder("52", Detail("52", "NO-52", "未处理",
                        R"("coupon":"3","order_field":[{"name":"餐具","value":"2 份"},{"name":"发票","value":"个人"},)"
                        R"({"name":"编号","value":"X"}],"configmemo":"满 50 送饮料")"));
  ASSERT_NE(nullptr, Open());
  ASSERT_TRUE(ClickAndWait(RowButton(1, "waimai_order_list_info")));
  auto fetched = RequestsTo("/order/getorderrow");
  ASSERT_EQ(1u, fetched.size());
  EXPECT_EQ("52", fetched[0].Param("id"));
  EXPECT_EQ("NO-52", fetched[0].Param("order_no"));
  EXPECT_EQ(1, SwitchPage());
  EXPECT_EQ("订单号：E52", Text("waimai_order_info_page_order_num"));
  EXPECT_EQ("订单状态：未处理", Text("waimai_order_info_page_status"));
  EXPECT_TRUE(Shown("waimai_order_info_page_confirme"));
  EXPECT_TRUE(Shown("waimai_order_info_page_fail"));
  EXPECT_FALSE(Shown("waimai_order_info_page_success"));
  EXPECT_TRUE(driver->RenderToPng(mainHwnd, std::string(POS_BINARY_DIR) + "/mainwnd_headless_detail.png"));

  // a refused confirmation changes nothing and fetches nothing; the
  // platform's message shows in the notice strip
  SetActionReply("/order/orderconfirm", R"({"errcode":3,"errmsg":"订单已取消","data":{}})");
  ASSERT_TRUE(ClickAndWait("waimai_order_info_page_confirme"));
  EXPECT_EQ(1u, RequestsTo("/order/getorderrow").size());
  EXPECT_EQ("订单状态：未处理", Text("waimai_order_info_page_status"));
  EXPECT_EQ("确认订单（订单 NO-52）失败：订单已取消", Text("main_action_notice_text"));
  EXPECT_EQ("确认订单", Text("waimai_order_info_page_confirme"));

  // an accepted one fetches the order again; the page stays
  SetActionReply("/order/orderconfirm", kOk);
  SetOrder("52", Detail("52", "NO-52", "已确认"));
  ASSERT_TRUE(ClickAndWait("waimai_order_info_page_confirme"));
  auto confirmed = RequestsTo("/order/orderconfirm");
  ASSERT_EQ(2u, confirmed.size());
  EXPECT_EQ("52", confirmed.back().Param("ids"));
  EXPECT_EQ(2u, RequestsTo("/order/getorderrow").size());
  EXPECT_EQ(1, SwitchPage());
  EXPECT_EQ("订单状态：已确认", Text("waimai_order_info_page_status"));
  EXPECT_FALSE(Shown("waimai_order_info_page_confirme"));
  EXPECT_TRUE(Shown("waimai_order_info_page_success"));

  // fail from the detail page, with a reason
  SetOrder("52", Detail("52", "NO-52", "交易失败", R"("failed_reason":"缺货","refund_status":"0")"));
  driver->OnNextModal([&](HWND hwnd) {
    driver->TypeText(hwnd, L"waimai_order_fail_dlg_reason", L"缺货");
    driver->Click(hwnd, L"waimai_order_fail_dlg_save");
  });
  ASSERT_TRUE(ClickAndWait("waimai_order_info_page_fail"));
  auto failed = RequestsTo("/order/orderfail");
  ASSERT_EQ(1u, failed.size());
  EXPECT_EQ("缺货", failed[0].Param("failed_reason"));
  EXPECT_EQ("订单状态：交易失败，失败原因：缺货", Text("waimai_order_info_page_status"));
  EXPECT_TRUE(Shown("waimai_order_info_page_refund"));

  // then refund it, once asked
  AnswerConfirmations(false);
  ASSERT_TRUE(ClickAndWait("waimai_order_info_page_refund"));
  EXPECT_TRUE(RequestsTo("/order/morvantorefund").empty());
  ASSERT_EQ(1u, confirms->requests().size());
  EXPECT_EQ(mainHwnd, confirms->requests()[0].owner);
  EXPECT_FALSE(confirms->requests()[0].asksReason);
  AnswerConfirmations(true);
  SetOrder("52", Detail("52", "NO-52", "交易失败", R"("failed_reason":"缺货","refund_status":"10")"));
  ASSERT_TRUE(ClickAndWait("waimai_order_info_page_refund"));
  auto refunded = RequestsTo("/order/morvantorefund");
  ASSERT_EQ(1u, refunded.size());
  EXPECT_EQ("52", refunded[0].Param("order_id"));
  EXPECT_EQ("退款状态：退款处理中，等待退款结果", Text("waimai_order_info_page_refund_status"));
  EXPECT_FALSE(Shown("waimai_order_info_page_refund"));

  // back to the list, which is loaded again
  ASSERT_TRUE(ClickAndWaitList("waimai_order_info_page_return"));
  EXPECT_EQ(0, SwitchPage());
  EXPECT_EQ(2u, RequestsTo("/order/getopenlist").size());
}

TEST_F(MainWndBasicTest, ADetailThatCannotBeFetchedShowsTheEmptyRecordUnderTheOrdersKeys) {
  SetListReply(1, ListReply("1", Rows({"61"})));  // no detail for 61: the platform answers 500
  ASSERT_NE(nullptr, Open());
  ASSERT_TRUE(ClickAndWait(RowButton(0, "waimai_order_list_info")));
  EXPECT_EQ(1, SwitchPage());
  EXPECT_EQ("订单号：", Text("waimai_order_info_page_order_num"));
  EXPECT_EQ("订单状态：", Text("waimai_order_info_page_status"));
  EXPECT_FALSE(Shown("waimai_order_info_page_confirme"));
  EXPECT_EQ("61", Info()->GetOrder().id);
  EXPECT_EQ("NO-61", Info()->GetOrder().order_no);
  // the failure says so, with 重试, which fetches again
  EXPECT_TRUE(Shown("waimai_order_info_page_failed"));
  EXPECT_EQ(Text("waimai_order_info_page_failed_text").rfind("订单详情加载失败：", 0), 0u)
      << Text("waimai_order_info_page_failed_text");
  SetOrder("61", Detail("61", "NO-61", "未处理"));
  ASSERT_TRUE(ClickAndWait("waimai_order_info_page_retry"));
  EXPECT_EQ(2u, RequestsTo("/order/getorderrow").size());
  EXPECT_FALSE(Shown("waimai_order_info_page_failed"));
  EXPECT_EQ("订单号：E61", Text("waimai_order_info_page_order_num"));
  EXPECT_TRUE(Shown("waimai_order_info_page_confirme"));
}

TEST_F(MainWndBasicTest, NavigationSelectsTheFourPages) {
  ASSERT_NE(nullptr, Open());
  ASSERT_TRUE(Click("main_setting"));
  EXPECT_EQ(2, SwitchPage());
  ASSERT_TRUE(Click("setting_system_switch"));
  CControlUI* sub = C("setting_switch");
  ASSERT_NE(nullptr, sub);
  EXPECT_EQ(4, static_cast<CTabLayoutUI*>(sub->GetInterface(L"TabLayout"))->GetCurSel());
  ASSERT_TRUE(Click("main_contact"));
  EXPECT_EQ(3, SwitchPage());
  ASSERT_TRUE(Click("main_waimai"));
  EXPECT_EQ(0, SwitchPage());
}

TEST_F(MainWndBasicTest, TitleButtonsMinimiseMaximiseAndRestoreWithTheButtonsSwapped) {
  ASSERT_NE(nullptr, Open());
  ASSERT_TRUE(Click("restorebtn"));
  EXPECT_FALSE(::IsZoomed(mainHwnd));
  EXPECT_TRUE(Shown("maxbtn"));
  EXPECT_FALSE(Shown("restorebtn"));
  ASSERT_TRUE(Click("maxbtn"));
  EXPECT_TRUE(::IsZoomed(mainHwnd));
  EXPECT_FALSE(Shown("maxbtn"));
  EXPECT_TRUE(Shown("restorebtn"));
  // a double click on the caption restores, and again maximises
  ::SendMessage(mainHwnd, WM_NCLBUTTONDBLCLK, static_cast<WPARAM>(HTCAPTION), 0);
  EXPECT_FALSE(::IsZoomed(mainHwnd));
  EXPECT_TRUE(Shown("maxbtn"));
  ::SendMessage(mainHwnd, WM_NCLBUTTONDBLCLK, static_cast<WPARAM>(HTCAPTION), 0);
  EXPECT_TRUE(::IsZoomed(mainHwnd));
  EXPECT_TRUE(Shown("restorebtn"));
  ASSERT_TRUE(Click("minbtn"));
  EXPECT_TRUE(::IsIconic(mainHwnd));
  EXPECT_FALSE(driver->QuitPosted());
}

TEST_F(MainWndBasicTest, HitTestGivesBordersCaptionAndClientArea) {
  ASSERT_NE(nullptr, Open());
  ASSERT_TRUE(Click("restorebtn"));
  RECT rc;
  ASSERT_TRUE(::GetWindowRect(mainHwnd, &rc));
  auto hit = [&](int x, int y) {
    return ::SendMessage(mainHwnd, WM_NCHITTEST, 0, MAKELPARAM(rc.left + x, rc.top + y));
  };
  const int w = RectWidth(rc);
  const int h = RectHeight(rc);
  // the layout's size box is 4 pixels on every side, its caption the top 36
  EXPECT_EQ(HTTOPLEFT, hit(1, 1));
  EXPECT_EQ(HTTOP, hit(w / 2, 2));
  EXPECT_EQ(HTTOPRIGHT, hit(w - 2, 2));
  EXPECT_EQ(HTLEFT, hit(1, h / 2));
  EXPECT_EQ(HTRIGHT, hit(w - 2, h / 2));
  EXPECT_EQ(HTBOTTOMLEFT, hit(1, h - 2));
  EXPECT_EQ(HTBOTTOM, hit(w / 2, h - 2));
  EXPECT_EQ(HTBOTTOMRIGHT, hit(w - 2, h - 2));
  EXPECT_EQ(HTCAPTION, hit(200, 18));  // the title label
  const RECT close = C("closebtn")->GetPos();
  EXPECT_EQ(HTCLIENT, hit((close.left + close.right) / 2, 18));  // a button
  EXPECT_EQ(HTCLIENT, hit(w / 2, h / 2));
  // maximised there are no borders to drag
  ASSERT_TRUE(Click("maxbtn"));
  ASSERT_TRUE(::GetWindowRect(mainHwnd, &rc));
  EXPECT_EQ(HTCAPTION, hit(RectWidth(rc) / 2, 1));
  EXPECT_EQ(HTCLIENT, hit(1, RectHeight(rc) / 2));
}

TEST_F(MainWndBasicTest, MaximisedAreaIsTheWorkAreaInsideTheScreen) {
  struct Case {
    RECT monitor;
    RECT work;
    int cx;
    int cy;
    RECT expected;
  };
  const std::vector<Case> cases = {
      {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1920, 1080, {0, 0, 1920, 1040}},      // panel at the bottom
      {{0, 0, 1920, 1080}, {0, 32, 1920, 1080}, 1920, 1080, {0, 32, 1920, 1080}},    // panel at the top
      {{1920, 0, 3840, 1080}, {1920, 0, 3840, 1080}, 1920, 1080, {0, 0, 1920, 1080}},  // second monitor
      {{0, 0, 2560, 1440}, {0, 0, 2560, 1440}, 1920, 1080, {0, 0, 1920, 1080}},      // larger than the screen
  };
  for (const Case& c : cases) {
    RECT got = CMainWnd::MaximizedArea(c.monitor, c.work, c.cx, c.cy);
    EXPECT_EQ(c.expected, got) << c.work.left << "," << c.work.top << "," << c.work.right << "," << c.work.bottom;
  }
  // the window's own answer: the work area's position and size
  ASSERT_NE(nullptr, Open());
  MINMAXINFO mmi{};
  ::SendMessage(mainHwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  EXPECT_EQ(0, mmi.ptMaxPosition.x);
  EXPECT_EQ(0, mmi.ptMaxPosition.y);
  EXPECT_EQ(::GetSystemMetrics(SM_CXSCREEN), mmi.ptMaxSize.x);
  EXPECT_EQ(::GetSystemMetrics(SM_CYSCREEN), mmi.ptMaxSize.y);
}

TEST_F(MainWndBasicTest, QuitButtonCloseButtonAndAltF4EndTheProgram) {
  pos::SetParam(pos::kSettingIsCloseMin, "0", true);
  // 退出程序 asks first; 取消 keeps the program running
  AnswerConfirmations(false);
  ASSERT_NE(nullptr, Open());
  ASSERT_TRUE(Click("quitbtn"));
  EXPECT_FALSE(driver->QuitPosted());
  ASSERT_EQ(1u, confirms->requests().size());
  EXPECT_EQ("退出程序", confirms->requests()[0].yesText);
  ::DestroyWindow(mainHwnd);
  driver->PumpUntilIdle();
  AnswerConfirmations(true);
  for (const char* how : {"quitbtn", "closebtn", "alt+f4"}) {
    ASSERT_NE(nullptr, Open()) << how;
    if (std::string(how) == "alt+f4") {
      driver->PressKey(mainHwnd, VK_F4, MK_ALT);
    } else {
      ASSERT_TRUE(Click(how));
    }
    EXPECT_TRUE(driver->QuitPosted()) << how;
    EXPECT_EQ(0, driver->QuitCode()) << how;
    EXPECT_TRUE(::IsWindow(mainHwnd)) << how;  // the loop ends; the window is not closed here
    EXPECT_TRUE(TrayCalls().empty()) << how;
    ::DestroyWindow(mainHwnd);
    driver->PumpUntilIdle();
    driver.reset();
    driver = std::make_unique<CUiTestDriver>("headless");
  }
}

TEST_F(MainWndBasicTest, LogOutTurnsAutomaticLoginOffOpensTheLoginWindowAndStopsThePushClient) {
  ASSERT_NE(nullptr, Open());
  ASSERT_TRUE(Click("main_setting"));
  ASSERT_TRUE(Click("setting_system_switch"));
  // asked first: 取消 keeps the window
  AnswerConfirmations(false);
  ASSERT_TRUE(Click("setting_logout"));
  EXPECT_TRUE(::IsWindow(mainHwnd));
  ASSERT_EQ(1u, confirms->requests().size());
  EXPECT_EQ("退出登录", confirms->requests()[0].title);
  AnswerConfirmations(true);
  ASSERT_TRUE(Click("setting_logout"));
  EXPECT_FALSE(::IsWindow(mainHwnd));
  HWND login = ::FindWindow(L"UILoginFrame", L"墨凡托接单软件登录");
  ASSERT_NE(nullptr, login);
  EXPECT_TRUE(::IsWindowVisible(login));
  EXPECT_EQ("0", pos::GetParam(pos::kSettingIsAutoLogin));
  // saved: a fresh load of the database reads it back
  pos::SetParam(pos::kSettingIsAutoLogin, "1", false);
  pos::LoadSettings();
  EXPECT_EQ("0", pos::GetParam(pos::kSettingIsAutoLogin));
  EXPECT_TRUE(CMqttClient::WaitForAllFinished(std::chrono::seconds(10)));
  EXPECT_EQ(0, CMqttClient::LiveCount());
  // mode 1: no notice box
  EXPECT_EQ(nullptr, ::FindWindow(L"UIMessageboxFrame", nullptr));
  EXPECT_FALSE(driver->QuitPosted());
}

TEST_F(MainWndBasicTest, AForcedLogOutOpensTheLoginWindowInMode2) {
  ASSERT_NE(nullptr, Open());
  std::vector<std::string> sounds;
  pos::platform::SetSoundHandler([&](const std::string& path) { sounds.push_back(path); });
  HWND notice = nullptr;
  HWND noticeOwner = nullptr;
  driver->OnNextModal([&](HWND hwnd) {
    notice = hwnd;
    noticeOwner = ::GetWindowOwner(hwnd);
    driver->Click(hwnd, L"messagebox_dlg_closebtn");
  });
  ASSERT_TRUE(::PostMessage(mainHwnd, CMainWnd::WM_FORCE_LOGOUT, 0, 0));
  ASSERT_TRUE(driver->WaitUntil([&] { return !::IsWindow(mainHwnd) && notice != nullptr; }, 10000))
      << "the main window did not close with the login window's notice shown";
  HWND login = ::FindWindow(L"UILoginFrame", nullptr);
  ASSERT_NE(nullptr, login);
  // the login window of mode 2 shows the notice over itself
  EXPECT_EQ(login, noticeOwner);
  EXPECT_EQ("0", pos::GetParam(pos::kSettingIsAutoLogin));
  EXPECT_TRUE(CMqttClient::WaitForAllFinished(std::chrono::seconds(10)));
  // a login window that does not log in on its own
  EXPECT_TRUE(RequestsTo("/login/login").empty());
  // loud: a sound, a desktop notification, and since when orders stopped
  pos::platform::SetSoundHandler(nullptr);
  EXPECT_EQ(sounds.size(), 1u);
  ASSERT_FALSE(Notifications().empty());
  EXPECT_EQ(Notifications().back().summary, "已停止接单");
  CControlUI* result = CUiTestDriver::Find(login, L"loginresult");
  ASSERT_NE(nullptr, result);
  EXPECT_TRUE(result->IsVisible());
  EXPECT_EQ(result->GetText().ToUtf8().rfind("已于 ", 0), 0u) << result->GetText().ToUtf8();
}

TEST_F(MainWndBasicTest, TheTitleBarShowsThePushConnectionAndTheLastOrder) {
  ASSERT_NE(nullptr, Open());
  // The window's own push client finds no broker and says so once; the
  // states below are set after that, so it cannot overwrite them.
  ASSERT_TRUE(driver->WaitUntil(
      [] { return pos::GetPushStatus().link == pos::PushStatus::Link::kReconnecting; }, 15000))
      << "the push client never reported its failed connection";
  pos::SetPushLink(pos::PushStatus::Link::kConnected);
  ::PostMessage(mainHwnd, pos::platform::WM_PUSH_STATUS, 0, 0);
  driver->PumpUntilIdle();
  EXPECT_EQ("● 订单推送已连接", Text("main_push_status"));

  pos::SetPushLink(pos::PushStatus::Link::kReconnecting);
  pos::NotePushOrder();
  ::PostMessage(mainHwnd, pos::platform::WM_PUSH_STATUS, 0, 0);
  driver->PumpUntilIdle();
  const std::string text = Text("main_push_status");
  EXPECT_EQ(text.rfind("● 订单推送正在重连…（", 0), 0u) << text;
  EXPECT_NE(text.find(" 起）　最近订单 "), std::string::npos) << text;
}

TEST_F(MainWndBasicTest, AForcedLogOutWhileTheFailReasonDialogIsOpenClosesTheDialogFirst) {
  SetListReply(1, ListReply("1", Rows({"71"})));
  ASSERT_NE(nullptr, Open());
  HWND dialog = nullptr;
  driver->OnNextModal([&](HWND hwnd) {
    dialog = hwnd;
    // the platform ends the login while the operator is typing the reason
    driver->TypeText(hwnd, L"waimai_order_fail_dlg_reason", L"写了一半");
    ::PostMessage(mainHwnd, CMainWnd::WM_FORCE_LOGOUT, 0, 0);
  });
  ASSERT_TRUE(driver->Click(RowButton(0, "waimai_order_list_fail")));
  ASSERT_TRUE(driver->WaitUntil([&] { return !::IsWindow(mainHwnd); }, 10000)) << "the main window did not close";
  ASSERT_NE(nullptr, dialog);
  EXPECT_FALSE(::IsWindow(dialog));
  EXPECT_TRUE(RequestsTo("/order/orderfail").empty());
  EXPECT_NE(nullptr, ::FindWindow(L"UILoginFrame", nullptr));
  EXPECT_EQ("0", pos::GetParam(pos::kSettingIsAutoLogin));
  EXPECT_TRUE(CMqttClient::WaitForAllFinished(std::chrono::seconds(10)));
}

}  // namespace
}  // namespace mainwndtest

namespace mainwndtest {
namespace {

TEST_F(MainWndBasicTest, NoticesOfUnattendedWorkShowInTheStripAndTheReadOnesCanBeDismissed) {
  ASSERT_NE(nullptr, Open());
  EXPECT_FALSE(Shown("main_work_notice"));

  // A printer outage and a refused confirmation, as the push workers set them.
  pos::SetWorkNotice("printer:shouyin", "收银打印机无法连接 (127.0.0.31)：3 张待打印", false);
  pos::SetWorkNotice("confirm:7", "订单 NO-7 自动接单失败：订单已取消", true);
  ::PostMessage(mainHwnd, pos::platform::WM_WORK_NOTICE, 0, 0);
  driver->PumpUntilIdle();
  EXPECT_TRUE(Shown("main_work_notice"));
  EXPECT_EQ("收银打印机无法连接 (127.0.0.31)：3 张待打印；订单 NO-7 自动接单失败：订单已取消",
            Text("main_work_notice_text"));
  ASSERT_TRUE(Shown("main_work_notice_dismiss"));

  // Read: the confirmation goes, the printer stays until it prints again.
  ASSERT_TRUE(Click("main_work_notice_dismiss"));
  EXPECT_EQ("收银打印机无法连接 (127.0.0.31)：3 张待打印", Text("main_work_notice_text"));
  EXPECT_FALSE(Shown("main_work_notice_dismiss"));

  pos::ClearWorkNotice("printer:shouyin");
  ::PostMessage(mainHwnd, pos::platform::WM_WORK_NOTICE, 0, 0);
  driver->PumpUntilIdle();
  EXPECT_FALSE(Shown("main_work_notice"));
}

}  // namespace
}  // namespace mainwndtest
