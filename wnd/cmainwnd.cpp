// CMainWnd: window class, message procedure and notifications of the main window.
#include "wnd/cmainwnd.h"

CMainWnd::CMainWnd() = default;
CMainWnd::~CMainWnd() = default;

LPCTSTR CMainWnd::GetWindowClassName() const { return L"UIMainFrame"; }

UINT CMainWnd::GetClassStyle() const { return CS_DBLCLKS; }

LRESULT CMainWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_CREATE) {
    m_pm.Init(m_hWnd);
    return 0;
  }
  LRESULT lRes = 0;
  if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

void CMainWnd::OnFinalMessage(HWND) { delete this; }

void CMainWnd::Notify(TNotifyUI&) {}

LRESULT CMainWnd::MessageHandler(UINT, WPARAM, LPARAM, bool&) { return 0; }
