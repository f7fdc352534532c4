// One order list row (CWaimaiOrderItemUI built from the real
// "waimai_order_item.xml"): its texts, how values of every JSON kind read,
// the buttons of each list state, the refund states, the delivery and
// pickup rules and the marks. Expected texts are written from the rules.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <string>
#include <vector>

#include "network/logincredentials.h"
#include "orderuitest.h"

namespace ordertest {
namespace {

class OrderRowTest : public OrderUiTest {
 protected:
  OrderRowTest() : OrderUiTest("127.0.9.11") {}
  void SetUp() override {
    OrderUiTest::SetUp();
    if (!HasFatalFailure()) Open();
  }

  // A row built as the list builds it, filled in `status` from `json`.
  CWaimaiOrderItemUI* MakeRow(int status, const std::string& json) {
    CDialogBuilder builder;
    CControlUI* control = builder.Create(L"waimai_order_item.xml", &callback, &wnd->pm);
    auto* row = control ? static_cast<CWaimaiOrderItemUI*>(control->GetInterface(L"WaimaiOrderItem")) : nullptr;
    if (!row) {
      ADD_FAILURE() << "waimai_order_item.xml did not give an order row";
      delete control;
      return nullptr;
    }
    rapidjson::Document doc;
    doc.Parse(json.c_str());
    EXPECT_FALSE(doc.HasParseError()) << json;
    row->SetStatus(status);
    row->SetData(doc);
    List()->Add(row);
    return row;
  }

