// CWaimaiOrderItemUI: filling one order list row from the platform's row object.
#include "control/cwaimaiorderitemui.h"

#include <cwchar>

#include "network/apireply.h"

namespace {

// The text after "退款状态：" for a refund request's state (list state 7).
const char* RefundStatusText(const std::string& refundStatus) {
  if (refundStatus == "1") return "顾客申请退款，等待商家处理";
  if (refundStatus == "2") return "退款成功，订单失败";
  if (refundStatus == "3") return "商家已拒绝退款，等待顾客受理";
  if (refundStatus == "4") return "退款失败，订单变为已确认";
  if (refundStatus == "5") return "顾客再次发起退款，等待客服介入处理中";
  return "";
}

}  // namespace

LPCTSTR CWaimaiOrderItemUI::GetClass() const { return L"WaimaiOrderItem"; }

void* CWaimaiOrderItemUI::GetInterface(LPCTSTR pstrName) {
  if (pstrName && std::wcscmp(pstrName, L"WaimaiOrderItem") == 0) return this;
  return CVerticalLayoutUI::GetInterface(pstrName);
}

void CWaimaiOrderItemUI::SetLabel(const wchar_t* name, const std::string& utf8) {
  if (CControlUI* control = FindSubControl(name)) control->SetText(CDuiString::FromUtf8(utf8));
}

void CWaimaiOrderItemUI::Show(const wchar_t* name, bool visible) {
  if (CControlUI* control = FindSubControl(name)) control->SetVisible(visible);
}

void CWaimaiOrderItemUI::SetData(const rapidjson::Value& row) {
  auto text = [&row](const char* key) { return pos::JsonValueText(pos::JsonMember(&row, key)); };
  customer_name = text("customer_name");
  address = text("address");
  customer_phone = text("customer_phone");
  price = text("price");
  order_no = text("order_no");
  order_num = text("order_num");
  order_date = text("order_date");
  is_selftake = text("is_selftake");
  delivery_time = text("delivery_time");
  restaurant_number = text("restaurant_number");
  id = text("id");
  from_type = text("from_type");
  is_book = text("is_book");
  delivery_mode = text("delivery_mode");
  const rapidjson::Value* refundValue = pos::JsonMember(&row, "refund_status");
  const std::string refund_status = refundValue && refundValue->IsString() ? refundValue->GetString() : "";

  const bool selftake = is_selftake == "1";
  SetLabel(L"waimai_order_list_name", "姓名：" + customer_name);
  SetLabel(L"waimai_order_list_from", "订单来源：" + from_type);
  SetLabel(L"waimai_order_list_phone", "电话：" + customer_phone);
  SetLabel(L"waimai_order_list_address", "地址：" + address);
  SetLabel(L"waimai_order_list_price", "总价：" + price);
  SetLabel(L"waimai_order_list_order_num", "#" + restaurant_number + "  订单号：" + order_num);
  SetLabel(L"waimai_order_list_init_date", "下单时间：" + order_date);
  std::string type;
  if (selftake) {
    type = "配送方式：到店自取";
  } else {
    type = "配送方式：外卖配送";
    if (delivery_mode == "1") type += "（平台专送）";
    if (delivery_mode == "2") type += "（商家自配送）";
  }
  SetLabel(L"waimai_order_list_type", type);
  SetLabel(L"waimai_order_list_delivery_date", (selftake ? "取货时间：" : "配送时间：") + delivery_time);

  Show(L"waimai_order_list_ziqu", selftake);
  Show(L"waimai_order_list_yuyue", is_book == "1");

  bool confirme = false;
  bool success = false;
  bool fail = false;
  bool agree = false;
  bool disagree = false;
  bool refundLine = false;
  switch (status) {
    case 1:
      confirme = fail = true;
      break;
    case 2:
    case 3:
      success = fail = true;
      break;
    case 7:
      refundLine = true;
      agree = refund_status == "1" || refund_status == "5";
      disagree = refund_status == "1";
      break;
    default:
      break;
  }
  // The platform's own couriers deliver: the shop cannot report the outcome.
  if (is_selftake == "0" && delivery_mode == "1") success = fail = false;

  Show(L"waimai_order_list_confirme", confirme);
  Show(L"waimai_order_list_success", success);
  Show(L"waimai_order_list_fail", fail);
  Show(L"waimai_order_list_agree", agree);
  Show(L"waimai_order_list_disagree", disagree);
  Show(L"waimai_order_list_refund_status", refundLine);
  if (refundLine) SetLabel(L"waimai_order_list_refund_status", std::string("退款状态：") + RefundStatusText(refund_status));
}
