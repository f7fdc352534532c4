// CWaimaiOrderFailReasonWnd: asks why an order is marked as failed
// ("UIWaimaiOrderFailFrame", layout "waimai_order_fail_reason_dlg.xml").
//
//   CWaimaiOrderFailReasonWnd* dlg = new CWaimaiOrderFailReasonWnd();
//   dlg->Create(mainWnd, L"", UI_WNDSTYLE_DIALOG, WS_EX_WINDOWEDGE,
//               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
//   dlg->SetIcon(101);
//   dlg->CenterWindow();
//   if (dlg->ShowModal() == CWaimaiOrderFailReasonWnd::kSaved) reason = dlg->GetReason();
//   delete dlg;  // the owner deletes it; OnFinalMessage does not
//
// "waimai_order_fail_dlg_save" keeps the text of
// "waimai_order_fail_dlg_reason" as typed (empty allowed) and closes with 1;
// "waimai_order_fail_dlg_closebtn" closes with 2 and keeps no reason.
// Threads: the UI thread.
#pragma once

#include <string>

#include "uilib/uilib.h"

class CWaimaiOrderFailReasonWnd : public CWindowWnd, public INotifyUI, public IMessageFilterUI {
 public:
  static constexpr UINT kSaved = 1;
  static constexpr UINT kCancelled = 2;

  CWaimaiOrderFailReasonWnd();
  ~CWaimaiOrderFailReasonWnd() override;

  // The reason (UTF-8) saved by waimai_order_fail_dlg_save; empty until then.
  const std::string& GetReason() const { return m_sReason; }

  LPCTSTR GetWindowClassName() const override;
  UINT GetClassStyle() const override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND hWnd) override;

  void Notify(TNotifyUI& msg) override;
  // Marks no message as handled.
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;

 private:
  CPaintManagerUI m_pm;
  std::string m_sReason;
};
