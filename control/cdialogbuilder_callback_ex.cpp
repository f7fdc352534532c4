// CDialogBuilderCallbackEx: which program control each custom layout class makes.
#include "control/cdialogbuilder_callback_ex.h"

#include <cwchar>

#include "control/cwaimaiorderinfoui.h"
#include "control/cwaimaiorderitemui.h"
#include "control/orderlistui.h"

CControlUI* CDialogBuilderCallbackEx::CreateControl(LPCTSTR pstrClass) {
  if (!pstrClass) return nullptr;
  if (std::wcscmp(pstrClass, L"WaimaiOrderList") == 0) return new OrderListUI();
  if (std::wcscmp(pstrClass, L"WaimaiOrderItem") == 0) return new CWaimaiOrderItemUI();
  if (std::wcscmp(pstrClass, L"WaimaiOrderInfo") == 0) return new CWaimaiOrderInfoUI();
  // The settings page keeps its state in CSettingUI, owned by the main
  // window; in the layout it is a plain vertical container.
  if (std::wcscmp(pstrClass, L"Setting") == 0) return new CVerticalLayoutUI();
  return nullptr;
}
