// The detail page's buttons and refund line by order state, as a table
// shared by the rule's own test (tests/order/orderrules_test.cpp) and the
// page's test (tests/control/orderinfo_test.cpp). Each case changes a new,
// self-delivered, online-paid order ("未处理", delivery_mode "2") and names
// the buttons shown, in the order confirme success fail agree disagree
// refund, the state line and the refund line ("" when hidden).
#pragma once

#include <string>
#include <vector>

#include "order/cwaimaiorder.h"

namespace ordertest {

// One row holds a label for failure messages, a function that edits the base order, and the
// expected buttons as space-separated names. It then holds the state line and the refund line.
struct DetailActionCase {
  const char* what;
  // A plain function pointer, so only lambdas without captures fit.
  void (*set)(CWaimaiOrder&);
  std::string buttons;
  std::string status;
  std::string refundLine;
};

inline const std::vector<DetailActionCase>& DetailActionCases() {
  // Built once on first call as a function-local static and returned by reference to both tests.
  static const std::vector<DetailActionCase> cases = {
      {"new", [](CWaimaiOrder&) {}, "confirme fail", "订单状态：未处理", ""},
      {"confirmed", [](CWaimaiOrder& o) { o.order_status = "已确认"; }, "success fail", "订单状态：已确认", ""},
      {"finished", [](CWaimaiOrder& o) { o.order_status = "交易成功"; }, "", "订单状态：交易成功", ""},
      {"cancelled", [](CWaimaiOrder& o) { o.order_status = "已取消"; }, "", "订单状态：已取消", ""},
      {"refund asked on a new order",
       [](CWaimaiOrder& o) {
         o.is_apply_refund = "1";
         // A pending refund request replaces the confirm and fail buttons with agree and disagree,
         // and changes the state line.
         o.refund_info_status = "1";
         o.first_refund_reason = "送错了";
       },
       "agree disagree", "订单状态：顾客申请退款中，等待商家审核", "退款原因：送错了"},
      {"refund refused on a confirmed order",
       [](CWaimaiOrder& o) {
         o.order_status = "已确认";
         o.is_apply_refund = "1";
         // A refused request leaves the confirmed order's buttons and adds only the refund line.
         o.refund_info_status = "2";
       },
       "success fail", "订单状态：已确认", "退款状态：拒绝退款"},
      {"refund agreed on a new order",
       [](CWaimaiOrder& o) {
         o.is_apply_refund = "1";
         o.refund_info_status = "3";
       },
       "confirme fail", "订单状态：未处理", "退款状态：已同意退款"},
      {"refund request state the page does not know",
       [](CWaimaiOrder& o) {
         o.is_apply_refund = "1";
         // An unknown request state shows the page as for a new order, with no refund line.
         o.refund_info_status = "7";
       },
       "confirme fail", "订单状态：未处理", ""},
      {"failed, online paid, refund not yet handled",
       [](CWaimaiOrder& o) {
         o.order_status = "交易失败";
         o.failed_reason = "联系不上顾客";
         // Only this failed, online-paid case with refund_status "0" shows the refund button. Cash
         // on delivery below, with the same status, shows neither the button nor a refund line.
         o.refund_status = "0";
       },
       "refund", "订单状态：交易失败，失败原因：联系不上顾客", "退款状态：未处理"},
      {"failed, refund running",
       [](CWaimaiOrder& o) {
         o.order_status = "交易失败";
         // With failed_reason empty, the state line still ends with its label.
         o.refund_status = "10";
       },
       "", "订单状态：交易失败，失败原因：", "退款状态：退款处理中，等待退款结果"},
      {"failed, refunded",
       [](CWaimaiOrder& o) {
         o.order_status = "交易失败";
         o.refund_status = "11";
       },
       "", "订单状态：交易失败，失败原因：", "退款状态：退款已完成"},
      {"failed, refund failed",
       [](CWaimaiOrder& o) {
         o.order_status = "交易失败";
         o.refund_status = "12";
         o.refund_failed_reason = "账户异常";
       },
       "", "订单状态：交易失败，失败原因：", "退款状态：退款失败，原因：账户异常"},
      {"failed, cash on delivery",
       [](CWaimaiOrder& o) {
         o.order_status = "交易失败";
         o.pay_type = "货到付款";
         o.refund_status = "0";
       },
       "", "订单状态：交易失败，失败原因：", ""},
      {"confirmed and delivered by the platform",
       [](CWaimaiOrder& o) {
         o.order_status = "已确认";
         // delivery_mode "1" removes success and fail on a confirmed order. The next case shows
         // is_selftake "1" bringing them back.
         o.delivery_mode = "1";
       },
       "", "订单状态：已确认", ""},
      {"confirmed self-pickup with the platform's delivery mode",
       [](CWaimaiOrder& o) {
         o.order_status = "已确认";
         o.is_selftake = "1";
         o.delivery_mode = "1";
       },
       "success fail", "订单状态：已确认", ""},
  };
  return cases;
}

}  // namespace ordertest
