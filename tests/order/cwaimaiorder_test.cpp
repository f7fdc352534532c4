// CWaimaiOrder::InitData against the HTTPS stand-in: every member from a
// fixture reply, amounts, pockets, refund information, members of the wrong
// kind, and each way a reply fails.
#include "order/cwaimaiorder.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "support/httpsapitest.h"

namespace {

using pos::test::HttpsReply;
using pos::test::HttpsRequest;

// Checked at compile time, so a member that blocks copying breaks the build rather than the print
// path.
static_assert(std::is_copy_constructible_v<CWaimaiOrder> &&
                  std::is_copy_assignable_v<CWaimaiOrder>,
              "print workers get copies of a record");

class InitDataTest : public pos::test::HttpsApiTest {
 protected:
  InitDataTest() : HttpsApiTest("127.0.3.5") {}

  // "data" wrapped in a success envelope.
  static std::string Success(const std::string& data) {
    // errcode 0 with an errmsg and an object data is what InitData accepts. The failure test shows
    // that dropping any of the three, or giving data of another kind, logs "json error!".
    return R"({"errcode":0,"errmsg":"","data":)" + data + "}";
  }

  // The reply at the endpoint is replaced, then the order is fetched with the fixed id and order
  // number. The result is InitData's own return value.
  bool FetchWith(const std::string& reply, CWaimaiOrder* order) {
    server().Reply("/order/getorderrow", reply);
    return order->InitData("88001", "E202612120001");
  }

  // The log written since the last call.
  std::string NewLog() {
    const std::string log = LogText();
    // Taking the minimum keeps substr from throwing out_of_range if the log has become shorter
    // than the mark.
    const std::string added = log.substr(std::min(log_mark_, log.size()));
    log_mark_ = log.size();
    return added;
  }

