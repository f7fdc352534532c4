// Orders at the sandbox platform: the six actions of the program move an
// order to its new state (and refuse when the state does not allow them),
// refund requests and refunds pass through their states, the platform moves
// orders on by itself, and generated orders are complete and add up.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "order/cwaimaiorder.h"
#include "sandboxcatalogue.h"
#include "sandboxfixture.h"

namespace {

class SandboxOrdersTest : public SandboxFixture {
 protected:
  void SetUp() override {
    SandboxFixture::SetUp();
    ASSERT_TRUE(StartSandbox(QuietOptions("127.0.12.11")));
    // The demo account sees both shops, so every order the tests add is reachable.
    SignIn("demo", "demo123");
  }

  sandbox::OrderStore& store() { return platform().store(); }

  std::string NewOrder() {
    sandbox::Order o;
    // EXPECT rather than ASSERT, since an ASSERT cannot return a value; on failure the id is
    // whatever the Order holds by default.
    EXPECT_TRUE(store().AddOrder("", std::time(nullptr), &o));
    return o.id;
  }

  // A new order for which `wanted` holds (the generator is seeded, so the
  // search ends the same way every time).
  std::string NewOrderWhere(const std::function<bool(const sandbox::Order&)>& wanted) {
    // Gives up after 100 tries and returns an empty id, so the test goes on with a recorded
    // failure.
    for (int i = 0; i < 100; ++i) {
      sandbox::Order o;
      EXPECT_TRUE(store().AddOrder("", std::time(nullptr), &o));
      if (wanted(o)) return o.id;
    }
    ADD_FAILURE() << "no such order among 100";
    return "";
  }

  // The order as the program reads it.
  CWaimaiOrder Fetch(const std::string& id) {
    sandbox::Order stored;
    EXPECT_TRUE(store().Find(id, &stored)) << id;
    CWaimaiOrder order;
    // Reading through InitData with the stored order_no checks the platform's reply as the program
    // parses it.
    EXPECT_TRUE(order.InitData(id, stored.order_no)) << id;
    return order;
  }

  // The refund state shown in the refund list for `id` ("" when absent).
  std::string RefundListState(const std::string& id) {
    rapidjson::Document reply;
    // Only page 1 is scanned, which holds every order while a test has twenty or fewer.
    EXPECT_TRUE(Call("/order/getrefundorderlist", {{"page", "1"}}, &reply));
    for (const auto& row : reply["data"]["rows"].GetArray())
      if (id == row["id"].GetString()) return row["refund_status"].GetString();
    return "";
  }

