// CWaimaiOrderFailReasonWnd: the reason dialog for marking an order failed.
#include "wnd/cwaimaiorderfailreasonwnd.h"


CWaimaiOrderFailReasonWnd::CWaimaiOrderFailReasonWnd()
    : CLayoutWnd(Layout{"waimai_order_fail_reason_dlg.xml", "the reason dialog"}) {}

CWaimaiOrderFailReasonWnd::~CWaimaiOrderFailReasonWnd() = default;

LPCTSTR CWaimaiOrderFailReasonWnd::GetWindowClassName() const { return L"UIWaimaiOrderFailFrame"; }

UINT CWaimaiOrderFailReasonWnd::GetClassStyle() const {
  return CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_SAVEBITS;
}

bool CWaimaiOrderFailReasonWnd::OnLayoutReady() {
  // Not marked optional, so a missing edit is logged, but the dialog still opens because true is
  // returned either way.
  if (auto* reason = Find<CEditUI>("waimai_order_fail_dlg_reason")) m_pm.SetFocusNeeded(reason);
  return true;
}

void CWaimaiOrderFailReasonWnd::Notify(TNotifyUI& msg) {
  if (msg.sType != L"click" || !msg.pSender) return;
  const CDuiString& name = msg.pSender->GetName();
  if (name == L"waimai_order_fail_dlg_closebtn") {
    Close(kCancelled);
  } else if (name == L"waimai_order_fail_dlg_save") {
    auto* reason = Find<CEditUI>("waimai_order_fail_dlg_reason");
    // A layout without the edit still closes with kSaved, just with an empty reason, the same as
    // an edit left blank.
    m_sReason = reason ? reason->GetText().ToUtf8() : std::string();
    Close(kSaved);
  }
}

// Returning true tells the pre-message filter that the key was taken.
bool CWaimaiOrderFailReasonWnd::OnEscape() {
  Close(kCancelled);
  return true;
}
