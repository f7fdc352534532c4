// Window functions with the meaning of their Windows namesakes, for window
// procedures written against that API: posting and sending messages, the
// quit message, showing, hiding, minimising, maximising and restoring,
// geometry, styles, finding a window by title, rounded window regions, the
// screen and work area, and the message box.
//
// Threads: PostMessage, PostQuitMessage, IsWindow, FindWindow and GetTickCount
// may be called from any thread; SendMessage and MessageBox from any thread
// too (another thread waits while the UI thread runs them). Everything else
// belongs to the UI thread.
//
// Inside a CWindowWnd member, call these with `::` (the class has members of
// the same names with other parameters).
#pragma once

#include "uilib/cduistring.h"
#include "uilib/uidefs.h"

// ---- messages ----
// Queues the message and wakes the loop; false (and a log line) when the
// window does not exist. A null window makes a thread message.
bool PostMessage(HWND hWnd, UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
// Runs the window procedure and returns its result; 0 for a window that does
// not exist, or when called from another thread while no loop runs.
LRESULT SendMessage(HWND hWnd, UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
// Makes the running MessageLoop end with `nExitCode`.
void PostQuitMessage(int nExitCode);
// The default processing of a message (close, system commands, Alt+F4, ...).
LRESULT DefWindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

// ---- state ----
bool IsWindow(HWND hWnd);
bool IsWindowVisible(HWND hWnd);
bool IsWindowEnabled(HWND hWnd);
bool IsIconic(HWND hWnd);  // minimised
bool IsZoomed(HWND hWnd);  // maximised
// SW_HIDE, SW_SHOW, SW_SHOWNORMAL, SW_RESTORE, SW_SHOWMINIMIZED, SW_MINIMIZE,
// SW_SHOWMAXIMIZED, SW_SHOWNA, SW_SHOWNOACTIVATE. Returns whether the window
// was visible before.
bool ShowWindow(HWND hWnd, int nCmdShow);
// Returns whether the window was disabled before.
bool EnableWindow(HWND hWnd, bool bEnable);
// WM_DESTROY, then the native window goes, then CWindowWnd::OnFinalMessage.
// Owned windows are destroyed first.
bool DestroyWindow(HWND hWnd);
bool SetForegroundWindow(HWND hWnd);
HWND GetActiveWindow();
HWND GetWindowOwner(HWND hWnd);

// ---- geometry (screen coordinates; the client area is the whole window) ----
bool SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int x, int y, int cx, int cy, UINT uFlags);
bool MoveWindow(HWND hWnd, int x, int y, int cx, int cy, bool bRepaint = true);
bool GetWindowRect(HWND hWnd, RECT* rc);
bool GetClientRect(HWND hWnd, RECT* rc);
bool ScreenToClient(HWND hWnd, POINT* pt);
bool ClientToScreen(HWND hWnd, POINT* pt);
DWORD GetWindowLong(HWND hWnd, int nIndex);  // GWL_STYLE, GWL_EXSTYLE
DWORD SetWindowLong(HWND hWnd, int nIndex, DWORD dwNewLong);
bool SetWindowText(HWND hWnd, const CDuiString& text);
CDuiString GetWindowText(HWND hWnd);
// First window with this class name and/or title (null matches any).
HWND FindWindow(LPCTSTR lpClassName, LPCTSTR lpWindowName);

// ---- rounded window regions ----
// A rounded rectangle; SetWindowRgn takes it over (as the system does), so
// only a region that was never set needs DeleteObject.
HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int widthEllipse, int heightEllipse);
int SetWindowRgn(HWND hWnd, HRGN hRgn, BOOL bRedraw);
bool DeleteObject(HRGN hRgn);

// ---- screen ----
int GetSystemMetrics(int nIndex);  // SM_CXSCREEN, SM_CYSCREEN
// The monitor's rectangle and its work area (the screen minus panels).
bool GetMonitorRects(HWND hWnd, RECT* monitor, RECT* workArea);
bool GetCursorPos(POINT* pt);
// High bit set while the key is down (VK_SHIFT, VK_CONTROL, VK_MENU).
short GetKeyState(int nVirtKey);
DWORD GetTickCount();

// ---- message box ----
// The toolkit's modal message box (MB_OK, MB_OKCANCEL, MB_YESNO, ...); returns
// IDOK, IDCANCEL, IDYES, IDNO, ... or 0 when it cannot be shown (no loop runs
// for a request from another thread, or there is no display to show it on).
int MessageBox(HWND hWndOwner, const CDuiString& text, const CDuiString& caption, UINT uType);