  int ListCount(const std::string& endpoint) {
    rapidjson::Document reply;
    EXPECT_TRUE(Call(endpoint, {{"page", "1"}}, &reply));
    // count is the list's total across all pages, not just page 1's rows.
    return reply["data"]["count"].GetInt();
  }
};

bool PaidOnline(const sandbox::Order& o) { return o.pay_type == "在线支付"; }

TEST_F(SandboxOrdersTest, ActionsMoveTheOrderToItsNewState) {
  const std::string a = NewOrder();
  const std::string b = NewOrder();
  const std::string c = NewOrder();
  struct Step {
    const char* what;
    std::function<bool()> action;
    bool accepted;
    std::string id;
    std::string state;  // order_status afterwards
  };
  // The steps run in order and build on each other: a is confirmed and then delivered, b is
  // failed, and c stays new. The batch "c,a" is refused as a whole because a is already delivered,
  // and c stays new.
  const Step steps[] = {
      {"confirm a new order", [&] { return CWaimaiOrder().ConfirmeOrder(a); }, true, a, "已确认"},
      {"confirm it again", [&] { return CWaimaiOrder().ConfirmeOrder(a); }, false, a, "已确认"},
      {"deliver an unconfirmed order", [&] { return CWaimaiOrder().SuccessOrder(b); }, false, b,
       "未处理"},
      {"fail it", [&] { return CWaimaiOrder().FailOrder(b, "商品已售罄"); }, true, b, "交易失败"},
      {"deliver the confirmed one", [&] { return CWaimaiOrder().SuccessOrder(a); }, true, a,
       "交易成功"},
      {"fail a delivered order", [&] { return CWaimaiOrder().FailOrder(a, "超时"); }, false, a,
       "交易成功"},
      {"fail without a reason", [&] { return CWaimaiOrder().FailOrder(c, ""); }, false, c,
       "未处理"},
      {"agree to a refund nobody asked for", [&] { return CWaimaiOrder().AgreeRefund(c); },
       false, c, "未处理"},
      {"refund an order that has not failed", [&] { return CWaimaiOrder().Refund(c); }, false, c,
       "未处理"},
      {"confirm two orders when one cannot be",
       [&] { return CWaimaiOrder().ConfirmeOrder(c + "," + a); }, false, c, "未处理"},
      {"confirm an order that does not exist",
       [&] { return CWaimaiOrder().ConfirmeOrder("999999"); }, false, c, "未处理"},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(s.action(), s.accepted) << s.what;
    // The state is checked after refused steps too, which must leave the order unchanged.
    EXPECT_EQ(Fetch(s.id).order_status, s.state) << s.what;
  }
  EXPECT_EQ(Fetch(b).failed_reason, "商品已售罄");
  // The lists then hold c, nothing, a and b in turn.
  EXPECT_EQ(ListCount("/order/getopenlist"), 1);
  EXPECT_EQ(ListCount("/order/getconfirmedlist"), 0);
  EXPECT_EQ(ListCount("/order/getsucceededlist"), 1);
  EXPECT_EQ(ListCount("/order/getfailedlist"), 1);
}

TEST_F(SandboxOrdersTest, ARefundRequestPassesThroughItsStates) {
  const std::string id = NewOrderWhere(PaidOnline);
  ASSERT_TRUE(CWaimaiOrder().ConfirmeOrder(id));
  // Refund-list states across the test: none, 1 after the request, 3 once refused, 5 after the
  // second request, 2 once agreed. refund_info_status moves 1, 2, 1, 3.
  EXPECT_EQ(RefundListState(id), "");

  ASSERT_TRUE(platform().RequestRefund(id).ok);
  EXPECT_EQ(RefundListState(id), "1");
  CWaimaiOrder o = Fetch(id);
  EXPECT_EQ(o.is_apply_refund, "1");
  EXPECT_EQ(o.refund_info_status, "1");
  EXPECT_FALSE(o.first_refund_reason.empty());
  EXPECT_FALSE(CWaimaiOrder().SuccessOrder(id)) << "a waiting refund request blocks delivery";

  EXPECT_TRUE(CWaimaiOrder().DisagreeRefund(id));
  EXPECT_EQ(RefundListState(id), "3");
  EXPECT_EQ(Fetch(id).refund_info_status, "2");
  EXPECT_FALSE(CWaimaiOrder().DisagreeRefund(id)) << "nothing left to refuse";

  // RequestRefund is the customer's side, driven through the sandbox directly rather than the
  // program's client.
  ASSERT_TRUE(platform().RequestRefund(id).ok);  // the customer asks again
  EXPECT_EQ(RefundListState(id), "5");
  EXPECT_EQ(Fetch(id).refund_info_status, "1");
  EXPECT_FALSE(CWaimaiOrder().DisagreeRefund(id)) << "the second request can only be agreed to";

  EXPECT_TRUE(CWaimaiOrder().AgreeRefund(id));
  EXPECT_EQ(RefundListState(id), "2");
  o = Fetch(id);
  // Agreeing to the refund also ends the order in the same failed state that FailOrder gives.
  EXPECT_EQ(o.order_status, "交易失败");
  EXPECT_EQ(o.refund_status, "11");
  EXPECT_EQ(o.refund_info_status, "3");
  EXPECT_EQ(o.is_refund, "1");
  EXPECT_FALSE(CWaimaiOrder().Refund(id)) << "already refunded";
  EXPECT_FALSE(platform().RequestRefund(id).ok) << "a failed order cannot ask again";
}

TEST_F(SandboxOrdersTest, TheShopRefundsAFailedOrderPaidOnline) {
  const std::string online = NewOrderWhere(PaidOnline);
  const std::string cash =
      NewOrderWhere([](const sandbox::Order& o) { return o.pay_type == "货到付款"; });
  ASSERT_TRUE(CWaimaiOrder().FailOrder(online, "顾客联系不上"));
  ASSERT_TRUE(CWaimaiOrder().FailOrder(cash, "顾客联系不上"));
  // Only an order paid online gets a refund status on failing: "0" for it, empty for cash on
  // delivery.
  EXPECT_EQ(Fetch(online).refund_status, "0");
  EXPECT_EQ(Fetch(cash).refund_status, "");

  EXPECT_FALSE(CWaimaiOrder().Refund(cash)) << "nothing was paid";
  EXPECT_TRUE(CWaimaiOrder().Refund(online));
  // The shop's refund sets "10". The platform moves it to "11" exactly ten seconds after
  // refund_changed: at +9 it is still "10", at +10 it has changed.
  EXPECT_EQ(Fetch(online).refund_status, "10");
  EXPECT_FALSE(CWaimaiOrder().Refund(online)) << "already refunding";

  sandbox::Order stored;
  ASSERT_TRUE(store().Find(online, &stored));
  store().Advance(stored.refund_changed + 9, 0);
  EXPECT_EQ(Fetch(online).refund_status, "10");
  store().Advance(stored.refund_changed + 10, 0);
  EXPECT_EQ(Fetch(online).refund_status, "11");
}

TEST_F(SandboxOrdersTest, PlatformCouriersTakeConfirmedOrdersAndDeliverThem) {
  const std::string platformDelivery = NewOrderWhere(
      [](const sandbox::Order& o) { return o.is_selftake == "0" && o.delivery_mode == "1"; });
  const std::string shopDelivery = NewOrderWhere(
      [](const sandbox::Order& o) { return o.is_selftake == "0" && o.delivery_mode == "2"; });
  ASSERT_TRUE(CWaimaiOrder().ConfirmeOrder(platformDelivery));
  ASSERT_TRUE(CWaimaiOrder().ConfirmeOrder(shopDelivery));
  sandbox::Order stored;
  ASSERT_TRUE(store().Find(platformDelivery, &stored));
  const std::time_t confirmed = stored.state_changed;

  // Courier delay 30 s: taken after 30 s, delivered 60 s after that.
  store().Advance(confirmed + 29, 30);
  EXPECT_EQ(Fetch(platformDelivery).order_status, "已确认");
  // The boundaries are inclusive: at +29 still confirmed, at +30 on the way, at +89 still on the
  // way, at +90 delivered.
  store().Advance(confirmed + 30, 30);
  EXPECT_EQ(Fetch(platformDelivery).order_status, "配送中");
  store().Advance(confirmed + 89, 30);
  EXPECT_EQ(Fetch(platformDelivery).order_status, "配送中");
  store().Advance(confirmed + 90, 30);
  EXPECT_EQ(Fetch(platformDelivery).order_status, "交易成功");

  // The shop's own courier: the shop marks it delivered; it has a courier.
  const CWaimaiOrder own = Fetch(shopDelivery);
  EXPECT_EQ(own.order_status, "已确认");
  EXPECT_GT(std::stoi(own.courier_id), 0);
  EXPECT_FALSE(own.courier_name.empty());
}

TEST_F(SandboxOrdersTest, CustomersCancelUnfinishedOrdersOnly) {
  const std::string open = NewOrder();
  const std::string done = NewOrder();
  ASSERT_TRUE(CWaimaiOrder().ConfirmeOrder(done));
  ASSERT_TRUE(CWaimaiOrder().SuccessOrder(done));
  // Only the new order can be cancelled; a delivered order and an unknown id are refused.
  EXPECT_TRUE(platform().CancelOrder(open).ok);
  EXPECT_FALSE(platform().CancelOrder(done).ok);
  EXPECT_FALSE(platform().CancelOrder("999999").ok);
  EXPECT_EQ(Fetch(open).order_status, "已取消");
  EXPECT_EQ(ListCount("/order/getcancelledlist"), 1);
}

// Cents of a money text or double, rounded.
long Cents(double amount) { return std::lround(amount * 100); }

TEST_F(SandboxOrdersTest, GeneratedOrdersAreCompleteAndTheirTotalsAddUp) {
  std::set<std::string> seen;  // features met across the orders
  // Eighty seeded orders; the seen set must end up exactly equal to the list below, so every
  // feature occurs at least once.
  for (int i = 0; i < 80; ++i) {
    const std::string id = NewOrder();
    const CWaimaiOrder o = Fetch(id);
    SCOPED_TRACE("order " + id);
    const sandbox::Shop* shop = sandbox::FindShop(o.shop_id);
    ASSERT_NE(shop, nullptr);
    EXPECT_EQ(o.shop_name, shop->name);
    EXPECT_EQ(o.order_status, "未处理");
    ASSERT_FALSE(o.items.empty());

    // Goods: known categories, set menus followed by their parts at 0.00,
    // pockets numbered from 1.
    std::set<std::string> types;
    for (const sandbox::GoodsType& t : shop->goods_types) types.insert(t.type_id);
    long goods = 0;
    for (std::size_t k = 0; k < o.items.size(); ++k) {
      const WaimaiOrderItem& item = o.items[k];
      EXPECT_EQ(types.count(item.type_id), 1u) << item.food_name;
      // Goods are summed in cents as unit price times quantity. Cents rounds float error, e.g.
      // 19.9 * 100 is just under 1990 but gives 1990.
      goods += Cents(std::stod(item.item_price)) * std::stol(item.quantity);
      if (item.is_foodpackage == "1") {
        seen.insert("set menu");
        // Checked first so that indexing k + 1 stays in range.
        ASSERT_LT(k + 1, o.items.size());
        EXPECT_EQ(o.items[k + 1].foodpackage_id, item.foodpackage_id);
        EXPECT_EQ(o.items[k + 1].item_price, "0.00");
      }
    }
    int pocket = 1;
    // Pocket keys must run "1", "2", … with no gaps, in the order pockets iterates.
    for (const auto& entry : o.pockets) EXPECT_EQ(entry.first, std::to_string(pocket++));
    if (o.pockets.size() > 1) seen.insert("several pockets");

    // The total: goods at the discount rate, plus fees, minus reductions.
    long total = o.discount < 10 ? std::lround(goods * o.discount / 10) : goods;
    total += Cents(o.delivery);
    if (o.is_dabao == "1") total += Cents(std::stod(o.dabao_money));
    for (const WaimaiOrderField& s : o.added_services) total += Cents(std::stod(s.value));
    if (o.is_member_discount == "1") total -= Cents(std::stod(o.member_discount));
    if (o.is_firstcut == "1") total -= Cents(std::stod(o.firstcut_value));
    // A promotion carries its reduction after the first colon; for example "…:5" takes 500 cents
    // off.
    const std::size_t colon = o.promotion.find(':');
    if (colon != std::string::npos) total -= Cents(std::stod(o.promotion.substr(colon + 1)));
    total -= Cents(o.coupon);
    // The expected total is floored at one cent, so an order whose reductions exceed its cost is
    // priced 0.01. One cent of rounding is allowed.
    EXPECT_LE(std::labs(Cents(o.price) - std::max(total, 1L)), 1) << "price " << o.price;

    // The kind of order and its times.
    if (o.is_selftake == "1") {
      seen.insert("self-pickup");
      EXPECT_EQ(o.delivery, 0);
      EXPECT_EQ(o.delivery_date.size(), 5u) << o.delivery_date;  // HH:MM
    } else if (o.is_book == "1") {
      seen.insert("booked");
      EXPECT_EQ(o.delivery_date.size(), 16u) << o.delivery_date;  // YYYY-MM-DD HH:MM
    } else {
      EXPECT_EQ(o.delivery_date, "立即送达");
    }
    EXPECT_FALSE(o.customer_name.empty());
    // Eleven characters, the length of every generated phone number.
    EXPECT_EQ(o.phone.size(), 11u);
    EXPECT_FALSE(o.address.empty());
    if (o.pay_type == "货到付款") seen.insert("cash on delivery");
    if (!o.manzeng_name.empty()) seen.insert("gift");
    if (o.coupon > 0) seen.insert("coupon");
    if (o.discount < 10) seen.insert("discount");
    if (colon != std::string::npos) seen.insert("spend and save");
    if (o.is_member_discount == "1") seen.insert("member discount");
    if (o.is_firstcut == "1") seen.insert("first order");
    if (!o.added_services.empty()) seen.insert("added service");
    if (!o.memo.empty()) seen.insert("remark");
    if (o.order_fields.size() >= 2) seen.insert("order fields");
    if (o.is_upstairs == "0") seen.insert("upstairs");
    if (o.show_qiangdan_qrcode == "1") seen.insert("courier code");
  }
  EXPECT_EQ(seen, (std::set<std::string>{"added service", "booked", "cash on delivery", "coupon",
                                         "courier code", "discount", "first order", "gift",
                                         "member discount", "order fields", "remark",
                                         "self-pickup", "set menu", "several pockets",
                                         "spend and save", "upstairs"}));
}

}  // namespace