  static std::string T(CWaimaiOrderItemUI* row, const char* name) {
    CControlUI* c = row->FindSubControl(CDuiString::FromUtf8(name));
    return c ? c->GetText().ToUtf8() : "<missing>";
  }
  static bool V(CWaimaiOrderItemUI* row, const char* name) {
    CControlUI* c = row->FindSubControl(CDuiString::FromUtf8(name));
    return c && c->IsOwnVisible();
  }
  // The action buttons shown, in a fixed order, as one string.
  static std::string Buttons(CWaimaiOrderItemUI* row) {
    std::string shown;
    for (const char* name : {"confirme", "success", "fail", "agree", "disagree"}) {
      if (V(row, ("waimai_order_list_" + std::string(name)).c_str())) shown += std::string(shown.empty() ? "" : " ") + name;
    }
    return shown;
  }
};

TEST_F(OrderRowTest, ARowShowsItsOrder) {
  CWaimaiOrderItemUI* row = MakeRow(
      1, R"({"id":"9001","order_no":"2026121200017","order_num":"E17","restaurant_number":"17",)"
         R"("customer_name":"王先生","customer_phone":"13800000000","address":"文三路 1 号","price":"33.50",)"
         R"("order_date":"2026-12-12 11:30:00","is_selftake":"0","delivery_time":"2026-12-12 12:10",)"
         R"("from_type":"小程序","is_book":"0","delivery_mode":"2"})");
  ASSERT_NE(nullptr, row);
  EXPECT_EQ("姓名：王先生", T(row, "waimai_order_list_name"));
  EXPECT_EQ("订单来源：小程序", T(row, "waimai_order_list_from"));
  EXPECT_EQ("电话：13800000000", T(row, "waimai_order_list_phone"));
  EXPECT_EQ("地址：文三路 1 号", T(row, "waimai_order_list_address"));
  EXPECT_EQ("总价：33.50", T(row, "waimai_order_list_price"));
  EXPECT_EQ("#17  订单号：E17", T(row, "waimai_order_list_order_num"));
  EXPECT_EQ("下单时间：2026-12-12 11:30:00", T(row, "waimai_order_list_init_date"));
  EXPECT_EQ("配送方式：外卖配送（商家自配送）", T(row, "waimai_order_list_type"));
  EXPECT_EQ("配送时间：2026-12-12 12:10", T(row, "waimai_order_list_delivery_date"));
  EXPECT_FALSE(V(row, "waimai_order_list_ziqu"));
  EXPECT_FALSE(V(row, "waimai_order_list_yuyue"));
  EXPECT_FALSE(V(row, "waimai_order_list_refund_status"));
  // the keys the buttons need
  EXPECT_EQ("9001", row->id);
  EXPECT_EQ("2026121200017", row->order_no);
  EXPECT_EQ("E17", row->order_num);
  EXPECT_EQ("13800000000", row->customer_phone);
  EXPECT_EQ("2", row->delivery_mode);
}

TEST_F(OrderRowTest, ValuesOfEveryKindReadByTheTextRule) {
  struct Case {
    std::string priceJson;  // raw JSON of "price", "" for no key at all
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"12.5", "总价：12.500000"},        // a floating-point number in %f form
      {"\"12.5\"", "总价：12.5"},         // a string as sent
      {"30", "总价：30"},                 // an integer as its digits
      {"-5", "总价：-5"},
      {"3000000000", "总价："},           // outside 32 bits
      {"null", "总价："},
      {"true", "总价："},
      {"{\"yuan\":30}", "总价："},
      {"", "总价："},                     // missing
  };
  for (const Case& c : cases) {
    std::string json = R"({"id":"1","restaurant_number":17)" + (c.priceJson.empty() ? "" : ",\"price\":" + c.priceJson) + "}";
    CWaimaiOrderItemUI* row = MakeRow(1, json);
    ASSERT_NE(nullptr, row);
    EXPECT_EQ(c.expected, T(row, "waimai_order_list_price")) << json;
    EXPECT_EQ("#17  订单号：", T(row, "waimai_order_list_order_num")) << json;
  }
  // something that is not an object at all: every text is its prefix alone
  CWaimaiOrderItemUI* row = MakeRow(1, "\"not a row\"");
  ASSERT_NE(nullptr, row);
  EXPECT_EQ("姓名：", T(row, "waimai_order_list_name"));
  EXPECT_EQ("配送时间：", T(row, "waimai_order_list_delivery_date"));
  EXPECT_EQ("", row->id);
}

TEST_F(OrderRowTest, EachListStateOffersItsButtons) {
  // delivered by the shop itself, so that no delivery rule hides anything
  const std::string json = Row("5");
  const std::vector<std::pair<int, std::string>> cases = {
      {1, "confirme fail"}, {2, "success fail"}, {3, "success fail"}, {4, ""}, {5, ""}, {6, ""},
      {7, ""},  // no refund_status: neither agree nor disagree
  };
  for (const auto& [status, buttons] : cases) {
    CWaimaiOrderItemUI* row = MakeRow(status, json);
    ASSERT_NE(nullptr, row);
    EXPECT_EQ(buttons, Buttons(row)) << "state " << status;
    EXPECT_EQ(status == 7, V(row, "waimai_order_list_refund_status")) << "state " << status;
    EXPECT_EQ(status, row->GetStatus());
    EXPECT_TRUE(V(row, "waimai_order_list_print"));
    EXPECT_TRUE(V(row, "waimai_order_list_info"));
  }
}

TEST_F(OrderRowTest, RefundRowsFollowTheRefundState) {
  struct Case {
    std::string refundJson;
    std::string buttons;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"\"1\"", "agree disagree", "退款状态：顾客申请退款，等待商家处理"},
      {"\"2\"", "", "退款状态：退款成功，订单失败"},
      {"\"3\"", "", "退款状态：商家已拒绝退款，等待顾客受理"},
      {"\"4\"", "", "退款状态：退款失败，订单变为已确认"},
      {"\"5\"", "agree", "退款状态：顾客再次发起退款，等待客服介入处理中"},
      {"\"9\"", "", "退款状态："},
      {"1", "", "退款状态："},  // must be a string: the number counts as unknown
  };
  for (const Case& c : cases) {
    CWaimaiOrderItemUI* row = MakeRow(7, Row("8", "\"refund_status\":" + c.refundJson));
    ASSERT_NE(nullptr, row);
    EXPECT_EQ(c.buttons, Buttons(row)) << c.refundJson;
    EXPECT_TRUE(V(row, "waimai_order_list_refund_status")) << c.refundJson;
    EXPECT_EQ(c.line, T(row, "waimai_order_list_refund_status")) << c.refundJson;
  }
}

