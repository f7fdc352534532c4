// CWaimaiOrderFailReasonWnd: asks why an order is marked as failed
// ("UIWaimaiOrderFailFrame", layout "waimai_order_fail_reason_dlg.xml").
//
//   CWaimaiOrderFailReasonWnd* dlg = new CWaimaiOrderFailReasonWnd();
//   if (dlg->ShowModalDialog(mainWnd) == CWaimaiOrderFailReasonWnd::kSaved) reason = dlg->GetReason();
//   delete dlg;  // the owner deletes it; OnFinalMessage does not
//
// "waimai_order_fail_dlg_save" keeps the text of
// "waimai_order_fail_dlg_reason" as typed (empty allowed) and closes with 1;
// "waimai_order_fail_dlg_closebtn" and Escape close with 2 and keep no reason.
// Threads: the UI thread.
#pragma once

#include <string>

#include "wnd/windowframe.h"

class CWaimaiOrderFailReasonWnd : public CLayoutWnd {
 public:
  static constexpr UINT kSaved = 1;
  static constexpr UINT kCancelled = 2;

  CWaimaiOrderFailReasonWnd();
  ~CWaimaiOrderFailReasonWnd() override;

  // The reason (UTF-8) saved by waimai_order_fail_dlg_save; empty until then.
  const std::string& GetReason() const { return m_sReason; }

  LPCTSTR GetWindowClassName() const override;
  UINT GetClassStyle() const override;
  void Notify(TNotifyUI& msg) override;

 protected:
  bool OnLayoutReady() override;
  bool OnEscape() override;

 private:
  std::string m_sReason;
};
