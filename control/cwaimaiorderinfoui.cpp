// CWaimaiOrderInfoUI: filling the order detail page from an order record.
//
// Heights: the goods list is 30 px per row (pocket rows, items, blank rows,
// the gift row) plus 30; the fees block 30 px per line; the upper block
// ("waimai_order_info_page_layout_1") is goods + fees + 133 for its fixed
// parts, 32 less when the customer left no remark (its strip is hidden);
// a missing discount lists no "店铺折扣" line; the lower block ("waimai_order_info_page_layout_3") is 211 for its
// fixed lines, or 30 per extra field + 181 when two or more fields are
// listed, plus 30 for the refund line and 30 for the shop's remark.
#include "control/cwaimaiorderinfoui.h"

#include <cstdlib>
#include <cwchar>
#include <optional>

#include "network/apireply.h"
#include "order/orderrules.h"
#include "tool/textcodec.h"

namespace {

constexpr int kGoodsExtra = 30;
constexpr int kUpperFixed = 133;
constexpr int kLowerFixed = 211;
constexpr int kLowerWithFields = 181;
constexpr int kMemoHeight = 32;  // the remark strip, part of the upper block's fixed parts

// A decimal integer from the leading part of a text (blanks, sign, digits);
// 0 when there is none.
long long LeadingInteger(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

}  // namespace

LPCTSTR CWaimaiOrderInfoUI::GetClass() const { return L"WaimaiOrderInfo"; }

void* CWaimaiOrderInfoUI::GetInterface(LPCTSTR pstrName) {
  if (pstrName && std::wcscmp(pstrName, L"WaimaiOrderInfo") == 0) return this;
  return CVerticalLayoutUI::GetInterface(pstrName);
}

CControlUI* CWaimaiOrderInfoUI::Sub(const wchar_t* name) { return FindSubControl(name); }

void CWaimaiOrderInfoUI::SetLabel(const wchar_t* name, const std::string& utf8) {
  if (CControlUI* control = Sub(name)) control->SetText(CDuiString::FromUtf8(utf8));
}

void CWaimaiOrderInfoUI::Show(const wchar_t* name, bool visible) {
  if (CControlUI* control = Sub(name)) control->SetVisible(visible);
}

void CWaimaiOrderInfoUI::ShowButton(const wchar_t* name, bool visible) {
  CControlUI* button = m_pManager ? m_pManager->FindControl(name) : Sub(name);
  if (button) button->SetVisible(visible);
}

void CWaimaiOrderInfoUI::AddGoodsRow(CDialogBuilder& builder, bool& loaded, CContainerUI* list,
                                     const std::string& name, const std::string& quantity,
                                     const std::string& price) {
  CControlUI* row = loaded ? builder.Create(nullptr, m_pManager)
                           : builder.Create(L"waimai_order_info_page_listitem.xml", nullptr, m_pManager);
  loaded = true;
  if (!row) return;  // the skin archive lacks the row layout (logged by the builder)
  auto* container = static_cast<CContainerUI*>(row->GetInterface(L"Container"));
  auto set = [container](const wchar_t* label, const std::string& utf8) {
    if (CControlUI* control = container ? container->FindSubControl(label) : nullptr) {
      control->SetText(CDuiString::FromUtf8(utf8));
    }
  };
  set(L"waimai_order_info_page_listitem_foodname", name);
  set(L"waimai_order_info_page_listitem_quantity", quantity);
  set(L"waimai_order_info_page_listitem_price", price);
  list->Add(row);
}

void CWaimaiOrderInfoUI::AddLine(CContainerUI* container, const std::string& utf8) {
  auto* line = new CLabelUI();
  line->ApplyAttributeList("font=\"3\" textcolor=\"#FF333333\" textpadding=\"0,0,0,0\" endellipsis=\"true\"");
  line->SetFixedHeight(kLineHeight);
  line->SetText(CDuiString::FromUtf8(utf8));
  container->Add(line);
}

void CWaimaiOrderInfoUI::SetData(CWaimaiOrder& data) {
  // 1. header
  SetLabel(L"waimai_order_info_page_liushuihao", "#" + data.restaurant_number);
  SetLabel(L"waimai_order_info_page_order_num", "订单号：" + data.order_num);

  // 2.-4. goods by pocket, the gift, the list's height
  auto* foodlist = static_cast<CContainerUI*>(Sub(L"waimai_order_info_page_foodlist")
                                                  ? Sub(L"waimai_order_info_page_foodlist")->GetInterface(L"Container")
                                                  : nullptr);
  int goodsHeight = kLineHeight * static_cast<int>(data.items.size() + 2 * data.pockets.size()) + kGoodsExtra;
  if (foodlist) {
    foodlist->RemoveAll();
    CDialogBuilder builder;
    bool loaded = false;
    for (const auto& [pocketId, items] : data.pockets) {
      AddGoodsRow(builder, loaded, foodlist, "*口袋" + pocketId, "", "");
      for (const WaimaiOrderItem& item : items) {
        AddGoodsRow(builder, loaded, foodlist, item.food_name, item.quantity, item.item_price);
      }
      AddGoodsRow(builder, loaded, foodlist, "", "", "");
    }
    if (!data.manzeng_name.empty()) {
      // shown as the system code page (GBK) carries it: what GBK lacks is lost
      std::string gift = pos::GbkToUtf8(pos::ToPrinterText("【满赠】" + data.manzeng_name));
      AddGoodsRow(builder, loaded, foodlist, gift, "", "");
    }
  }
  if (!data.manzeng_name.empty()) goodsHeight += kLineHeight;
  if (foodlist) foodlist->SetFixedHeight(goodsHeight);

  // 5. the customer's remark; its strip only when there is one
  SetLabel(L"waimaorder_info_page_memo", "备注：" + data.memo);
  Show(L"waimaorder_info_page_memo", !data.memo.empty());

  // 6. fees and reductions
  int feesHeight = 0;
  CControlUI* feesControl = Sub(L"waimai_order_info_page_fees");
  auto* fees = feesControl ? static_cast<CContainerUI*>(feesControl->GetInterface(L"Container")) : nullptr;
  if (fees) {
    fees->RemoveAll();
    int lines = 0;
    auto add = [&](const std::string& text) {
      AddLine(fees, text);
      ++lines;
    };
    if (data.delivery > 0) add("配送费：" + pos::FormatMoney(data.delivery));
    if (data.is_dabao == "1") add("打包费：" + data.dabao_money);
    for (const WaimaiOrderField& service : data.added_services) {
      add(service.name + "：" + pos::FormatMoney(pos::TextToDouble(service.value)));
    }
    if (pos::ShowDiscountLine(data.discount)) add("店铺折扣：" + pos::FormatMoney(data.discount) + "折");
    if (data.is_member_discount == "1") add("会员优惠：-" + data.member_discount);
    if (data.is_firstcut == "1") add("首单优惠：-" + data.firstcut_value);
    std::string::size_type colon = data.promotion.find(':');
    if (colon != std::string::npos) {
      add("满减优惠：-" + pos::FormatMoney(pos::TextToDouble(data.promotion.substr(colon + 1))));
    }
    if (data.coupon > 0) add("优惠券：-" + pos::FormatMoney(data.coupon));
    if (lines == 0) {
      fees->SetVisible(false);
      Show(L"waimai_order_info_page_fees_line", false);
    } else {
      feesHeight = kLineHeight * lines;
      fees->SetVisible(true);
      Show(L"waimai_order_info_page_fees_line", true);
      fees->SetFixedHeight(feesHeight);
    }
  }

  // 7.-8. total and the upper block's height
  SetLabel(L"waimai_order_info_page_totalprice", "总计：￥" + pos::FormatMoney(data.price));
  if (CControlUI* upper = Sub(L"waimai_order_info_page_layout_1")) {
    upper->SetFixedHeight(goodsHeight + feesHeight + kUpperFixed - (data.memo.empty() ? kMemoHeight : 0));
  }

  // 9. customer and order time
  SetLabel(L"waimai_order_info_page_name", "姓名：" + data.customer_name);
  SetLabel(L"waimai_order_info_page_phone", "电话：" + data.phone);
  SetLabel(L"waimai_order_info_page_address", "地址：" + data.address);
  SetLabel(L"waimai_order_info_page_init_date", "下单时间：" + data.order_date);

  // 10. courier
  if (LeadingInteger(data.courier_id) > 0) {
    Show(L"waimai_order_info_page_qishouinfo", true);
    SetLabel(L"waimai_order_info_page_qishou_name", "骑手姓名：" + data.courier_name);
    SetLabel(L"waimai_order_info_page_qishou_phone", "骑手电话：" + data.courier_phone);
    SetLabel(L"waimai_order_info_page_qishou_type", "骑手类型：商家自配送骑手");
  } else {
    Show(L"waimai_order_info_page_qishouinfo", false);
  }

  // 11.-14. delivery mode, shop, state, source
  const bool selftake = data.is_selftake == "1";
  SetLabel(L"waimai_order_info_page_delivery_type", pos::DeliveryTypeText(data.is_selftake, data.delivery_mode));
  SetLabel(L"waimai_order_info_page_shopname", "店铺名字：" + data.shop_name);
  const std::string& state = data.order_status;
  const bool refundRequested = data.is_apply_refund == "1";
  std::string stateText = "订单状态：" + state;
  if (state == "交易失败") {
    stateText += "，失败原因：" + data.failed_reason;
  } else if (refundRequested && data.refund_info_status == "1") {
    stateText = "订单状态：顾客申请退款中，等待商家审核";
  }
  SetLabel(L"waimai_order_info_page_status", stateText);
  SetLabel(L"waimai_order_info_page_type", "订单来源：" + data.from_type);

  // 15. extra order fields: all but the last
  int lowerHeight = kLowerFixed;
  CControlUI* fieldControl = Sub(L"waimai_order_info_page_field");
  auto* fields = fieldControl ? static_cast<CContainerUI*>(fieldControl->GetInterface(L"Container")) : nullptr;
  if (fields) {
    fields->RemoveAll();
    const std::size_t n = data.order_fields.size();
    if (n >= 2) {
      for (std::size_t i = 0; i + 1 < n; ++i) {
        AddLine(fields, data.order_fields[i].name + "：" + data.order_fields[i].value);
      }
      fields->SetFixedHeight(kLineHeight * static_cast<int>(n - 1));
      fields->SetVisible(true);
      lowerHeight = kLineHeight * static_cast<int>(n) + kLowerWithFields;
    } else {
      fields->SetVisible(false);
    }
  }

  // 16.-17. time and payment
  SetLabel(L"waimai_order_info_page_delivery_time", (selftake ? "自取时间：" : "配送时间：") + data.delivery_date);
  SetLabel(L"waimai_order_info_page_pay_type", "付款方式：" + data.pay_type);
  const bool cashOnDelivery = data.pay_type == "货到付款";
  Show(L"waimai_order_info_page_huodaofukuan", cashOnDelivery);

  // 18.-19. buttons and the refund line by state
  ShowActions(data);
  CControlUI* refundStatus = Sub(L"waimai_order_info_page_refund_status");
  const int refundHeight = refundStatus && refundStatus->IsOwnVisible() ? kLineHeight : 0;

  // 20.-21. the shop's remark and the lower block's height
  int remarkHeight = 0;
  if (!data.configmemo.empty()) {
    SetLabel(L"waimai_order_info_page_configmemo", "商家备注：" + data.configmemo);
    Show(L"waimai_order_info_page_configmemo", true);
    remarkHeight = kLineHeight;
  } else {
    Show(L"waimai_order_info_page_configmemo", false);
  }
  if (CControlUI* lower = Sub(L"waimai_order_info_page_layout_3")) {
    lower->SetFixedHeight(lowerHeight + refundHeight + remarkHeight);
  }
}

void CWaimaiOrderInfoUI::ShowActions(const CWaimaiOrder& data) {
  // A state outside the table leaves the buttons as they were for this
  // order; for another order they start hidden, so no button of the order
  // shown before is offered for this one.
  static const wchar_t* const kButtons[] = {L"waimai_order_info_page_confirme", L"waimai_order_info_page_success",
                                            L"waimai_order_info_page_fail",     L"waimai_order_info_page_agree",
                                            L"waimai_order_info_page_disagree", L"waimai_order_info_page_refund"};
  if (!m_buttonsSet || m_buttonsFor != data.id) {
    for (const wchar_t* name : kButtons) ShowButton(name, false);
    Show(L"waimai_order_info_page_refund_status", false);
    m_buttonsSet = true;
    m_buttonsFor = data.id;
  }
  const pos::DetailActions actions = pos::DetailActionsFor(data);
  const std::optional<bool>* decided[] = {&actions.confirme, &actions.success,  &actions.fail,
                                          &actions.agree,    &actions.disagree, &actions.refund};
  for (std::size_t i = 0; i < 6; ++i) {
    if (decided[i]->has_value()) ShowButton(kButtons[i], **decided[i]);
  }
  if (actions.refundLine.has_value()) {
    Show(L"waimai_order_info_page_refund_status", *actions.refundLine);
    if (*actions.refundLine) SetLabel(L"waimai_order_info_page_refund_status", actions.refundText);
  }
  const pos::OutcomeTexts outcome = pos::OutcomeButtonTexts(data.is_selftake);
  if (CControlUI* success = m_pManager ? m_pManager->FindControl(L"waimai_order_info_page_success") : nullptr)
    success->SetText(CDuiString::FromUtf8(outcome.success));
  if (CControlUI* fail = m_pManager ? m_pManager->FindControl(L"waimai_order_info_page_fail") : nullptr)
    fail->SetText(CDuiString::FromUtf8(outcome.fail));
}
