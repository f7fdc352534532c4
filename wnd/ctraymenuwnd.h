// CTrayMenuWnd: the tray icon's pop-up menu ("UITrayMenuFrame"), one item
// "退出". It opens at a screen point (kept on the work area), runs modally
// and answers the chosen command, or 0 when the operator clicks elsewhere,
// presses Escape or the menu loses the focus.
//
//   UINT cmd = CTrayMenuWnd::Track(cursor, CMainWnd::ID_TRAY_EXIT);
//
// Threads: the UI thread.
#pragma once

#include "uilib/uilib.h"

class CTrayMenuWnd : public CWindowWnd, public INotifyUI, public IMessageFilterUI {
 public:
  // Shows the menu with its top-left corner at `pt` and returns `exitCommand`
  // when "退出" was chosen, else 0.
  static UINT Track(POINT pt, UINT exitCommand);

  LPCTSTR GetWindowClassName() const override;
  UINT GetClassStyle() const override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND hWnd) override;
  void Notify(TNotifyUI& msg) override;
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;

 private:
  explicit CTrayMenuWnd(UINT exitCommand) : m_exitCommand(exitCommand) {}

  CPaintManagerUI m_pm;
  UINT m_exitCommand;
};