TEST_F(OrderRowTest, DeliveryAndPickupRules) {
  struct Case {
    std::string selftake;
    std::string mode;
    int status;
    std::string type;
    std::string date;
    std::string buttons;
    bool pickupMark;
  };
  const std::vector<Case> cases = {
      // the platform's couriers deliver: the shop reports no outcome
      {"0", "1", 2, "配送方式：外卖配送（平台专送）", "配送时间：12:00", "", false},
      {"0", "1", 1, "配送方式：外卖配送（平台专送）", "配送时间：12:00", "confirme", false},
      {"0", "2", 2, "配送方式：外卖配送（商家自配送）", "配送时间：12:00", "success fail", false},
      {"0", "3", 1, "配送方式：外卖配送", "配送时间：12:00", "confirme fail", false},
      // pickup keeps success and fail whatever the delivery mode says
      {"1", "1", 2, "配送方式：到店自取", "取货时间：12:00", "success fail", true},
      {"1", "", 3, "配送方式：到店自取", "取货时间：12:00", "success fail", true},
      // only exactly "0" counts as delivery for the platform rule
      {"", "1", 2, "配送方式：外卖配送（平台专送）", "配送时间：12:00", "success fail", false},
  };
  for (const Case& c : cases) {
    const std::string json = R"({"id":"3","delivery_time":"12:00","is_selftake":")" + c.selftake +
                             R"(","delivery_mode":")" + c.mode + "\"}";
    CWaimaiOrderItemUI* row = MakeRow(c.status, json);
    ASSERT_NE(nullptr, row);
    EXPECT_EQ(c.type, T(row, "waimai_order_list_type")) << json;
    EXPECT_EQ(c.date, T(row, "waimai_order_list_delivery_date")) << json;
    EXPECT_EQ(c.buttons, Buttons(row)) << json << " state " << c.status;
    EXPECT_EQ(c.pickupMark, V(row, "waimai_order_list_ziqu")) << json;
  }
}

TEST_F(OrderRowTest, TheBookingMarkShowsForBookedOrdersOnly) {
  for (const auto& [book, shown] : std::vector<std::pair<std::string, bool>>{{"1", true}, {"0", false}, {"", false}}) {
    CWaimaiOrderItemUI* row = MakeRow(1, R"({"id":"4","is_book":")" + book + "\"}");
    ASSERT_NE(nullptr, row);
    EXPECT_EQ(shown, V(row, "waimai_order_list_yuyue")) << book;
  }
}

TEST_F(OrderRowTest, TheShopNameShowsWhenTheAccountServesSeveralShops) {
  struct Case {
    std::string shopIds;
    std::string shopJson;  // raw "shop_name" member, "" for none
    bool shown;
  };
  for (const Case& c : std::vector<Case>{{"101,205", R"("shop_name":"文三路店")", true},
                                         {"101", R"("shop_name":"文三路店")", false},
                                         {"101,205", "", false}}) {
    pos::SetShopIds(c.shopIds);
    CWaimaiOrderItemUI* row = MakeRow(1, "{" + c.shopJson + (c.shopJson.empty() ? "" : ",") + R"("id":"6"})");
    ASSERT_NE(nullptr, row);
    EXPECT_EQ(c.shown, V(row, "waimai_order_list_shop")) << c.shopIds << " " << c.shopJson;
    if (c.shown) EXPECT_EQ("文三路店", T(row, "waimai_order_list_shop"));
  }
}

TEST_F(OrderRowTest, OutcomeButtonsSayPickupOnSelfPickupRows) {
  CWaimaiOrderItemUI* row = MakeRow(2, R"({"id":"7","is_selftake":"1","delivery_mode":"2"})");
  ASSERT_NE(nullptr, row);
  EXPECT_EQ("自提成功", T(row, "waimai_order_list_success"));
  EXPECT_EQ("自提失败", T(row, "waimai_order_list_fail"));
  row = MakeRow(2, R"({"id":"8","is_selftake":"0","delivery_mode":"2"})");
  ASSERT_NE(nullptr, row);
  EXPECT_EQ("配送失败", T(row, "waimai_order_list_fail"));
}

}  // namespace
}  // namespace ordertest
