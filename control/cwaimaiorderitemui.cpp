// CWaimaiOrderItemUI: filling one order list row from the platform's row object.
#include "control/cwaimaiorderitemui.h"

#include <cwchar>

#include "network/apireply.h"
#include "network/cmorvantohttpclient.h"
#include "order/orderrules.h"

// Fills one row of the order list from a platform row object. SetData copies each key into the
// row's public fields as text, then sets the labels, the self-pickup and booking marks, the shop
// name and the action buttons. The buttons depend on the list state, so SetStatus has to come
// before SetData. GetInterface answers "WaimaiOrderItem" so the list can turn a built control into
// this class.
LPCTSTR CWaimaiOrderItemUI::GetClass() const { return L"WaimaiOrderItem"; }

void* CWaimaiOrderItemUI::GetInterface(LPCTSTR pstrName) {
  // A null name is not compared and goes to the base class.
  if (pstrName && std::wcscmp(pstrName, L"WaimaiOrderItem") == 0) return this;
  return CVerticalLayoutUI::GetInterface(pstrName);
}

void CWaimaiOrderItemUI::SetLabel(const wchar_t* name, const std::string& utf8) {
  // A name the row's layout lacks is skipped, so a layout without some label still fills the rest.
  if (CControlUI* control = FindSubControl(name)) control->SetText(CDuiString::FromUtf8(utf8));
}

void CWaimaiOrderItemUI::Show(const wchar_t* name, bool visible) {
  if (CControlUI* control = FindSubControl(name)) control->SetVisible(visible);
}

void CWaimaiOrderItemUI::SetData(const rapidjson::Value& row) {
  // Reads with the platform's text rule. A missing key, or a row that is not an object, gives an
  // empty text.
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
  shop_name = text("shop_name");
  // Unlike the other keys, refund_status counts only as a string: a numeric value gives an empty
  // text here.
  const rapidjson::Value* refundValue = pos::JsonMember(&row, "refund_status");
  const std::string refund_status = refundValue && refundValue->IsString() ? refundValue->GetString() : "";

  // Only exactly "1" means self-pickup; "0", empty or any other text means delivery. That choice
  // also picks the prefix of the time label.
  const bool selftake = is_selftake == "1";
  SetLabel(L"waimai_order_list_name", "姓名：" + customer_name);
  SetLabel(L"waimai_order_list_from", "订单来源：" + from_type);
  SetLabel(L"waimai_order_list_phone", "电话：" + customer_phone);
  SetLabel(L"waimai_order_list_address", "地址：" + address);
  SetLabel(L"waimai_order_list_price", "总价：" + price);
  SetLabel(L"waimai_order_list_order_num", "#" + restaurant_number + "  订单号：" + order_num);
  SetLabel(L"waimai_order_list_init_date", "下单时间：" + order_date);
  SetLabel(L"waimai_order_list_type", pos::DeliveryTypeText(is_selftake, delivery_mode));
  SetLabel(L"waimai_order_list_delivery_date", (selftake ? "取货时间：" : "配送时间：") + delivery_time);

  Show(L"waimai_order_list_ziqu", selftake);
  Show(L"waimai_order_list_yuyue", is_book == "1");
  // Rows of two shops look alike otherwise.
  const bool severalShops = CMorvantoHttpClient::GetShopIds().find(',') != std::string::npos;
  SetLabel(L"waimai_order_list_shop", shop_name);
  Show(L"waimai_order_list_shop", severalShops && !shop_name.empty());

  // status is the list state given by SetStatus before this call.
  const pos::RowActions actions = pos::RowActionsFor(status, refund_status, is_selftake, delivery_mode);
  const pos::OutcomeTexts outcome = pos::OutcomeButtonTexts(is_selftake);
  // The outcome wording is set even when the buttons end up hidden.
  SetLabel(L"waimai_order_list_success", outcome.success);
  SetLabel(L"waimai_order_list_fail", outcome.fail);
  Show(L"waimai_order_list_confirme", actions.confirme);
  Show(L"waimai_order_list_success", actions.success);
  Show(L"waimai_order_list_fail", actions.fail);
  Show(L"waimai_order_list_agree", actions.agree);
  Show(L"waimai_order_list_disagree", actions.disagree);
  Show(L"waimai_order_list_refund_status", actions.refundLine);
  // The refund text is written only when the line shows, so a hidden line keeps its earlier text.
  if (actions.refundLine) SetLabel(L"waimai_order_list_refund_status", actions.refundText);
}
