// Order display rules (see orderrules.h).
#include "order/orderrules.h"

#include "order/cwaimaiorder.h"

namespace pos {
namespace {

// The text after "退款状态：" for a refund request's state (list state 7).
const char* RefundRequestText(const std::string& refundStatus) {
  // A status outside "1" to "5" gives "", so RowActionsFor's line reads just "退款状态：".
  if (refundStatus == "1") return "顾客申请退款，等待商家处理";
  if (refundStatus == "2") return "退款成功，订单失败";
  if (refundStatus == "3") return "商家已拒绝退款，等待顾客受理";
  if (refundStatus == "4") return "退款失败，订单变为已确认";
  if (refundStatus == "5") return "顾客再次发起退款，等待客服介入处理中";
  return "";
}

// Assigning every flag makes each optional set, so the page treats all six buttons as decided.
void SetAll(DetailActions& a, bool confirme, bool success, bool fail, bool agree, bool disagree, bool refund) {
  a.confirme = confirme;
  a.success = success;
  a.fail = fail;
  a.agree = agree;
  a.disagree = disagree;
  a.refund = refund;
}

// Sets whether the refund line is shown and replaces its text; a hidden line gets "".
void RefundLine(DetailActions& a, bool shown, std::string text = "") {
  a.refundLine = shown;
  a.refundText = std::move(text);
}

}  // namespace

// For ("0", "2") the text is "配送方式：外卖配送（商家自配送）"; any mode other than "1" or "2" adds nothing.
std::string DeliveryTypeText(const std::string& isSelftake, const std::string& deliveryMode) {
  if (isSelftake == "1") return "配送方式：到店自取";
  std::string text = "配送方式：外卖配送";
  if (deliveryMode == "1") text += "（平台专送）";
  if (deliveryMode == "2") text += "（商家自配送）";
  return text;
}

bool ShopReportsOutcome(const std::string& isSelftake, const std::string& deliveryMode) {
  // Only the pair ("0", "1") gives false; unknown values count as the shop reporting the outcome.
  return !(isSelftake == "0" && deliveryMode == "1");
}

OutcomeTexts OutcomeButtonTexts(const std::string& isSelftake) {
  if (isSelftake == "1") return {"自提成功", "自提失败"};
  return {"配送成功", "配送失败"};
}

RowActions RowActionsFor(int listState, const std::string& refundStatus, const std::string& isSelftake,
                         const std::string& deliveryMode) {
  RowActions a;
  switch (listState) {
    // State 1 offers confirm and fail; states 2 and 3 offer success and fail.
    case 1:
      a.confirme = a.fail = true;
      break;
    case 2:
    case 3:
      a.success = a.fail = true;
      break;
    case 7:
      a.refundLine = true;
      a.refundText = std::string("退款状态：") + RefundRequestText(refundStatus);
      // Agree shows for status "1" and "5", and disagree only for "1".
      a.agree = refundStatus == "1" || refundStatus == "5";
      a.disagree = refundStatus == "1";
      break;
    default:
      break;
  }
  // This runs after the switch, so it overrides success and fail in every state.
  if (!ShopReportsOutcome(isSelftake, deliveryMode)) a.success = a.fail = false;
  return a;
}

DetailActions DetailActionsFor(const CWaimaiOrder& order) {
  DetailActions a;
  const std::string& state = order.order_status;
  const bool refundRequested = order.is_apply_refund == "1";
  // Both states start from their own buttons and a hidden refund line. A pending refund request
  // then replaces all of the buttons with agree and disagree.
  if (state == "未处理" || state == "已确认") {
    if (state == "未处理") {
      SetAll(a, true, false, true, false, false, false);
    } else {
      SetAll(a, false, true, true, false, false, false);
    }
    RefundLine(a, false);
    if (refundRequested && order.refund_info_status == "1") {
      SetAll(a, false, false, false, true, true, false);
      RefundLine(a, true, "退款原因：" + order.first_refund_reason);
    } else if (refundRequested && order.refund_info_status == "2") {
      RefundLine(a, true, "退款状态：拒绝退款");
    } else if (refundRequested && order.refund_info_status == "3") {
      RefundLine(a, true, "退款状态：已同意退款");
    }
  } else if (state == "交易成功" || state == "已取消") {
    // Finished and cancelled orders get no buttons and no refund line.
    SetAll(a, false, false, false, false, false, false);
    RefundLine(a, false);
  } else if (state == "交易失败") {
    a.confirme = a.success = a.fail = a.agree = a.disagree = false;
    // 货到付款 orders get no refund button and no refund line.
    if (order.pay_type == "货到付款") {
      a.refund = false;
      RefundLine(a, false);
    } else {
      std::string text = "退款状态：";
      const std::string& refund = order.refund_status;
      // Only "0" offers the refund button. Any other unlisted status leaves a.refund unset, so the
      // page keeps its button, while the line shows "退款状态：" with nothing after it.
      if (refund == "0") {
        text += "未处理";
        a.refund = true;
      } else if (refund == "10") {
        text += "退款处理中，等待退款结果";
        a.refund = false;
      } else if (refund == "11") {
        text += "退款已完成";
        a.refund = false;
      } else if (refund == "12") {
        text += "退款失败，原因：" + order.refund_failed_reason;
        a.refund = false;
      }
      RefundLine(a, true, text);
    }
  }
  // The platform's own couriers deliver: the shop cannot report the outcome.
  if (!ShopReportsOutcome(order.is_selftake, order.delivery_mode)) a.success = a.fail = false;
  return a;
}

// The discount is a rate in tenths: 8.5 shows the line, while 10 and 0 do not.
bool ShowDiscountLine(double discount) { return discount > 0 && discount < 10; }

}  // namespace pos
