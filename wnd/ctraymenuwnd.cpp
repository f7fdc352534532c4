// CTrayMenuWnd: the tray pop-up menu as a small borderless modal window.
#include "wnd/ctraymenuwnd.h"

namespace {

constexpr int kWidth = 132;
constexpr int kHeight = 52;

const char* const kLayout =
    "<Window size=\"132,52\" roundcorner=\"4,4\">"
    "<Font id=\"0\" name=\"WenQuanYi Micro Hei\" size=\"14\" default=\"true\"/>"
    "<VerticalLayout bkcolor=\"#FFFFFFFF\" bordercolor=\"#FFD9D9D9\" bordersize=\"1\" inset=\"4,4,4,4\">"
    "<Button name=\"tray_menu_exit\" text=\"退出\" height=\"44\" textcolor=\"#FF333333\" hotbkcolor=\"#FFFFF3EB\""
    " pushedbkcolor=\"#FFFFE6D5\" borderround=\"4,4\"/>"
    "</VerticalLayout></Window>";

}  // namespace

UINT CTrayMenuWnd::Track(POINT pt, UINT exitCommand) {
  RECT monitor;
  RECT work;
  ::GetMonitorRects(nullptr, &monitor, &work);
  // open upwards and leftwards where the work area ends (a panel at the bottom)
  int x = pt.x + kWidth > work.right ? pt.x - kWidth : pt.x;
  int y = pt.y + kHeight > work.bottom ? pt.y - kHeight : pt.y;
  if (x < work.left) x = work.left;
  if (y < work.top) y = work.top;
  auto* menu = new CTrayMenuWnd(exitCommand);
  UINT result = 0;
  if (menu->Create(nullptr, L"", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST, x, y, kWidth, kHeight)) {
    result = menu->ShowModal();
  }
  delete menu;
  return result == exitCommand ? exitCommand : 0;
}

LPCTSTR CTrayMenuWnd::GetWindowClassName() const { return L"UITrayMenuFrame"; }

UINT CTrayMenuWnd::GetClassStyle() const { return CS_SAVEBITS; }

LRESULT CTrayMenuWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_CREATE: {
      m_pm.Init(m_hWnd);
      m_pm.AddPreMessageFilter(this);
      CDialogBuilder builder;
      m_pm.AttachDialog(builder.Create(CDuiString::FromUtf8(kLayout), nullptr, &m_pm));
      m_pm.AddNotifier(this);
      return 0;
    }
    case WM_ACTIVATE:
      // a click anywhere else takes the focus away: the menu closes unused
      if (wParam == 0) Close(0);
      break;
    case WM_NCHITTEST:
      return HTCLIENT;
    default:
      break;
  }
  LRESULT lRes = 0;
  if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

void CTrayMenuWnd::OnFinalMessage(HWND) { m_pm.RemovePreMessageFilter(this); }

void CTrayMenuWnd::Notify(TNotifyUI& msg) {
  if (msg.sType == CDuiString(u"click") && msg.pSender && msg.pSender->GetName() == CDuiString(u"tray_menu_exit")) {
    Close(m_exitCommand);
  }
}

LRESULT CTrayMenuWnd::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) {
  if (uMsg == WM_KEYDOWN && wParam == VK_ESCAPE) {
    bHandled = true;
    Close(0);
  }
  return 0;
}
