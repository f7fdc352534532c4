// CTrayMenuWnd: the tray icon's pop-up menu ("UITrayMenuFrame"), one item
// "退出". It opens at a screen point (kept on the work area), runs modally
// and answers the chosen command, or 0 when the operator clicks elsewhere,
// presses Escape or the menu loses the focus. "退出" ends order taking, so
// it is asked once more (AskToConfirm, 退出程序); 取消 there answers 0.
//
//   UINT cmd = CTrayMenuWnd::Track(cursor, CMainWnd::ID_TRAY_EXIT);
//
// Threads: the UI thread.
#pragma once

#include "wnd/windowframe.h"

class CTrayMenuWnd : public CLayoutWnd {
 public:
  // Shows the menu with its top-left corner at `pt` and returns `exitCommand`
  // when "退出" was chosen, else 0.
  static UINT Track(POINT pt, UINT exitCommand);

  LPCTSTR GetWindowClassName() const override;
  UINT GetClassStyle() const override;
  void Notify(TNotifyUI& msg) override;

 protected:
  bool OnWindowMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  bool OnEscape() override;

 private:
  explicit CTrayMenuWnd(UINT exitCommand);

  UINT m_exitCommand;
};
