// The order list against the HTTPS stand-in platform: which endpoint and
// page each load asks for, the page count and paging buttons from "count",
// failed loads, replies that arrive for a state or page the list has left,
// a loader that outlives its window, and rows whose layout cannot be built.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orderuitest.h"

namespace ordertest {
namespace {

class OrderListTest : public OrderUiTest {
 protected:
  OrderListTest() : OrderUiTest("127.0.9.10") {}
};

TEST_F(OrderListTest, EachStateLoadsFromItsEndpoint) {
  const char* const endpoints[] = {"/order/getopenlist",      "/order/getconfirmedlist", "/order/getdeliverylist",
                                   "/order/getsucceededlist", "/order/getfailedlist",    "/order/getcancelledlist",
                                   "/order/getrefundorderlist"};
  for (int status = 1; status <= 7; ++status) EXPECT_STREQ(endpoints[status - 1], OrderListUI::EndpointFor(status));
  EXPECT_EQ(nullptr, OrderListUI::EndpointFor(0));
  EXPECT_EQ(nullptr, OrderListUI::EndpointFor(8));

  Open();
  SetListReply(4, ListReply("3", "[" + Row("1") + "," + Row("2") + "," + Row("3") + "]"));
  ASSERT_TRUE(LoadAndWait(4, 1));
  EXPECT_EQ(std::vector<std::string>{"1"}, PagesAsked(4));
  const auto requests = server().Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_TRUE(requests.back().signature_ok);
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), RowIds());
  EXPECT_TRUE(Shown("orderlist"));
  EXPECT_FALSE(Shown("main_orderlist_loading"));
  for (CWaimaiOrderItemUI* row : Rows()) EXPECT_EQ(4, row->GetStatus());
}

TEST_F(OrderListTest, PageCountLabelAndPagingButtonsFollowTheCount) {
  struct Case {
    std::string count;  // raw JSON
    int page;           // asked for
    std::string label;
    bool lastEnabled;
    bool nextEnabled;
    int pageAfter;
  };
  const std::vector<Case> cases = {
      {"0", 1, "第 1页/共 1页", false, false, 1},         // no orders still make one page
      {"20", 1, "第 1页/共 1页", false, false, 1},        // exactly one full page
      {"21", 1, "第 1页/共 2页", false, true, 1},
      {"41", 1, "第 1页/共 3页", false, true, 1},
      {"41", 2, "第 2页/共 3页", true, true, 2},
      {"41", 3, "第 3页/共 3页", true, false, 3},         // the last page
      {"41", 5, "第 3页/共 3页", true, false, 3},         // beyond the end: held at the last page
      {"\"45\"", 3, "第 3页/共 3页", true, false, 3},     // a string of digits counts like the number
      {"\"12abc\"", 1, "第 1页/共 1页", false, false, 1},  // leading digits only
      {"\"\"", 1, "第 1页/共 1页", false, false, 1},       // no digits: 0
  };
  Open();
  for (const Case& c : cases) {
    SetListReply(1, ListReply(c.count, "[" + Row("7") + "]"));
    ASSERT_TRUE(LoadAndWait(1, c.page)) << c.count;
    EXPECT_EQ(std::to_string(c.page), PagesAsked(1).back()) << c.count;
    EXPECT_EQ(c.label, Text("waimai_order_list_page")) << c.count << " page " << c.page;
    EXPECT_EQ(c.lastEnabled, Enabled("waimai_order_list_last")) << c.count << " page " << c.page;
    EXPECT_EQ(c.nextEnabled, Enabled("waimai_order_list_next")) << c.count << " page " << c.page;
    EXPECT_EQ(c.pageAfter, List()->GetPage()) << c.count << " page " << c.page;
    EXPECT_EQ(std::vector<std::string>{"7"}, RowIds());
  }
}

