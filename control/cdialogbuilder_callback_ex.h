// CDialogBuilderCallbackEx: the layout builder's factory for the program's
// own controls. The main window builds "main.xml" with it, and the order
// list builds each row with it, so these layout class names become:
//
//   "WaimaiOrderList"  OrderListUI         (status 1, page 1, no reply yet)
//   "WaimaiOrderItem"  CWaimaiOrderItemUI  (empty texts, status 1)
//   "WaimaiOrderInfo"  CWaimaiOrderInfoUI  (an empty order)
//   "Setting"          the settings page container (a vertical layout)
//
// Names are compared exactly; anything else is left to the toolkit.
// Threads: UI thread (the builder runs there).
#pragma once

#include "uilib/uilib.h"

class CDialogBuilderCallbackEx : public IDialogBuilderCallback {
 public:
  CControlUI* CreateControl(LPCTSTR pstrClass) override;
};
