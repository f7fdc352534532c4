// CTrayMenuWnd: the tray pop-up menu as a small borderless modal window.
#include "wnd/ctraymenuwnd.h"

#include "tool/logging.h"
#include "wnd/cconfirmwnd.h"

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
  if (result != exitCommand) return 0;
  // The main window may be hidden in the tray: the question stands alone.
  if (!AskToConfirm(nullptr, "退出程序", "退出后将不再接收新订单，确定退出墨凡托接单软件吗？", "退出程序")) {
    POS_LOG("quitting from the tray menu cancelled");
    return 0;
  }
  return exitCommand;
}

CTrayMenuWnd::CTrayMenuWnd(UINT exitCommand)
    : CLayoutWnd(Layout{kLayout, "the tray menu", /*borderless=*/false}), m_exitCommand(exitCommand) {}

LPCTSTR CTrayMenuWnd::GetWindowClassName() const { return L"UITrayMenuFrame"; }

UINT CTrayMenuWnd::GetClassStyle() const { return CS_SAVEBITS; }

bool CTrayMenuWnd::OnWindowMessage(UINT uMsg, WPARAM wParam, LPARAM, LRESULT* result) {
  switch (uMsg) {
    case WM_ACTIVATE:
      // a click anywhere else takes the focus away: the menu closes unused
      if (wParam == 0) Close(0);
      return false;
    case WM_NCHITTEST:
      *result = HTCLIENT;
      return true;
    default:
      return false;
  }
}

void CTrayMenuWnd::Notify(TNotifyUI& msg) {
  if (msg.sType == CDuiString(u"click") && msg.pSender && msg.pSender->GetName() == CDuiString(u"tray_menu_exit")) {
    Close(m_exitCommand);
  }
}

bool CTrayMenuWnd::OnEscape() {
  Close(0);
  return true;
}
