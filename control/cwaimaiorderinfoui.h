// CWaimaiOrderInfoUI: the order detail page of the main window
// ("WaimaiOrderInfo"). It holds a copy of the order it shows and fills the
// page from it: running number and order number, goods by pocket, the gift,
// fees and reductions, total, customer, courier, delivery, state and refund
// state, extra order fields, payment, the shop's remark, the heights of the
// three blocks that grow with the order, and which of the six action
// buttons (looked up in the whole window) the order's state offers.
//
// The main window assigns a fetched order (SetOrder) and calls SetData with
// it; the buttons' clicks are the main window's.
//
// Threads: UI thread only.
#pragma once

#include "order/cwaimaiorder.h"
#include "uilib/uilib.h"

class CWaimaiOrderInfoUI : public CVerticalLayoutUI {
 public:
  static constexpr int kLineHeight = 30;

  LPCTSTR GetClass() const override;
  void* GetInterface(LPCTSTR pstrName) override;

  const CWaimaiOrder& GetOrder() const { return order; }
  void SetOrder(const CWaimaiOrder& shown) { order = shown; }

  // Fills the page from `data` (the record just given to SetOrder).
  void SetData(CWaimaiOrder& data);

  // The order shown.
  CWaimaiOrder order;

 private:
  CControlUI* Sub(const wchar_t* name);
  void SetLabel(const wchar_t* name, const std::string& utf8);
  void Show(const wchar_t* name, bool visible);
  void ShowButton(const wchar_t* name, bool visible);
  // The six buttons and the refund line as the order's state decides
  // (order/orderrules.h), with the outcome buttons' wording.
  void ShowActions(const CWaimaiOrder& data);
  // A goods row built from "waimai_order_info_page_listitem.xml" (read
  // once per fill by `builder`) appended to the list.
  void AddGoodsRow(CDialogBuilder& builder, bool& loaded, CContainerUI* list, const std::string& name,
                   const std::string& quantity, const std::string& price);
  // A 30-pixel text line appended to a container.
  void AddLine(CContainerUI* container, const std::string& utf8);

  // The id of the order the buttons were last set for: a different order
  // starts from no buttons at all.
  std::string m_buttonsFor;
  bool m_buttonsSet = false;
};
