// CWindowWnd: creation, centring, showing, the modal loop and closing.
#include "uilib/cwindowwnd.h"

#include <string>

#include "uilib/cpaintmanagerui.h"
#include "uilib/cuiapp.h"
#include "uilib/uilog.h"
#include "uilib/uiwindowapi.h"

using uilib::CUiApp;

CWindowWnd::CWindowWnd() = default;

CWindowWnd::~CWindowWnd() {
  if (m_hWnd && ::IsWindow(m_hWnd)) {
    // The object goes first: the window is taken down without calling back into it.
    UI_LOG("window object deleted while its window " << m_hWnd << " still exists; destroying the window");
    // Clearing the record's object pointer before DestroyWindow keeps the WM_DESTROY and
    // final-message handling away from this half-destroyed object.
    if (uilib::WindowRecord* rec = CUiApp::Get().Rec(m_hWnd)) rec->wnd = nullptr;
    ::DestroyWindow(m_hWnd);
  }
}

LPCTSTR CWindowWnd::GetSuperClassName() const { return nullptr; }

UINT CWindowWnd::GetClassStyle() const { return 0; }

LRESULT CWindowWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return ::DefWindowProc(m_hWnd, uMsg, wParam, lParam);
}

void CWindowWnd::OnFinalMessage(HWND) {}

HWND CWindowWnd::Create(HWND hwndParent, const CDuiString& title, DWORD dwStyle, DWORD dwExStyle, const RECT& rc) {
  return Create(hwndParent, title, dwStyle, dwExStyle, rc.left, rc.top, RectWidth(rc), RectHeight(rc));
}

HWND CWindowWnd::Create(HWND hwndParent, const CDuiString& title, DWORD dwStyle, DWORD dwExStyle, int x, int y,
                        int cx, int cy) {
  CUiApp& app = CUiApp::Get();
  // A second Create on a live window logs and returns the existing handle instead of making
  // another window.
  if (m_hWnd && ::IsWindow(m_hWnd)) {
    UI_LOG("Create called twice for window " << m_hWnd);
    return m_hWnd;
  }
  if (hwndParent && !::IsWindow(hwndParent)) {
    UI_LOG("Create: the owner window " << hwndParent << " does not exist");
    return nullptr;
  }
  RECT screen;
  RECT work;
  app.Driver()->GetScreen(&screen, &work);
  // A negative or CW_USEDEFAULT size becomes 0 and a CW_USEDEFAULT position becomes the work
  // area's corner; for example Create(nullptr, t, s, 0) with a work area starting at 0,24 gives
  // the rectangle 0,24,0,24.
  int width = (cx == CW_USEDEFAULT || cx < 0) ? 0 : cx;
  int height = (cy == CW_USEDEFAULT || cy < 0) ? 0 : cy;
  int left = (x == CW_USEDEFAULT) ? work.left : x;
  int top = (y == CW_USEDEFAULT) ? work.top : y;
  RECT rc{left, top, left + width, top + height};
  LPCTSTR cls = GetWindowClassName();
  HWND hwnd = app.AddWindow(this, hwndParent, dwStyle, dwExStyle, title.Str(), CDuiString(cls).Str(), rc);
  // m_hWnd is set before WM_CREATE so that HandleMessage and the paint manager already see the
  // handle while the layout is built.
  m_hWnd = hwnd;

  LRESULT created = app.CallProc(hwnd, WM_CREATE, 0, 0);
  // The window is checked first because a WM_CREATE handler may destroy it; only a surviving
  // window is then judged by the -1 answer.
  if (!::IsWindow(hwnd)) return nullptr;  // destroyed while being created
  if (created == -1) {
    UI_LOG("window " << CDuiString(cls).ToUtf8() << " refused its creation");
    ::DestroyWindow(hwnd);
    return nullptr;
  }
  // The client rectangle is read again after WM_CREATE, since its handling may have resized the
  // window, and that size is sent as the first WM_SIZE.
  RECT now;
  ::GetClientRect(hwnd, &now);
  app.CallProc(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(RectWidth(now), RectHeight(now)));
  if (!::IsWindow(hwnd)) return nullptr;
  // Showing comes last, so a WM_VISIBLE window first appears with its layout created and sized.
  if (dwStyle & WS_VISIBLE) ::ShowWindow(hwnd, SW_SHOW);
  return hwnd;
}

void CWindowWnd::SetIcon(UINT nRes) {
  uilib::WindowRecord* rec = CUiApp::Get().Rec(m_hWnd);
  if (!rec) return;
  rec->iconId = nRes;
  // For nRes 101 the skin image looked up is "icon_101.png"; iconId is recorded even when the
  // image is missing.
  std::string name = "icon_" + std::to_string(nRes) + ".png";
  cairo_surface_t* image = CPaintManagerUI::LoadImageFile(CDuiString::FromUtf8(name));
  if (!image) {
    UI_LOG("no icon image " << name << " in the skin; the window keeps the default icon");
    return;
  }
  if (rec->native) rec->native->SetIcon(image);
  // The loaded surface is released here whether or not a native window took it.
  cairo_surface_destroy(image);
}

