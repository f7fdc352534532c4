// CMainWnd: the operator's main window once logged in ("UIMainFrame").
// Holds the order list, the order detail page, the settings page and the
// contact page in one tab layout, owns the push client for its lifetime,
// turns row and detail-page buttons into order actions and print requests,
// hides into the tray and carries out log-out.
//
// Threads: every method runs on the UI thread. Other threads reach the
// window only by posted messages (10008 list reply ready, 10009 forced
// log-out).
#pragma once

#include "uilib/uilib.h"

class CMainWnd : public CWindowWnd, public INotifyUI, public IMessageFilterUI {
 public:
  CMainWnd();
  ~CMainWnd() override;

  LPCTSTR GetWindowClassName() const override;
  UINT GetClassStyle() const override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND hWnd) override;

  void Notify(TNotifyUI& msg) override;
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;

 private:
  CPaintManagerUI m_pm;
};
