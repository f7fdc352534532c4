// The order display rules as plain functions: the detail page's button
// table (the same cases the page itself is tested with), a list row's
// buttons by list state and refund state, the delivery text, who reports
// the outcome, the outcome buttons' wording and the discount line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "order/cwaimaiorder.h"
#include "order/detailactioncases.h"
#include "order/orderrules.h"

namespace ordertest {
namespace {

// Baseline order that each table case changes through its set function, so a case states only the
// fields it tests.
CWaimaiOrder NewSelfDeliveredOrder() {
  CWaimaiOrder o;
  o.id = "9001";
  o.order_status = "未处理";
  o.pay_type = "在线支付";
  o.is_selftake = "0";
  o.delivery_mode = "2";
  return o;
}

// The decided members shown, in the table's order; "?" marks one the
// rule leaves undecided.
std::string Shown(const pos::DetailActions& a) {
  // Pointers into a, so the loop reads the rule's own optionals; the array's order fixes the order
  // of names in the result.
  const std::pair<const char*, const std::optional<bool>*> members[] = {
      {"confirme", &a.confirme}, {"success", &a.success},   {"fail", &a.fail},
      {"agree", &a.agree},       {"disagree", &a.disagree}, {"refund", &a.refund}};
  std::string shown;
  for (const auto& [name, value] : members) {
    // One undecided member turns the whole result into "?": confirme decided false with success
    // unset gives "?", never a partial list.
    if (!value->has_value()) return "?";
    // Names joined with single spaces: confirme and fail true, the rest false, gives "confirme
    // fail"; all false gives "".
    if (**value) shown += std::string(shown.empty() ? "" : " ") + name;
  }
  return shown;
}

TEST(OrderRulesTest, DetailButtonsAndRefundLineByState) {
  for (const DetailActionCase& c : DetailActionCases()) {
    CWaimaiOrder order = NewSelfDeliveredOrder();
    c.set(order);
    const pos::DetailActions a = pos::DetailActionsFor(order);
    EXPECT_EQ(c.buttons, Shown(a)) << c.what;
    // Every table state must decide the refund line; an empty expected text in the case means the
    // line is hidden.
    ASSERT_TRUE(a.refundLine.has_value()) << c.what;
    EXPECT_EQ(!c.refundLine.empty(), *a.refundLine) << c.what;
    // The text is compared only when the line is shown, so cases with a hidden line need no text.
    if (*a.refundLine) EXPECT_EQ(c.refundLine, a.refundText) << c.what;
  }
}

TEST(OrderRulesTest, AStateOutsideTheTableDecidesOnlyWhatThePlatformsCouriersRule) {
  CWaimaiOrder order = NewSelfDeliveredOrder();
  // A status the table does not cover leaves buttons and refund line undecided while the shop
  // delivers itself.
  order.order_status = "配送中";
  pos::DetailActions a = pos::DetailActionsFor(order);
  EXPECT_EQ("?", Shown(a));
  EXPECT_FALSE(a.refundLine.has_value());
  EXPECT_FALSE(a.success.has_value());
  // With mode "1" and no self-take, the outcome is not the shop's to report, so success and fail
  // are decided false though the other buttons stay undecided.
  order.delivery_mode = "1";
  a = pos::DetailActionsFor(order);
  EXPECT_EQ(false, a.success);
  EXPECT_EQ(false, a.fail);
  EXPECT_FALSE(a.confirme.has_value());
}

TEST(OrderRulesTest, AFailedOrderWithAnUnknownRefundStateKeepsTheRefundButton) {
  CWaimaiOrder order = NewSelfDeliveredOrder();
  order.order_status = "交易失败";
  // A refund code with no text of its own: the refund button stays undecided, and the line is
  // shown with only its prefix.
  order.refund_status = "99";
  const pos::DetailActions a = pos::DetailActionsFor(order);
  EXPECT_FALSE(a.refund.has_value());
  EXPECT_EQ(true, a.refundLine);
  EXPECT_EQ("退款状态：", a.refundText);
}

TEST(OrderRulesTest, RowButtonsByListStateAndRefundState) {
  struct Case {
    int state;
    std::string refund, selftake, mode;
    std::string buttons;  // confirme success fail agree disagree, shown ones
    std::string line;     // "" when hidden
  };
  // State 2 with mode "1" shows nothing, while state 3 with self-take "1" still shows success and
  // fail; state 1 with mode "1" shows confirme alone.
  const std::vector<Case> cases = {
      {1, "", "0", "2", "confirme fail", ""},
      {2, "", "0", "2", "success fail", ""},
      {3, "", "0", "2", "success fail", ""},
      {2, "", "0", "1", "", ""},
      {3, "", "1", "1", "success fail", ""},
      {1, "", "0", "1", "confirme", ""},
      {4, "", "0", "2", "", ""},
      {5, "", "0", "2", "", ""},
      {6, "", "0", "2", "", ""},
      {7, "1", "0", "2", "agree disagree", "退款状态：顾客申请退款，等待商家处理"},
      {7, "2", "0", "2", "", "退款状态：退款成功，订单失败"},
      {7, "3", "0", "2", "", "退款状态：商家已拒绝退款，等待顾客受理"},
      {7, "4", "0", "2", "", "退款状态：退款失败，订单变为已确认"},
      {7, "5", "0", "2", "agree", "退款状态：顾客再次发起退款，等待客服介入处理中"},
      {7, "", "0", "2", "", "退款状态："},
  };
  for (const Case& c : cases) {
    const pos::RowActions a = pos::RowActionsFor(c.state, c.refund, c.selftake, c.mode);
    std::string shown;
    for (const auto& [name, on] : std::vector<std::pair<const char*, bool>>{
             {"confirme", a.confirme}, {"success", a.success}, {"fail", a.fail}, {"agree", a.agree},
             {"disagree", a.disagree}}) {
      if (on) shown += std::string(shown.empty() ? "" : " ") + name;
    }
    // Label such as "7/1/02": state, refund, then self-take and mode run together.
    const std::string what = std::to_string(c.state) + "/" + c.refund + "/" + c.selftake + c.mode;
    EXPECT_EQ(c.buttons, shown) << what;
    EXPECT_EQ(!c.line.empty(), a.refundLine) << what;
    if (a.refundLine) EXPECT_EQ(c.line, a.refundText) << what;
  }
}

TEST(OrderRulesTest, DeliveryTextOutcomeWordingAndTheDiscountLine) {
  struct Case {
    std::string selftake, mode, text;
    bool shopReports;
    std::string fail;
  };
  // An empty self-take reads as delivery in the text yet, unlike "0" with mode "1", leaves the
  // shop reporting; an empty mode gives the text without a courier kind.
  for (const Case& c : std::vector<Case>{
           {"1", "1", "配送方式：到店自取", true, "自提失败"},
           {"0", "1", "配送方式：外卖配送（平台专送）", false, "配送失败"},
           {"0", "2", "配送方式：外卖配送（商家自配送）", true, "配送失败"},
           {"", "1", "配送方式：外卖配送（平台专送）", true, "配送失败"},
           {"0", "", "配送方式：外卖配送", true, "配送失败"},
       }) {
    EXPECT_EQ(c.text, pos::DeliveryTypeText(c.selftake, c.mode)) << c.selftake << c.mode;
    EXPECT_EQ(c.shopReports, pos::ShopReportsOutcome(c.selftake, c.mode)) << c.selftake << c.mode;
    EXPECT_EQ(c.fail, pos::OutcomeButtonTexts(c.selftake).fail) << c.selftake;
  }
  // These points show the line from 0.5 to 9.99 and hide it at 0, below 0 and at 10.
  for (const auto& [discount, shown] :
       std::vector<std::pair<double, bool>>{{0, false}, {-1, false}, {0.5, true}, {8.5, true}, {9.99, true}, {10, false}}) {
    EXPECT_EQ(shown, pos::ShowDiscountLine(discount)) << discount;
  }
}

}  // namespace
}  // namespace ordertest
