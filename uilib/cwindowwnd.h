// CWindowWnd: a top-level window with a message procedure. A window class
// derives from it (and usually from INotifyUI and IMessageFilterUI), owns a
// CPaintManagerUI, builds its layout in WM_CREATE and passes what it does not
// handle to the paint manager's MessageHandler and then to this class's
// HandleMessage (the default processing).
//
// Life: Create → WM_CREATE → WM_SIZE → shown if the style has WS_VISIBLE ...
// Close(code) posts WM_CLOSE, whose default processing destroys the window:
// WM_DESTROY, the native window goes, then OnFinalMessage(hwnd), where a
// window may delete itself.
//
// Threads: PostMessage may be called from any thread; everything else on the
// UI thread (SendMessage from another thread waits for the UI thread).
#pragma once

#include "uilib/cduistring.h"
#include "uilib/uidefs.h"

class CWindowWnd {
 public:
  CWindowWnd();
  virtual ~CWindowWnd();
  CWindowWnd(const CWindowWnd&) = delete;
  CWindowWnd& operator=(const CWindowWnd&) = delete;

  // The five virtuals, in this order.
  virtual LPCTSTR GetWindowClassName() const = 0;
  virtual LPCTSTR GetSuperClassName() const;  // null: none
  virtual UINT GetClassStyle() const;         // 0
  virtual LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
  virtual void OnFinalMessage(HWND hWnd);

  HWND GetHWND() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }

  // Creates the window: null on failure (logged), or when WM_CREATE answered -1.
  // CW_USEDEFAULT (or 0) for the size leaves it to the layout's <Window size>.
  HWND Create(HWND hwndParent, const CDuiString& title, DWORD dwStyle, DWORD dwExStyle, int x = CW_USEDEFAULT,
              int y = CW_USEDEFAULT, int cx = CW_USEDEFAULT, int cy = CW_USEDEFAULT);
  HWND Create(HWND hwndParent, const CDuiString& title, DWORD dwStyle, DWORD dwExStyle, const RECT& rc);
  // Icon resource `nRes`: the skin image "icon_<nRes>.png" (none if absent).
  void SetIcon(UINT nRes);
  // Centres over the owner when it is visible, else on the work area.
  void CenterWindow();
  void ShowWindow(bool bShow = true, bool bTakeFocus = true);
  // Catches ShowWindow(hwnd, SW_...) written inside a member: use ::ShowWindow.
  void ShowWindow(HWND, int) = delete;
  // Shows the window and runs a nested loop until it is destroyed; the owner
  // is disabled meanwhile. Returns the code given to Close (the wParam of the
  // last WM_CLOSE the window received), 0 if none; (UINT)-1 without a window.
  // A WM_QUIT ends the nested loop and is posted again for the outer loop.
  UINT ShowModal();
  // Posts WM_CLOSE with nRet; the default processing destroys the window.
  void Close(UINT nRet = IDOK);
  bool PostMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
  LRESULT SendMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
  bool PostMessageW(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0) { return PostMessage(uMsg, wParam, lParam); }
  LRESULT SendMessageW(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0) { return SendMessage(uMsg, wParam, lParam); }
  // Sets the client size; -1 keeps a dimension.
  void ResizeClient(int cx = -1, int cy = -1);

 protected:
  HWND m_hWnd = nullptr;

 private:
  friend bool DestroyWindow(HWND hWnd);
};
