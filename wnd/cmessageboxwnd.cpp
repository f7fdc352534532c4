// CMessageboxWnd: the notice box shown after a forced log-out.
#include "wnd/cmessageboxwnd.h"

#include "tool/logging.h"
#include "wnd/windowframe.h"

CMessageboxWnd::CMessageboxWnd() = default;

CMessageboxWnd::~CMessageboxWnd() = default;

LPCTSTR CMessageboxWnd::GetWindowClassName() const { return L"UIMessageboxFrame"; }

UINT CMessageboxWnd::GetClassStyle() const { return CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_SAVEBITS; }

LRESULT CMessageboxWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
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
    case WM_SIZE:
      wndframe::ApplyRoundRegion(m_hWnd, m_pm, wParam);
      break;
    case WM_NCCALCSIZE:
    case WM_NCPAINT:
      return 0;
    case WM_NCHITTEST:
      return wndframe::CaptionHitTest(m_hWnd, m_pm, lParam);
    case WM_NCACTIVATE: {
      LRESULT result = 0;
      if (wndframe::NcActivate(m_hWnd, wParam, &result)) return result;
      break;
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