TEST_F(OrderListTest, NextAndPreviousPageLoadTheNeighbouringPage) {
  Open();
  SetListReply(2, ListReply("41", "[" + Row("1") + "]"));
  ASSERT_TRUE(LoadAndWait(2, 1));
  EXPECT_EQ(3, List()->GetPageCount());
  auto step = [&](bool next) {
    int before = loaded;
    next ? List()->NextPage() : List()->PrevPage();
    return driver->WaitUntil([&] { return loaded > before; }, 15000);
  };
  ASSERT_TRUE(step(true));
  ASSERT_TRUE(step(true));
  EXPECT_EQ("第 3页/共 3页", Text("waimai_order_list_page"));
  EXPECT_FALSE(Enabled("waimai_order_list_next"));
  // next on the last page asks for the last page again
  ASSERT_TRUE(step(true));
  ASSERT_TRUE(step(false));
  ASSERT_TRUE(step(false));
  // previous on the first page stays on it
  ASSERT_TRUE(step(false));
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "3", "2", "1", "1"}), PagesAsked(2));
  EXPECT_EQ("第 1页/共 3页", Text("waimai_order_list_page"));
  EXPECT_FALSE(Enabled("waimai_order_list_last"));
  EXPECT_TRUE(Enabled("waimai_order_list_next"));
}

TEST_F(OrderListTest, AFailedLoadShowsWhyWithARetryButton) {
  struct Case {
    std::string reply;
    std::string logLine;
    std::string shown;  // the reason under "订单加载失败"
  };
  const std::string unreadable = "平台的应答无法读取，请重试";
  const std::vector<Case> cases = {
      {"", "parse response error!", "网络请求出错，请重试"},
      {"<html>502 Bad Gateway</html>", "parse response error!", unreadable},
      {R"({"errcode":0,"errmsg":""})", "json error!", unreadable},
      {R"({"errcode":7,"errmsg":"店铺已打烊","data":{}})", "response failed! message:店铺已打烊", "店铺已打烊"},
      {R"({"errcode":0,"errmsg":"","data":{"rows":[]}})", "count error!", unreadable},
      {R"({"errcode":0,"errmsg":"","data":{"count":null,"rows":[]}})", "count error!", unreadable},
      {R"({"errcode":0,"errmsg":"","data":{"count":4.5,"rows":[]}})", "count error!", unreadable},
      {R"({"errcode":0,"errmsg":"","data":{"count":[41],"rows":[]}})", "count error!", unreadable},
      {R"({"errcode":0,"errmsg":"","data":"none"})", "count error!", unreadable},
  };
  Open();
  for (const Case& c : cases) {
    // a good page first, so that emptying the list is seen
    SetListReply(1, ListReply("2", "[" + Row("1") + "," + Row("2") + "]"));
    ASSERT_TRUE(LoadAndWait(1, 1));
    ASSERT_EQ(2u, RowIds().size());
    EXPECT_FALSE(Shown("main_orderlist_failed"));
    SetListReply(1, c.reply);
    ASSERT_TRUE(LoadAndWait(1, 1)) << c.reply;
    EXPECT_TRUE(RowIds().empty()) << c.reply;
    EXPECT_FALSE(Shown("orderlist")) << c.reply;
    EXPECT_FALSE(Shown("main_orderlist_loading")) << c.reply;
    EXPECT_TRUE(Shown("main_orderlist_failed")) << c.reply;
    EXPECT_TRUE(Shown("main_orderlist_retry")) << c.reply;
    EXPECT_EQ(c.shown, Text("main_orderlist_failed_text")) << c.reply;
    EXPECT_NE(LogText().find(c.logLine), std::string::npos) << c.logLine;
  }
}

TEST_F(OrderListTest, ANetworkFailureIsAFailedLoad) {
  Open();
  server().Stop();
  ASSERT_TRUE(LoadAndWait(1, 1));
  EXPECT_TRUE(RowIds().empty());
  EXPECT_TRUE(Shown("main_orderlist_failed"));
  EXPECT_EQ("网络请求出错，请重试", Text("main_orderlist_failed_text"));
  EXPECT_NE(LogText().find("parse response error!"), std::string::npos);
}

TEST_F(OrderListTest, ARefreshThatFailsKeepsTheRowsShown) {
  Open();
  SetListReply(1, ListReply("2", "[" + Row("1") + "," + Row("2") + "]"));
  ASSERT_TRUE(LoadAndWait(1, 1));
  SetListReply(1, "<html>502</html>");
  const int before = loaded;
  List()->Refresh();
  ASSERT_TRUE(driver->WaitUntil([&] { return loaded > before; }, 15000)) << "the refresh's reply never arrived";
  EXPECT_EQ((std::vector<std::string>{"1", "2"}), RowIds());
  EXPECT_TRUE(Shown("orderlist"));
  EXPECT_FALSE(Shown("main_orderlist_failed"));
}

