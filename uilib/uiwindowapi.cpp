// The window functions of uiwindowapi.h on top of the window records.
//
// Sections: messages and default processing · show, minimise, maximise,
// restore · destruction · geometry and styles · regions · screen and input
// state.
#include "uilib/uiwindowapi.h"

#include <algorithm>

#include "uilib/cpaintmanagerui.h"
#include "uilib/cuiapp.h"
#include "uilib/cuimessagebox.h"
#include "uilib/cwindowwnd.h"
#include "uilib/uilog.h"

using uilib::CUiApp;
using uilib::WindowRecord;

// A region keeps only its rectangle and ellipse size; SetWindowRgn copies both into the window
// record.
struct HRGN__ {
  RECT rc;
  SIZE round;
};

namespace {

// Makes every paint manager attached to the window repaint it.
void InvalidateManagers(HWND hwnd) {
  for (CPaintManagerUI* pm : CUiApp::Get().ManagersOf(hwnd)) pm->Invalidate();
}

void SendSize(WindowRecord* rec) {
  HWND hwnd = rec->hwnd;
  // Minimised takes precedence over maximised. A maximised window that is minimised keeps its
  // maximised flag, so it reports SIZE_MINIMIZED now and SIZE_MAXIMIZED again once it is restored.
  WPARAM kind = rec->minimized ? SIZE_MINIMIZED : rec->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED;
  // Width goes in the low word and height in the high word; a minimised window reports 0 x 0.
  LPARAM size = rec->minimized ? 0 : MAKELPARAM(RectWidth(rec->rect), RectHeight(rec->rect));
  CUiApp::Get().CallProc(hwnd, WM_SIZE, kind, size);
  InvalidateManagers(hwnd);
}

// Shows the window; a window that appears gets WM_SHOWWINDOW, is activated
// (when asked) and then gets WM_NCPAINT, in the system's order.
void Show(WindowRecord* rec, bool activate) {
  CUiApp& app = CUiApp::Get();
  HWND hwnd = rec->hwnd;
  // Only a window that was hidden gets WM_SHOWWINDOW and WM_NCPAINT; a visible one is at most
  // raised.
  bool appeared = !rec->visible;
  if (appeared) {
    rec->visible = true;
    if (rec->native) rec->native->Show(true, activate);
    app.CallProc(hwnd, WM_SHOWWINDOW, 1, 0);
    InvalidateManagers(hwnd);
  } else if (activate && rec->native) {
    rec->native->Raise();
  }
  // The window procedure may have destroyed the window while handling WM_SHOWWINDOW, so the record
  // is looked up again and `rec` is not used after this point.
  if (activate && app.Rec(hwnd)) app.Activate(hwnd);
  if (appeared && app.Rec(hwnd)) app.CallProc(hwnd, WM_NCPAINT, 1, 0);
}

void Minimize(WindowRecord* rec) {
  // Minimising twice sends no second WM_SIZE.
  if (rec->minimized) return;
  rec->minimized = true;
  if (rec->native) rec->native->Minimize();
  SendSize(rec);
}

// Takes a minimised window back to its earlier state, or a maximised one
// back to its rectangle from before.
void Restore(WindowRecord* rec) {
  // Minimised is handled first: a window that is both minimised and maximised comes back
  // maximised, and a second Restore then gives back its earlier rectangle.
  if (rec->minimized) {
    rec->minimized = false;
    if (rec->native) rec->native->Restore();
    SendSize(rec);
    return;
  }
  if (rec->maximized) {
    rec->maximized = false;
    // restoreRect was saved by Maximize.
    rec->rect = rec->restoreRect;
    if (rec->native) {
      rec->native->SetMaximized(false);
      rec->native->SetBounds(rec->rect);
    }
    SendSize(rec);
  }
}

// The window fills the work area; the window may adjust the maximised
// position and size in WM_GETMINMAXINFO.
void Maximize(WindowRecord* rec) {
  HWND hwnd = rec->hwnd;
  // Leaving the minimised state here sends no WM_SIZE of its own; the single WM_SIZE at the end
  // reports SIZE_MAXIMIZED.
  if (rec->minimized) {
    rec->minimized = false;
    if (rec->native) rec->native->Restore();
  }
  RECT monitor;
  RECT work;
  ::GetMonitorRects(hwnd, &monitor, &work);
  MINMAXINFO mmi{};
  mmi.ptMaxSize = POINT{RectWidth(work), RectHeight(work)};
  // The maximised position is relative to the monitor's origin. E.g. with a monitor of
  // 0,0,1920,1080 and a work area of 0,0,1920,1040, the size is 1920 x 1040 and the position is
  // 0,0.
  mmi.ptMaxPosition = POINT{work.left - monitor.left, work.top - monitor.top};
  mmi.ptMaxTrackSize = POINT{RectWidth(monitor), RectHeight(monitor)};
  CUiApp::Get().CallProc(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  // The WM_GETMINMAXINFO handler may have destroyed the window.
  rec = CUiApp::Get().Rec(hwnd);
  if (!rec) return;
  // The rectangle is saved only on the first maximise, so maximising again keeps the original
  // rectangle to restore.
  if (!rec->maximized) rec->restoreRect = rec->rect;
  rec->maximized = true;
  // With the numbers above, and no change from the window, the result is 0,0,1920,1040.
  rec->rect = RECT{monitor.left + mmi.ptMaxPosition.x, monitor.top + mmi.ptMaxPosition.y,
                   monitor.left + mmi.ptMaxPosition.x + mmi.ptMaxSize.x,
                   monitor.top + mmi.ptMaxPosition.y + mmi.ptMaxSize.y};
  if (rec->native) {
    rec->native->SetBounds(rec->rect);
    // the window manager then treats it as maximised too (no border moves,
    // its "restore" gives the window back)
    rec->native->SetMaximized(true);
  }
  SendSize(rec);
}

}  // namespace

// ---------------------------------------------------------------------------
// messages and default processing

bool PostMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return CUiApp::Get().Post(hWnd, uMsg, wParam, lParam);
}

