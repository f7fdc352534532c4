// Shared window-procedure pieces of the borderless layout windows.
#include "wnd/windowframe.h"

#include <cwchar>

namespace wndframe {

void DropSystemCaption(HWND hwnd) {
  const DWORD style = ::GetWindowLong(hwnd, GWL_STYLE);
  ::SetWindowLong(hwnd, GWL_STYLE, (style & ~WS_CAPTION) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
}

void ApplyRoundRegion(HWND hwnd, const CPaintManagerUI& pm, WPARAM sizeKind) {
  const SIZE round = pm.GetRoundCorner();
  if (sizeKind == SIZE_MINIMIZED || ::IsIconic(hwnd) || (round.cx == 0 && round.cy == 0)) return;
  RECT rc;
  ::GetWindowRect(hwnd, &rc);
  OffsetRect(&rc, -rc.left, -rc.top);
  HRGN region = ::CreateRoundRectRgn(rc.left, rc.top, rc.right + 1, rc.bottom + 1, round.cx, round.cy);
  ::SetWindowRgn(hwnd, region, TRUE);
}

LRESULT CaptionHitTest(HWND hwnd, const CPaintManagerUI& pm, LPARAM lParam) {
  POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ::ScreenToClient(hwnd, &pt);
  RECT client;
  ::GetClientRect(hwnd, &client);
  const RECT& caption = pm.GetCaptionRect();
  if (pt.x >= client.left + caption.left && pt.x < client.right - caption.right && pt.y >= caption.top &&
      pt.y < caption.bottom) {
    CControlUI* control = pm.FindControl(pt);
    if (control && std::wcscmp(control->GetClass(), L"Button") != 0) return HTCAPTION;
  }
  return HTCLIENT;
}

bool NcActivate(HWND hwnd, WPARAM wParam, LRESULT* result) {
  if (::IsIconic(hwnd)) return false;
  *result = (wParam == 0) ? 1 : 0;
  return true;
}

bool HandleFrameMessage(HWND hwnd, const CPaintManagerUI& pm, UINT uMsg, WPARAM wParam, LPARAM lParam,
                        LRESULT* result) {
  switch (uMsg) {
    case WM_SIZE:
      ApplyRoundRegion(hwnd, pm, wParam);
      return false;
    case WM_NCCALCSIZE:
    case WM_NCPAINT:
      *result = 0;
      return true;
    case WM_NCHITTEST:
      *result = CaptionHitTest(hwnd, pm, lParam);
      return true;
    case WM_NCACTIVATE:
      return NcActivate(hwnd, wParam, result);
    default:
      return false;
  }
}

}  // namespace wndframe
