// CMessageboxWnd: the notice box ("UIMessageboxFrame", layout
// "messagebox_dlg.xml"). Its whole content comes from the layout: it tells
// the operator that the session was ended (signed in elsewhere, or ended by
// the platform) and that they must log in again. The login window shows it
// modally when it was opened after a forced log-out.
//
//   CMessageboxWnd box;
//   box.ShowModalDialog(owner);  // 2 once messagebox_dlg_closebtn was clicked
//                                // or Escape pressed
//
// The object does not delete itself; its owner does (or it lives on the
// stack). Threads: the UI thread.
#pragma once

#include "wnd/windowframe.h"

class CMessageboxWnd : public CLayoutWnd {
 public:
  // The close code of messagebox_dlg_closebtn.
  static constexpr UINT kClosed = 2;

  CMessageboxWnd();
  ~CMessageboxWnd() override;

  LPCTSTR GetWindowClassName() const override;
  UINT GetClassStyle() const override;
  void Notify(TNotifyUI& msg) override;

 protected:
  bool OnEscape() override;
};