 private:
  // Byte length of the log already handed out by NewLog.
  size_t log_mark_ = 0;
};

// Expected texts of one item, in the order ExpectItem compares them. food_name also labels each
// failure message.
struct ItemTexts {
  const char* food_name;
  const char* item_price;
  const char* quantity;
  const char* type_id;
  const char* foodpackage_id;
  const char* is_foodpackage;
  const char* pocket_id;
};

void ExpectItem(const WaimaiOrderItem& item, const ItemTexts& e) {
  EXPECT_EQ(item.food_name, e.food_name);
  EXPECT_EQ(item.item_price, e.item_price) << e.food_name;
  EXPECT_EQ(item.quantity, e.quantity) << e.food_name;
  EXPECT_EQ(item.type_id, e.type_id) << e.food_name;
  EXPECT_EQ(item.foodpackage_id, e.foodpackage_id) << e.food_name;
  EXPECT_EQ(item.is_foodpackage, e.is_foodpackage) << e.food_name;
  EXPECT_EQ(item.pocket_id, e.pocket_id) << e.food_name;
}

TEST_F(InitDataTest, FillsEveryMemberFromTheDetailReply) {
  server().Reply("/order/getorderrow",
                 pos::test::ReadFile(POS_SOURCE_DIR "/tests/order/data/orderdetail.json"));
  CWaimaiOrder order;
  ASSERT_TRUE(order.InitData("88001", "E202612120001"));

  ASSERT_EQ(server().RequestCount(), 1u);
  const HttpsRequest r = server().Requests()[0];
  EXPECT_EQ(r.endpoint, "/order/getorderrow");
  // Besides id and order_no, the request carries only the signing names nonce, sign, timestamp and
  // username.
  EXPECT_EQ(r.Names(), (std::vector<std::string>{"id", "nonce", "order_no", "sign", "timestamp",
                                                 "username"}));
  EXPECT_EQ(r.Param("id"), "88001");
  EXPECT_EQ(r.Param("order_no"), "E202612120001");
  // The server checked the sign against the other parameters.
  EXPECT_TRUE(r.signature_ok);

  // The fixture sends each kind of value: strings, integers (32-bit edge
  // values and one past), floats, null, booleans, objects and arrays.
  const std::pair<std::string CWaimaiOrder::*, const char*> texts[] = {
      {&CWaimaiOrder::id, "88001"},
      {&CWaimaiOrder::shop_id, "101"},
      {&CWaimaiOrder::restaurant_number, "17"},
      {&CWaimaiOrder::customer_id, "2147483647"},
      {&CWaimaiOrder::customer_name, "王小明"},
      {&CWaimaiOrder::phone, "13800000000"},
      {&CWaimaiOrder::address, "杭州市西湖区文三路 1 号 & 2 号"},
      {&CWaimaiOrder::memo, "不要辣，\"多\"加葱\n谢谢"},
      {&CWaimaiOrder::pay_type, "在线支付"},
      {&CWaimaiOrder::promotion, "5.500000"},       // float 5.5
      {&CWaimaiOrder::is_member_discount, ""},      // true
      {&CWaimaiOrder::member_discount, ""},         // null
      {&CWaimaiOrder::order_date, "2026-12-12 11:30:00"},
      {&CWaimaiOrder::order_status, "1"},
      {&CWaimaiOrder::courier_id, ""},              // 2147483648: outside 32 bits
      {&CWaimaiOrder::is_selftake, "0"},
      {&CWaimaiOrder::delivery_mode, "-2147483648"},
      {&CWaimaiOrder::is_dabao, "1"},
      {&CWaimaiOrder::dabao_money, "1.000000"},     // float 1.0
      {&CWaimaiOrder::order_num, "7.000000"},       // float 7.0
      {&CWaimaiOrder::from_type, ""},               // object
      {&CWaimaiOrder::is_refund, ""},               // array
      {&CWaimaiOrder::refund_status, ""},           // false
      {&CWaimaiOrder::is_pickup, "0"},
      {&CWaimaiOrder::pickup_time, ""},
      {&CWaimaiOrder::refund_failed_reason, ""},
      {&CWaimaiOrder::refund_time, "0"},
      {&CWaimaiOrder::failed_reason, ""},
      {&CWaimaiOrder::configmemo, "谢谢惠顾"},
      {&CWaimaiOrder::courier_name, "李师傅"},
      {&CWaimaiOrder::courier_phone, "13900000000"},
      {&CWaimaiOrder::order_no, "E202612120001"},
      {&CWaimaiOrder::is_firstcut, "1"},
      {&CWaimaiOrder::firstcut_value, "2.00"},
      {&CWaimaiOrder::need_to_refund, "0"},
      {&CWaimaiOrder::shop_name, "墨凡托小馆"},
      {&CWaimaiOrder::longitude, "120.123457"},     // 120.123456789 to six decimals
      {&CWaimaiOrder::latitude, "30.27"},
      {&CWaimaiOrder::open_selftake, "1"},
      {&CWaimaiOrder::delivery_date, "立即送达"},
      {&CWaimaiOrder::showordernum, "1"},
      {&CWaimaiOrder::customer_order_total, "12"},
      {&CWaimaiOrder::printer_tip_name, "外卖单"},
      {&CWaimaiOrder::is_book, "0"},
      {&CWaimaiOrder::show_qiangdan_qrcode, "1"},
      {&CWaimaiOrder::manzeng_name, "可乐一瓶"},
      {&CWaimaiOrder::show_whole_phone, "0"},
      {&CWaimaiOrder::is_apply_refund, "0"},
      {&CWaimaiOrder::first_refund_reason, ""},     // refundInfo present, but no request
      {&CWaimaiOrder::refund_info_status, ""},
      {&CWaimaiOrder::is_upstairs, "1"},
      {&CWaimaiOrder::is_delivery_upstairs, "0"},
  };
  // Members are reached through pointers to members, so the message gives the index into texts.
  // The table shows the conversion rules. Floats print with six decimals, so 5.5 becomes
  // "5.500000" and 120.123456789 is rounded. Integers within 32 bits keep their digits. true,
  // false, null, objects, arrays and 2147483648 all read as "".
  for (size_t i = 0; i < std::size(texts); ++i)
    EXPECT_EQ(order.*texts[i].first, texts[i].second) << "member #" << i;

  // Amounts are doubles: the string "3.20" gives 3.2, the integer 4 gives 4.0 and a missing coupon
  // gives 0.
  EXPECT_DOUBLE_EQ(order.discount, 3.2);   // "3.20"
  EXPECT_DOUBLE_EQ(order.coupon, 0.0);     // missing
  EXPECT_DOUBLE_EQ(order.delivery, 4.0);   // integer 4
  EXPECT_DOUBLE_EQ(order.price, 28.5);     // "28.5"

  // Items keep the order of the reply's list.
  ASSERT_EQ(order.items.size(), 3u);
  const ItemTexts gongbao{"宫保鸡丁", "12.500000", "2", "31", "0", "0", "2"};
  const ItemTexts rice{"米饭", "2", "1", "32", "", "", "1"};
  const ItemTexts cola{"可乐", "3.00", "3", "33", "5", "1", "2"};
  ExpectItem(order.items[0], gongbao);
  ExpectItem(order.items[1], rice);
  ExpectItem(order.items[2], cola);

  // Pockets "2", "1", "2": 1 -> [rice], 2 -> [gongbao, cola].
  ASSERT_EQ(order.pockets.size(), 2u);
  // Pockets iterate by key, so "1" comes before "2". Within a pocket, items keep their list order,
  // so gongbao stays ahead of cola.
  auto pocket = order.pockets.begin();
  EXPECT_EQ(pocket->first, "1");
  ASSERT_EQ(pocket->second.size(), 1u);
  ExpectItem(pocket->second[0], rice);
  ++pocket;
  EXPECT_EQ(pocket->first, "2");
  ASSERT_EQ(pocket->second.size(), 2u);
  ExpectItem(pocket->second[0], gongbao);
  ExpectItem(pocket->second[1], cola);

  // Order fields and added services are name and value pairs kept in reply order.
  ASSERT_EQ(order.order_fields.size(), 2u);
  EXPECT_EQ(order.order_fields[0].name, "发票抬头");
  EXPECT_EQ(order.order_fields[0].value, "墨凡托科技");
  EXPECT_EQ(order.order_fields[1].name, "人数");
  EXPECT_EQ(order.order_fields[1].value, "3");
  ASSERT_EQ(order.added_services.size(), 1u);
  EXPECT_EQ(order.added_services[0].name, "餐具");
  EXPECT_EQ(order.added_services[0].value, "2 套");

  // A copy owns its lists and map.
  CWaimaiOrder copy = order;
  // The copy is changed and then the source is checked, so any container shared between the two
  // would show here.
  copy.items.clear();
  copy.pockets.clear();
  copy.order_fields[0].value = "changed";
  EXPECT_EQ(order.items.size(), 3u);
  EXPECT_EQ(order.pockets.size(), 2u);
  EXPECT_EQ(order.order_fields[0].value, "墨凡托科技");
}

// Each case puts one JSON value into all four amounts. A string gives its longest numeric prefix,
// so "12.5元" gives 12.5. A string with no leading number, empty text, null, true, an integer past
// 32 bits and "1e999", which overflows a double, all give 0.
TEST_F(InitDataTest, AmountsReadTheLongestNumericPrefix) {
  const std::pair<const char*, double> cases[] = {
      {R"("28.5")", 28.5},   {"28.5", 28.5},  {"7", 7.0},         {R"("12.5元")", 12.5},
      {R"("元")", 0.0},      {R"("")", 0.0},  {"null", 0.0},      {"2147483648", 0.0},
      {R"("-1.25")", -1.25}, {"true", 0.0},   {R"("1e999")", 0.0},
  };
  for (const auto& [json, value] : cases) {
    CWaimaiOrder order;
    // Builds {"price":X,"coupon":X,"discount":X,"delivery":X}. No value here makes InitData fail.
    ASSERT_TRUE(FetchWith(Success(std::string(R"({"price":)") + json + R"(,"coupon":)" + json +
                                  R"(,"discount":)" + json + R"(,"delivery":)" + json + "}"),
                          &order))
        << json;
    EXPECT_DOUBLE_EQ(order.price, value) << json;
    EXPECT_DOUBLE_EQ(order.coupon, value) << json;
    EXPECT_DOUBLE_EQ(order.discount, value) << json;
    EXPECT_DOUBLE_EQ(order.delivery, value) << json;
  }
}

// The refund reason and status are copied only when is_apply_refund is the string "1" or the
// integer 1 and refundInfo is an object. "0", "1.0", an array refundInfo or no refundInfo leave
// both "". An integer refund_status such as 2 becomes "2".
TEST_F(InitDataTest, RefundInformationOnlyForARefundRequest) {
  struct Case {
    const char* data;
    const char* reason;
    const char* status;
  };
  const Case cases[] = {
      {R"({"is_apply_refund":"1","refundInfo":{"first_refund_reason":"送错了","refund_status":2}})",
       "送错了", "2"},
      {R"({"is_apply_refund":1,"refundInfo":{"first_refund_reason":"太慢","refund_status":"0"}})",
       "太慢", "0"},
      {R"({"is_apply_refund":"0","refundInfo":{"first_refund_reason":"送错了","refund_status":2}})",
       "", ""},
      {R"({"is_apply_refund":"1.0","refundInfo":{"first_refund_reason":"x","refund_status":1}})",
       "", ""},
      {R"({"is_apply_refund":"1","refundInfo":["送错了"]})", "", ""},
      {R"({"is_apply_refund":"1"})", "", ""},
  };
  for (const Case& c : cases) {
    CWaimaiOrder order;
    ASSERT_TRUE(FetchWith(Success(c.data), &order)) << c.data;
    EXPECT_EQ(order.first_refund_reason, c.reason) << c.data;
    EXPECT_EQ(order.refund_info_status, c.status) << c.data;
  }
}

// A list member of the wrong kind reads as empty instead of failing the fetch. is_upstairs stays
// "" whether spread_info is an empty object, an array, a string or missing.
TEST_F(InitDataTest, ListsOfTheWrongKindReadAsAbsent) {
  const char* const cases[] = {
      R"({"id":"1","order_item":[],"order_field":[],"addservice":[],"spread_info":{}})",
      R"({"id":"1","order_item":{},"order_field":"x","addservice":null,"spread_info":[1]})",
      R"({"id":"1","order_item":3,"order_field":{"name":"a"},"addservice":true,"spread_info":"1"})",
      R"({"id":"1"})",
  };
  for (const char* data : cases) {
    CWaimaiOrder order;
    ASSERT_TRUE(FetchWith(Success(data), &order)) << data;
    EXPECT_EQ(order.id, "1");
    EXPECT_TRUE(order.items.empty()) << data;
    EXPECT_TRUE(order.pockets.empty()) << data;
    EXPECT_TRUE(order.order_fields.empty()) << data;
    EXPECT_TRUE(order.added_services.empty()) << data;
    EXPECT_EQ(order.is_upstairs, "") << data;
  }
}

// Items with no pocket_id or a null one are grouped under the "" key. The non-object entry still
// becomes an item with empty fields and is the third entry of pockets[""], after "a" and "c".
TEST_F(InitDataTest, ItemsWithoutPocketShareTheEmptyKey) {
  CWaimaiOrder order;
  ASSERT_TRUE(FetchWith(Success(R"({"order_item":[
      {"food_name":"a"}, {"food_name":"b","pocket_id":"1"}, {"food_name":"c","pocket_id":null},
      "not an item"]})"),
                        &order));
  ASSERT_EQ(order.items.size(), 4u);
  EXPECT_EQ(order.items[3].food_name, "");
  ASSERT_EQ(order.pockets.size(), 2u);
  ASSERT_EQ(order.pockets[""].size(), 3u);
  EXPECT_EQ(order.pockets[""][0].food_name, "a");
  EXPECT_EQ(order.pockets[""][1].food_name, "c");
  ASSERT_EQ(order.pockets["1"].size(), 1u);
  EXPECT_EQ(order.pockets["1"][0].food_name, "b");
}

