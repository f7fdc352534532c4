// CLoginWnd: the login window (first version: creation and closing only;
// the login steps follow).
#include "wnd/cloginwnd.h"

struct CLoginWnd::Attempt {};

CLoginWnd::CLoginWnd(int loginMode) : m_iLoginMode(loginMode) {}

CLoginWnd::~CLoginWnd() = default;

CLoginWnd* CLoginWnd::ShowLoginWindow(int loginMode) {
  auto* wnd = new CLoginWnd(loginMode);
  if (!wnd->Create(nullptr, L"墨凡托接单软件登录", UI_WNDSTYLE_DIALOG, 0, 0, 0, 0, 0)) {
    delete wnd;
    return nullptr;
  }
  wnd->SetIcon(101);
  wnd->CenterWindow();
  wnd->ShowWindow(true, true);
  return wnd;
}

bool CLoginWnd::WaitForLoginWorkers(std::chrono::milliseconds) { return true; }

LPCTSTR CLoginWnd::GetWindowClassName() const { return L"UILoginFrame"; }

UINT CLoginWnd::GetClassStyle() const { return CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_SAVEBITS; }

LRESULT CLoginWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_CREATE) {
    m_pm.Init(m_hWnd);
    m_pm.AddPreMessageFilter(this);
    CDialogBuilder builder;
    m_pm.AttachDialog(builder.Create(L"login.xml", nullptr, &m_pm));
    m_pm.AddNotifier(this);
    return 0;
  }
  LRESULT lRes = 0;
  if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

void CLoginWnd::OnFinalMessage(HWND) {
  m_pm.RemovePreMessageFilter(this);
  delete this;
}

void CLoginWnd::Notify(TNotifyUI&) {}

LRESULT CLoginWnd::MessageHandler(UINT, WPARAM, LPARAM, bool&) { return 0; }