void CWindowWnd::CenterWindow() {
  uilib::WindowRecord* rec = CUiApp::Get().Rec(m_hWnd);
  if (!rec) return;
  RECT monitor;
  RECT work;
  ::GetMonitorRects(m_hWnd, &monitor, &work);
  RECT area = work;
  if (rec->owner && ::IsWindowVisible(rec->owner) && !::IsIconic(rec->owner)) ::GetWindowRect(rec->owner, &area);
  int w = RectWidth(rec->rect);
  int h = RectHeight(rec->rect);
  // Example: a work area of 0,0,1920,1040 and an 800×600 window give x 560 and y 220. The right
  // and bottom clamps run before the left and top ones, so a 2000-wide window ends at x 0 (first
  // -40, then -80, then 0) with its left edge visible.
  int x = area.left + (RectWidth(area) - w) / 2;
  int y = area.top + (RectHeight(area) - h) / 2;
  if (x + w > work.right) x = work.right - w;
  if (y + h > work.bottom) y = work.bottom - h;
  if (x < work.left) x = work.left;
  if (y < work.top) y = work.top;
  ::SetWindowPos(m_hWnd, nullptr, x, y, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWindowWnd::ShowWindow(bool bShow, bool bTakeFocus) {
  if (!::IsWindow(m_hWnd)) return;
  ::ShowWindow(m_hWnd, bShow ? (bTakeFocus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE) : SW_HIDE);
}

UINT CWindowWnd::ShowModal() {
  CUiApp& app = CUiApp::Get();
  HWND hwnd = m_hWnd;  // `this` may be deleted by OnFinalMessage during the loop
  if (!::IsWindow(hwnd)) {
    UI_LOG("ShowModal without a window");
    return static_cast<UINT>(-1);
  }
  HWND owner = ::GetWindowOwner(hwnd);
  uilib::WindowRecord* rec = app.Rec(hwnd);
  uilib::WindowRecord* ownerRec = app.Rec(owner);
  // The native window is marked as a modal child of its owner before it is shown.
  if (rec && rec->native && ownerRec && ownerRec->native) rec->native->SetOwner(ownerRec->native.get(), true);
  ::ShowWindow(hwnd, SW_SHOWNORMAL);
  bool ownerWasEnabled = owner && ::IsWindowEnabled(owner);
  // Only an owner that was enabled is disabled, so the restore after the loop never enables an
  // owner that was already disabled.
  if (ownerWasEnabled) ::EnableWindow(owner, false);
  app.AddLoopRef();
  app.BeginModal(hwnd);
  bool hookPending = app.HasModalHook();
  // Auto-dismissal applies only when no handler is queued, the app asks for it and the backend is
  // headless.
  bool dismissWhenIdle = !hookPending && app.AutoDismissModals() && app.Driver()->IsHeadless();
  bool quit = false;
  WPARAM quitCode = 0;
  MSG msg;
  while (::IsWindow(hwnd)) {
    // A wait of 0 makes NextMessage report Timeout as soon as the queue is empty, which is when a
    // handler may run or an unanswered window is destroyed; otherwise -1 is passed.
    CUiApp::Next next = app.NextMessage(&msg, (hookPending || dismissWhenIdle) ? 0 : -1);
    if (next == CUiApp::Next::Timeout) {
      // idle and painted: a test may now drive the modal window
      if (hookPending) {
        // Clearing the flag before the call makes the handler run once; afterwards the loop waits
        // with -1, so a dialog the handler left open stays open.
        hookPending = false;
        if (auto hook = app.TakeModalHook()) hook(hwnd);
      } else if (dismissWhenIdle) {
        UI_LOG("modal window " << hwnd << " opened with nobody to answer it; destroyed");
        ::DestroyWindow(hwnd);
      }
      // After DestroyWindow the while condition fails and the loop ends.
      continue;
    }
    if (next == CUiApp::Next::Quit) {
      quit = true;
      // The WM_QUIT is kept and posted again only after the owner is restored and the loop
      // reference released.
      quitCode = msg.wParam;
      break;
    }
    if (msg.message == WM_CLOSE && msg.hwnd == hwnd && ownerWasEnabled) {
      // the owner comes back before the dialog goes, so it can take the focus
      ::EnableWindow(owner, true);
    }
    app.Dispatch(msg);
  }
  // The owner is checked again because it may have been destroyed during the loop.
  if (ownerWasEnabled && ::IsWindow(owner)) {
    ::EnableWindow(owner, true);
    ::SetForegroundWindow(owner);
  }
  app.ReleaseLoopRef();
  // The close code is looked up by the saved handle, since the window, and perhaps this object, is
  // gone by now.
  WPARAM code = app.EndModal(hwnd);
  if (quit) ::PostQuitMessage(static_cast<int>(quitCode));
  return static_cast<UINT>(code);
}

void CWindowWnd::Close(UINT nRet) {
  // Posting means Close returns before the window is destroyed; without a window it does nothing.
  if (!::IsWindow(m_hWnd)) return;
  ::PostMessage(m_hWnd, WM_CLOSE, nRet, 0);
}

bool CWindowWnd::PostMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return ::PostMessage(m_hWnd, uMsg, wParam, lParam);
}

LRESULT CWindowWnd::SendMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return ::SendMessage(m_hWnd, uMsg, wParam, lParam);
}

void CWindowWnd::ResizeClient(int cx, int cy) {
  RECT rc;
  // GetClientRect failing (no window) leaves everything unchanged; ResizeClient(640) keeps the
  // current height.
  if (!::GetClientRect(m_hWnd, &rc)) return;
  if (cx < 0) cx = RectWidth(rc);
  if (cy < 0) cy = RectHeight(rc);
  ::SetWindowPos(m_hWnd, nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}