// A good fetch fills the record first: id 5, price 9.5 and one item. NewLog then drops its lines,
// so each case sees only its own log.
TEST_F(InitDataTest, FailuresLogTheirStepAndLeaveTheRecordAlone) {
  CWaimaiOrder order;
  ASSERT_TRUE(FetchWith(Success(R"({"id":"5","price":9.5,"order_item":[{"food_name":"面"}]})"),
                        &order));
  NewLog();

  struct Case {
    int status;
    std::string body;
    const char* logged;
  };
  // Each case belongs to one of three steps. A body that does not parse, including the 3 MiB
  // nesting, the truncated reply and the 500 page, logs the parse error. An envelope that is not
  // an object, lacks errcode, errmsg or data, or has a data that is not an object, logs "json
  // error!". A nonzero errcode logs errmsg, and a numeric errmsg is printed as its digits.
  const Case cases[] = {
      {200, "", "parse response error!"},
      {200, "not json", "parse response error!"},
      {500, "<html><body>500 Internal Server Error</body></html>", "parse response error!"},
      {200, R"({"errcode":0,"errmsg":"","data":{"id":"6","pri)", "parse response error!"},
      {200, std::string(3u << 20, '['), "parse response error!"},
      {200, "{\"memo\":\"" + std::string(4u << 20, 'z') + "\"", "parse response error!"},
      {200, R"([{"errcode":0,"errmsg":"","data":{"id":"6"}}])", "json error!"},
      {200, R"({"errmsg":"","data":{"id":"6"}})", "json error!"},
      {200, R"({"errcode":0,"data":{"id":"6"}})", "json error!"},
      {200, R"({"errcode":0,"errmsg":""})", "json error!"},
      {200, R"({"errcode":0,"errmsg":"","data":[{"id":"6"}]})", "json error!"},
      {200, R"({"errcode":0,"errmsg":"","data":null})", "json error!"},
      {200, R"({"errcode":1,"errmsg":"订单不存在","data":{"id":"6"}})",
       "response failed! message:订单不存在"},
      {200, R"({"errcode":1,"errmsg":404,"data":{}})", "response failed! message:404"},
  };
  for (const Case& c : cases) {
    HttpsReply reply;
    reply.status = c.status;
    reply.body = c.body;
    // The handler captures the reply by value, so it stays valid after the loop iteration ends.
    server().On("/order/getorderrow", [reply](const HttpsRequest&) { return reply; });
    // Only the first 60 bytes are shown, which keeps failure messages short for the multi-megabyte
    // bodies.
    const std::string shown = c.body.substr(0, 60);
    EXPECT_FALSE(order.InitData("6", "E6")) << shown;
    // A log line reads "[INFO] - " then the text and then " [", so the match needs the whole
    // message.
    EXPECT_NE(NewLog().find(std::string("[INFO] - ") + c.logged + " ["), std::string::npos)
        << shown;
    // A failed fetch leaves every earlier value, list and map as it was.
    EXPECT_EQ(order.id, "5") << shown;
    EXPECT_DOUBLE_EQ(order.price, 9.5) << shown;
    EXPECT_EQ(order.items.size(), 1u) << shown;
    EXPECT_EQ(order.pockets.size(), 1u) << shown;
  }

  // With the server stopped the request itself fails. Both the code line and the user message are
  // logged, and the record again stays unchanged.
  server().Stop();
  EXPECT_FALSE(order.InitData("6", "E6"));
  const std::string log = NewLog();
  EXPECT_NE(log.find("request error, ret value:7"), std::string::npos);
  EXPECT_NE(log.find("网络请求出错"), std::string::npos);
  EXPECT_EQ(order.id, "5");
}

TEST_F(InitDataTest, HugeReplyIsRead) {
  const std::string memo(4u << 20, 'm');
  CWaimaiOrder order;
  // Unlike the unterminated 4 MiB body above, a 4 MiB string inside a well-formed reply is read
  // whole, so length alone does not fail a reply.
  ASSERT_TRUE(FetchWith(Success(R"({"id":"9","memo":")" + memo + R"("})"), &order));
  EXPECT_EQ(order.id, "9");
  EXPECT_EQ(order.memo, memo);
}

}  // namespace
