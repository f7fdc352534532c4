// CMessageboxWnd: the notice box shown after a forced log-out.
#include "wnd/cmessageboxwnd.h"

#include "tool/logging.h"
#include "wnd/windowframe.h"

CMessageboxWnd::CMessageboxWnd() = default;

CMessageboxWnd::~CMessageboxWnd() = default;

LPCTSTR CMessageboxWnd::GetWindowClassName() const { return L"UIMessageboxFrame"; }

UINT CMessageboxWnd::GetClassStyle() const { return CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_SAVEBITS; }

LRESULT CMessageboxWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  LRESULT frame = 0;
  if (wndframe::HandleFrameMessage(m_hWnd, m_pm, uMsg, wParam, lParam, &frame)) return frame;
  switch (uMsg) {
    case WM_CREATE: {
      wndframe::DropSystemCaption(m_hWnd);
      m_pm.Init(m_hWnd);
      m_pm.AddPreMessageFilter(this);
      CDialogBuilder builder;
      CControlUI* root = builder.Create(L"messagebox_dlg.xml", nullptr, &m_pm);
      if (!root) {
        POS_LOG("messagebox_dlg.xml cannot be built; the notice box is not shown");
        return -1;
      }
      m_pm.AttachDialog(root);
      m_pm.AddNotifier(this);
      return 0;
    }
    default:
      break;
  }
  LRESULT lRes = 0;
  if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

void CMessageboxWnd::OnFinalMessage(HWND) { m_pm.RemovePreMessageFilter(this); }

void CMessageboxWnd::Notify(TNotifyUI& msg) {
  if (msg.sType == L"click" && msg.pSender && msg.pSender->GetName() == L"messagebox_dlg_closebtn") {
    Close(kClosed);
  }
}

LRESULT CMessageboxWnd::MessageHandler(UINT, WPARAM, LPARAM, bool&) { return 0; }
