// Order display rules: what the order screens show for an order, as plain
// functions of the order's keys, so the list row and the detail page
// agree and the rules can be tested without a window.
//
//   DeliveryTypeText     "配送方式：…" for self-pickup and delivery, with
//                        who delivers
//   ShopReportsOutcome   whether the shop may mark the order delivered or
//                        failed (not when the platform's couriers deliver)
//   OutcomeButtonTexts   the wording of those two buttons (pickup orders
//                        are picked up, not delivered)
//   RowActionsFor        the buttons and the refund line of a list row, by
//                        the list state the row was made in
//   DetailActionsFor     the buttons and the refund line of the detail
//                        page, by the order's state text; an unknown state
//                        decides nothing (the page keeps what it showed)
//   ShowDiscountLine     whether the fee block lists the shop's discount
//
// Threads: pure functions, any thread.
#pragma once

#include <optional>
#include <string>

class CWaimaiOrder;

namespace pos {

// "配送方式：到店自取" for self-pickup ("1"); otherwise "配送方式：外卖配送"
// with "（平台专送）" for delivery mode "1", "（商家自配送）" for "2".
std::string DeliveryTypeText(const std::string& isSelftake, const std::string& deliveryMode);

// False exactly when the order is delivered (is_selftake "0") by the
// platform's own couriers (delivery_mode "1"): the platform reports the
// outcome then, and the shop gets no delivered / failed buttons.
bool ShopReportsOutcome(const std::string& isSelftake, const std::string& deliveryMode);

struct OutcomeTexts {
  const char* success;
  const char* fail;
};
// "配送成功" / "配送失败" for delivered orders, "自提成功" / "自提失败" for
// self-pickup orders.
OutcomeTexts OutcomeButtonTexts(const std::string& isSelftake);

// A list row's buttons and its refund line.
struct RowActions {
  bool confirme = false;
  bool success = false;
  bool fail = false;
  bool agree = false;
  bool disagree = false;
  bool refundLine = false;
  std::string refundText;  // the whole refund line when shown
};
// `listState` 1 to 7 as the list's tabs; `refundStatus` the row's
// refund_status string (read only in state 7).
RowActions RowActionsFor(int listState, const std::string& refundStatus, const std::string& isSelftake,
                         const std::string& deliveryMode);

// The detail page's buttons and refund line: each member is set when the
// order's state decides it and empty when the page keeps what it shows.
struct DetailActions {
  std::optional<bool> confirme, success, fail, agree, disagree, refund;
  std::optional<bool> refundLine;
  std::string refundText;  // the whole refund line when shown
};
DetailActions DetailActionsFor(const CWaimaiOrder& order);

// The fee block's "店铺折扣" line: a rate in tenths, shown only for a real
// discount (above 0 and below 10). 10 means none; 0 is what a missing
// discount reads as, never a real rate.
bool ShowDiscountLine(double discount);

}  // namespace pos