TEST_F(OrderListTest, SwitchingStateWhileTheFirstLoadIsSlowShowsOnlyTheSecondState) {
  Open();
  SetListReply(1, ListReply("2", "[" + Row("101") + "," + Row("102") + "]"));
  SetListReply(2, ListReply("1", "[" + Row("201") + "]"));
  HoldEndpoint(1);
  OrderListUI* list = List();
  list->SetStatus(1);
  list->SetPage(1);
  list->Reload();
  ASSERT_TRUE(WaitForArrived(1, 1));
  // the operator picks the second tab while the first is still loading
  list->SetPage(1);
  list->SetStatus(2);
  list->Reload();
  ASSERT_TRUE(driver->WaitUntil([&] { return loaded == 1; }, 15000));
  EXPECT_EQ(std::vector<std::string>{"201"}, RowIds());
  // now the first load ends: its reply is dropped
  Release();
  ASSERT_TRUE(OrderListUI::WaitForLoaders(std::chrono::seconds(15)));
  driver->PumpUntilIdle();
  EXPECT_EQ(1, loaded);
  EXPECT_EQ(std::vector<std::string>{"201"}, RowIds());
  for (CWaimaiOrderItemUI* row : Rows()) EXPECT_EQ(2, row->GetStatus());
}

TEST_F(OrderListTest, AReplyHandedOverForAStateLeftSinceIsNotShown) {
  Open();
  SetListReply(1, ListReply("1", "[" + Row("101") + "]"));
  SetListReply(2, ListReply("1", "[" + Row("201") + "]"));
  OrderListUI* list = List();
  list->SetStatus(1);
  list->SetPage(1);
  list->Reload();
  // the first reply is handed over and its message queued, not yet handled
  ASSERT_TRUE(OrderListUI::WaitForLoaders(std::chrono::seconds(15)));
  HoldEndpoint(2);
  list->SetStatus(2);
  list->Reload();
  driver->PumpUntilIdle();
  EXPECT_EQ(1, loaded);  // the message came...
  EXPECT_TRUE(RowIds().empty());  // ...but state 1's rows were not shown
  EXPECT_TRUE(Shown("main_orderlist_loading"));
  Release();
  ASSERT_TRUE(driver->WaitUntil([&] { return loaded == 2; }, 15000));
  EXPECT_EQ(std::vector<std::string>{"201"}, RowIds());
  EXPECT_FALSE(Shown("main_orderlist_loading"));
}

TEST_F(OrderListTest, ALoaderThatEndsAfterTheWindowIsGoneDropsItsReply) {
  Open();
  SetListReply(1, ListReply("1", "[" + Row("1") + "]"));
  HoldEndpoint(1);
  List()->Reload();
  ASSERT_TRUE(WaitForArrived(1, 1));
  EXPECT_EQ(1, OrderListUI::LoaderCount());
  // the window goes and its object with it, as the main window deletes itself
  ::DestroyWindow(wnd->GetHWND());
  driver->PumpUntilIdle();
  wnd.reset();
  Release();
  ASSERT_TRUE(OrderListUI::WaitForLoaders(std::chrono::seconds(15)));
  driver->PumpUntilIdle();
  EXPECT_EQ(0, loaded);
  // it did not even try to post to the window that is gone
  EXPECT_EQ(LogText().find("PostMessage 10008"), std::string::npos);
}

TEST_F(OrderListTest, ARowLayoutThatCannotBeBuiltIsLoggedAndSkipped) {
  // a skin whose row layout is a plain label instead of an order row
  const std::string skin = Path("skin");
  pos::test::WriteFile(skin + "/main.xml", pos::test::ReadFile(std::string(POS_SOURCE_DIR) + "/skin/main.xml"));
  pos::test::WriteFile(skin + "/waimai_order_item.xml", "<Label name=\"not_a_row\"/>");
  CPaintManagerUI::SetResourcePath(CDuiString::FromUtf8(skin + "/"));
  Open();
  SetListReply(1, ListReply("2", "[" + Row("1") + "," + Row("2") + "]"));
  ASSERT_TRUE(LoadAndWait(1, 1));
  EXPECT_TRUE(RowIds().empty());
  EXPECT_TRUE(Shown("orderlist"));
  EXPECT_EQ("第 1页/共 1页", Text("waimai_order_list_page"));
  const std::string log = LogText();
  std::size_t first = log.find("create waimai_order_item fail!");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(log.find("create waimai_order_item fail!", first + 1), std::string::npos);  // once per row
}

}  // namespace
}  // namespace ordertest
