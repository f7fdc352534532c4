// CMessageboxWnd: the notice box ("UIMessageboxFrame", layout
// "messagebox_dlg.xml"). Its whole content comes from the layout: it tells
// the operator that the session was ended (signed in elsewhere, or ended by
// the platform) and that they must log in again. The login window shows it
// modally when it was opened after a forced log-out.
//
//   CMessageboxWnd box;
//   box.Create(owner, L"", UI_WNDSTYLE_DIALOG, WS_EX_WINDOWEDGE,
//              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
//   box.SetIcon(101);
//   box.CenterWindow();
//   box.ShowModal();  // 2 once messagebox_dlg_closebtn was clicked
//
// The object does not delete itself; its owner does (or it lives on the
// stack). Threads: the UI thread.
#pragma once

#include "uilib/uilib.h"

class CMessageboxWnd : public CWindowWnd, public INotifyUI, public IMessageFilterUI {
 public:
  // The close code of messagebox_dlg_closebtn.
  static constexpr UINT kClosed = 2;

  CMessageboxWnd();
  ~CMessageboxWnd() override;

  LPCTSTR GetWindowClassName() const override;
  UINT GetClassStyle() const override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND hWnd) override;

  void Notify(TNotifyUI& msg) override;
  // Marks no message as handled.
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;

 private:
  CPaintManagerUI m_pm;
};
