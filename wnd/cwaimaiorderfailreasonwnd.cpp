// CWaimaiOrderFailReasonWnd: the reason dialog for marking an order failed.
#include "wnd/cwaimaiorderfailreasonwnd.h"

#include "tool/logging.h"
#include "wnd/windowframe.h"

CWaimaiOrderFailReasonWnd::CWaimaiOrderFailReasonWnd() = default;

CWaimaiOrderFailReasonWnd::~CWaimaiOrderFailReasonWnd() = default;

LPCTSTR CWaimaiOrderFailReasonWnd::GetWindowClassName() const { return L"UIWaimaiOrderFailFrame"; }

UINT CWaimaiOrderFailReasonWnd::GetClassStyle() const {
  return CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_SAVEBITS;
}

LRESULT CWaimaiOrderFailReasonWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  LRESULT frame = 0;
  if (wndframe::HandleFrameMessage(m_hWnd, m_pm, uMsg, wParam, lParam, &frame)) return frame;
  switch (uMsg) {
    case WM_CREATE: {
      wndframe::DropSystemCaption(m_hWnd);
      m_pm.Init(m_hWnd);
      m_pm.AddPreMessageFilter(this);
      CDialogBuilder builder;
      CControlUI* root = builder.Create(L"waimai_order_fail_reason_dlg.xml", nullptr, &m_pm);
      if (!root) {
        POS_LOG("waimai_order_fail_reason_dlg.xml cannot be built; the reason dialog is not shown");
        return -1;
      }
      m_pm.AttachDialog(root);
      m_pm.AddNotifier(this);
      if (CControlUI* reason = m_pm.FindControl(L"waimai_order_fail_dlg_reason")) m_pm.SetFocusNeeded(reason);
      return 0;
    }
    default:
      break;
  }
  LRESULT lRes = 0;
  if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

void CWaimaiOrderFailReasonWnd::OnFinalMessage(HWND) { m_pm.RemovePreMessageFilter(this); }

void CWaimaiOrderFailReasonWnd::Notify(TNotifyUI& msg) {
  if (msg.sType != L"click" || !msg.pSender) return;
  const CDuiString& name = msg.pSender->GetName();
  if (name == L"waimai_order_fail_dlg_closebtn") {
    Close(kCancelled);
  } else if (name == L"waimai_order_fail_dlg_save") {
    CControlUI* reason = m_pm.FindControl(L"waimai_order_fail_dlg_reason");
    m_sReason = reason ? reason->GetText().ToUtf8() : std::string();
    Close(kSaved);
  }
}

LRESULT CWaimaiOrderFailReasonWnd::MessageHandler(UINT, WPARAM, LPARAM, bool&) { return 0; }