LRESULT SendMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  CUiApp& app = CUiApp::Get();
  // On the UI thread the message is delivered at once and may re-enter the caller.
  if (app.IsUiThread()) return app.CallProc(hWnd, uMsg, wParam, lParam);
  // From another thread, a window that no longer exists gets nothing and the call answers 0.
  if (!app.IsWindowAlive(hWnd)) return 0;
  LRESULT result = 0;
  // The lambda writes `result` through a reference, so the answer stays 0 when the call cannot
  // reach the UI thread.
  if (!app.CallOnUiThread([&] { result = app.CallProc(hWnd, uMsg, wParam, lParam); })) {
    UI_LOG("SendMessage " << uMsg << " from another thread while no message loop runs: not delivered");
  }
  return result;
}

void PostQuitMessage(int nExitCode) { CUiApp::Get().PostQuit(nExitCode); }

LRESULT DefWindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_CLOSE:
      ::DestroyWindow(hWnd);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of a system command are masked off before the command is matched.
      switch (wParam & 0xFFF0) {
        case SC_CLOSE:
          ::SendMessage(hWnd, WM_CLOSE, 0, 0);
          break;
        case SC_MINIMIZE:
          ::ShowWindow(hWnd, SW_MINIMIZE);
          break;
        case SC_MAXIMIZE:
          ::ShowWindow(hWnd, SW_SHOWMAXIMIZED);
          break;
        case SC_RESTORE:
          ::ShowWindow(hWnd, SW_RESTORE);
          break;
        default:
          break;
      }
      return 0;
    case WM_SYSKEYDOWN:
      // Alt+F4 arrives as a system key. The close is posted, so it runs only after the current
      // message has been handled.
      if (wParam == VK_F4) ::PostMessage(hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      return 0;
    case WM_NCLBUTTONDBLCLK:
      // A double click on the caption toggles maximised only for a window with WS_MAXIMIZEBOX.
      if (static_cast<LRESULT>(wParam) == HTCAPTION && (::GetWindowLong(hWnd, GWL_STYLE) & WS_MAXIMIZEBOX)) {
        ::SendMessage(hWnd, WM_SYSCOMMAND, ::IsZoomed(hWnd) ? SC_RESTORE : SC_MAXIMIZE, 0);
      }
      return 0;
    case WM_NCHITTEST:
      // The windows are borderless, so by default every point counts as client area.
      return HTCLIENT;
    case WM_NCACTIVATE:
      // Answering TRUE lets the activation change go ahead.
      return TRUE;
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------
// state, show, minimise, maximise, restore

bool IsWindow(HWND hWnd) { return CUiApp::Get().IsWindowAlive(hWnd); }

bool IsWindowVisible(HWND hWnd) {
  WindowRecord* rec = CUiApp::Get().Rec(hWnd);
  return rec && rec->visible;
}

bool IsWindowEnabled(HWND hWnd) {
  WindowRecord* rec = CUiApp::Get().Rec(hWnd);
  return rec && rec->enabled;
}

bool IsIconic(HWND hWnd) {
  WindowRecord* rec = CUiApp::Get().Rec(hWnd);
  return rec && rec->minimized;
}

bool IsZoomed(HWND hWnd) {
  WindowRecord* rec = CUiApp::Get().Rec(hWnd);
  return rec && rec->maximized;
}

bool ShowWindow(HWND hWnd, int nCmdShow) {
  CUiApp& app = CUiApp::Get();
  WindowRecord* rec = app.Rec(hWnd);
  if (!rec) return false;
  // The return value is the visibility from before the call.
  bool wasVisible = rec->visible;
  switch (nCmdShow) {
    case SW_HIDE:
      if (rec->visible) {
        rec->visible = false;
        if (rec->native) rec->native->Show(false, false);
        app.CallProc(hWnd, WM_SHOWWINDOW, 0, 0);
        // When the active window is hidden, activation passes to its owner if the owner is
        // visible; otherwise no window is left active.
        if (app.ActiveWindow() == hWnd) {
          // WM_SHOWWINDOW may have destroyed the window, so its owner is read from a fresh lookup.
          WindowRecord* still = app.Rec(hWnd);
          HWND owner = still ? still->owner : nullptr;
          app.Activate(owner && ::IsWindowVisible(owner) ? owner : nullptr);
        }
      }
      break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
      Show(rec, false);
      // Show() may have destroyed the window, so the record is looked up again before the state
      // change.
      if ((rec = app.Rec(hWnd))) Minimize(rec);
      break;
    case SW_SHOWMAXIMIZED:
      Show(rec, true);
      if ((rec = app.Rec(hWnd))) Maximize(rec);
      break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
      // Restore() takes the window back one step: minimised to its earlier state, or maximised to
      // its old rectangle.
      Show(rec, true);
      if ((rec = app.Rec(hWnd))) Restore(rec);
      break;
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNA:
      Show(rec, false);
      break;
    default:
      // SW_SHOW and any command not listed above show and activate the window.
      Show(rec, true);
      break;
  }
  return wasVisible;
}

bool EnableWindow(HWND hWnd, bool bEnable) {
  WindowRecord* rec = CUiApp::Get().Rec(hWnd);
  if (!rec) return false;
  // Answers whether the window was disabled before the call; WM_ENABLE is sent only when the state
  // actually changes.
  bool wasDisabled = !rec->enabled;
  if (rec->enabled != bEnable) {
    rec->enabled = bEnable;
    CUiApp::Get().CallProc(hWnd, WM_ENABLE, bEnable ? 1 : 0, 0);
  }
  return wasDisabled;
}

bool SetForegroundWindow(HWND hWnd) {
  WindowRecord* rec = CUiApp::Get().Rec(hWnd);
  if (!rec) return false;
  // A hidden native window is not raised, but the window is still made active.
  if (rec->native && rec->visible) rec->native->Raise();
  CUiApp::Get().Activate(hWnd);
  return true;
}

HWND GetActiveWindow() { return CUiApp::Get().ActiveWindow(); }

HWND GetWindowOwner(HWND hWnd) {
  WindowRecord* rec = CUiApp::Get().Rec(hWnd);
  return rec ? rec->owner : nullptr;
}

// ---------------------------------------------------------------------------
// destruction

bool DestroyWindow(HWND hWnd) {
  CUiApp& app = CUiApp::Get();
  WindowRecord* rec = app.Rec(hWnd);
  // The `destroying` flag stops re-entry, so a DestroyWindow for this window from inside its own
  // teardown (e.g. from WM_DESTROY) returns false.
  if (!rec || rec->destroying) return false;
  rec->destroying = true;
  // Owned windows are destroyed before their owner.
  for (HWND owned : app.OwnedWindows(hWnd)) ::DestroyWindow(owned);
  // The owned windows' handlers run arbitrary code, so the record is checked again.
  if (!(rec = app.Rec(hWnd))) return true;
  if (rec->visible) {
    rec->visible = false;
    if (rec->native) rec->native->Show(false, false);
  }
  // WM_DESTROY goes only to a window with a CWindowWnd attached.
  if (rec->wnd) app.CallProc(hWnd, WM_DESTROY, 0, 0);
  if (!(rec = app.Rec(hWnd))) return true;
  CWindowWnd* wnd = rec->wnd;
  HWND owner = rec->owner;
  bool wasActive = app.ActiveWindow() == hWnd;
  // `wnd` and `owner` were copied out first because the record is gone after this call.
  app.RemoveWindow(hWnd);  // the native window goes with its record
  // Activation passes to the owner only if the owner still exists.
  if (wasActive) app.Activate(owner && app.Rec(owner) ? owner : nullptr);
  if (wnd) {
    // m_hWnd is cleared before OnFinalMessage so the object sees itself detached; nothing touches
    // `wnd` after that call.
    wnd->m_hWnd = nullptr;
    wnd->OnFinalMessage(hWnd);
  }
  return true;
}

// ---------------------------------------------------------------------------
// geometry and styles

bool SetWindowPos(HWND hWnd, HWND, int x, int y, int cx, int cy, UINT uFlags) {
  WindowRecord* rec = CUiApp::Get().Rec(hWnd);
  if (!rec) return false;
  // The insert-after window is ignored, since there is no z-order here.
  RECT r = rec->rect;
  // A move keeps the size: the rectangle is shifted by the distance to the new top-left corner.
  if (!(uFlags & SWP_NOMOVE)) OffsetRect(&r, x - r.left, y - r.top);
  if (!(uFlags & SWP_NOSIZE)) {
    // Negative sizes are clamped to 0.
    r.right = r.left + std::max(cx, 0);
    r.bottom = r.top + std::max(cy, 0);
  }
  // A move alone sends no message; only a change of width or height sends WM_SIZE.
  bool sized = RectWidth(r) != RectWidth(rec->rect) || RectHeight(r) != RectHeight(rec->rect);
  bool moved = r != rec->rect;
  rec->rect = r;
  // An empty rectangle is stored but not passed on to the native window.
  if (moved && rec->native && !IsRectEmpty(r)) rec->native->SetBounds(r);
  // A minimised window records its new size without a WM_SIZE.
  if (sized && !rec->minimized) SendSize(rec);
  // The window is shown or hidden only after the new geometry is in place.
  if (uFlags & SWP_SHOWWINDOW) ::ShowWindow(hWnd, (uFlags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  if (uFlags & SWP_HIDEWINDOW) ::ShowWindow(hWnd, SW_HIDE);
  return true;
}

bool MoveWindow(HWND hWnd, int x, int y, int cx, int cy, bool) {
  return ::SetWindowPos(hWnd, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

bool GetWindowRect(HWND hWnd, RECT* rc) {
  WindowRecord* rec = CUiApp::Get().Rec(hWnd);
  if (!rec || !rc) return false;
  *rc = rec->rect;
  return true;
}

bool GetClientRect(HWND hWnd, RECT* rc) {
  WindowRecord* rec = CUiApp::Get().Rec(hWnd);
  if (!rec || !rc) return false;
  *rc = RECT{0, 0, RectWidth(rec->rect), RectHeight(rec->rect)};
  return true;
}

bool ScreenToClient(HWND hWnd, POINT* pt) {
  WindowRecord* rec = CUiApp::Get().Rec(hWnd);
  if (!rec || !pt) return false;
  pt->x -= rec->rect.left;
  pt->y -= rec->rect.top;
  return true;
}

bool ClientToScreen(HWND hWnd, POINT* pt) {
  WindowRecord* rec = CUiApp::Get().Rec(hWnd);
  if (!rec || !pt) return false;
  pt->x += rec->rect.left;
  pt->y += rec->rect.top;
  return true;
}

DWORD GetWindowLong(HWND hWnd, int nIndex) {
  WindowRecord* rec = CUiApp::Get().Rec(hWnd);
  if (!rec) return 0;
  if (nIndex == GWL_EXSTYLE) return rec->exStyle;
  if (nIndex != GWL_STYLE) return 0;
  // The state bits come from the record's flags, not from the stored style.
  DWORD style = rec->style;
  if (rec->visible) style |= WS_VISIBLE;
  if (rec->minimized) style |= WS_MINIMIZE;
  if (rec->maximized) style |= WS_MAXIMIZE;
  if (!rec->enabled) style |= WS_DISABLED;
  return style;
}

DWORD SetWindowLong(HWND hWnd, int nIndex, DWORD dwNewLong) {
  WindowRecord* rec = CUiApp::Get().Rec(hWnd);
  if (!rec) return 0;
  // The old value is read first, with its state bits included.
  DWORD old = ::GetWindowLong(hWnd, nIndex);
  if (nIndex == GWL_EXSTYLE) {
    rec->exStyle = dwNewLong;
  } else if (nIndex == GWL_STYLE) {
    // visibility, minimised, maximised and disabled follow the window's state
    rec->style = dwNewLong & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE | WS_DISABLED);
    // Native resizing follows WS_THICKFRAME.
    if (rec->native) rec->native->SetResizable((rec->style & WS_THICKFRAME) != 0);
  }
  return old;
}

bool SetWindowText(HWND hWnd, const CDuiString& text) {
  if (!CUiApp::Get().Rec(hWnd)) return false;
  CUiApp::Get().SetWindowTitle(hWnd, text.Str());
  return true;
}

CDuiString GetWindowText(HWND hWnd) {
  WindowRecord* rec = CUiApp::Get().Rec(hWnd);
  return rec ? CDuiString(rec->title) : CDuiString();
}

HWND FindWindow(LPCTSTR lpClassName, LPCTSTR lpWindowName) {
  std::u16string cls = CDuiString(lpClassName).Str();
  std::u16string title = CDuiString(lpWindowName).Str();
  return CUiApp::Get().FindWindowByName(lpClassName ? &cls : nullptr, lpWindowName ? &title : nullptr);
}

// ---------------------------------------------------------------------------
// regions

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int widthEllipse, int heightEllipse) {
  // The caller owns the region until it hands it to SetWindowRgn or DeleteObject.
  return new HRGN__{RECT{left, top, right, bottom}, SIZE{widthEllipse, heightEllipse}};
}

int SetWindowRgn(HWND hWnd, HRGN hRgn, BOOL) {
  WindowRecord* rec = CUiApp::Get().Rec(hWnd);
  int result = 0;
  if (rec) {
    // A null region removes the window's region.
    rec->hasRegion = hRgn != nullptr;
    if (hRgn) {
      rec->regionRect = hRgn->rc;
      rec->regionRound = hRgn->round;
    }
    InvalidateManagers(hWnd);
    result = 1;
  }
  // The region is deleted even when the window is unknown, so the caller must not delete it again
  // afterwards.
  delete hRgn;
  return result;
}

bool DeleteObject(HRGN hRgn) {
  delete hRgn;
  return true;
}

// ---------------------------------------------------------------------------
// screen and input state

int GetSystemMetrics(int nIndex) {
  RECT screen;
  CUiApp::Get().Driver()->GetScreen(&screen, nullptr);
  if (nIndex == SM_CXSCREEN) return RectWidth(screen);
  if (nIndex == SM_CYSCREEN) return RectHeight(screen);
  return 0;
}

bool GetMonitorRects(HWND, RECT* monitor, RECT* workArea) {
  RECT screen;
  RECT work;
  CUiApp::Get().Driver()->GetScreen(&screen, &work);
  if (monitor) *monitor = screen;
  if (workArea) *workArea = work;
  return true;
}

bool GetCursorPos(POINT* pt) {
  if (!pt) return false;
  *pt = CUiApp::Get().Driver()->GetCursorPos();
  return true;
}

short GetKeyState(int nVirtKey) {
  UINT mods = CUiApp::Get().Modifiers();
  // Only Shift, Ctrl and Alt are tracked; every other key reads as up. "Down" is the high bit
  // 0x8000, and no toggle bit is ever set.
  bool down = (nVirtKey == static_cast<int>(VK_SHIFT) && (mods & MK_SHIFT)) ||
              (nVirtKey == static_cast<int>(VK_CONTROL) && (mods & MK_CONTROL)) ||
              (nVirtKey == static_cast<int>(VK_MENU) && (mods & MK_ALT));
  return down ? static_cast<short>(0x8000) : 0;
}

DWORD GetTickCount() { return uilib::TickCount(); }

int MessageBox(HWND hWndOwner, const CDuiString& text, const CDuiString& caption, UINT uType) {
  // Off the UI thread the box is shown through the paint manager with UTF-8 text, instead of a box
  // owned by `hWndOwner`.
  if (CUiApp::Get().IsUiThread()) return CUiMessageBox::Show(hWndOwner, text, caption, uType);
  return CPaintManagerUI::ShowMessageBoxFromAnyThread(text.ToUtf8(), caption.ToUtf8(), uType);
}
