// CConfirmWnd: the small yes/no dialog asked before an action that cannot be
// taken back ("UIConfirmFrame", layout "confirm_dlg.xml"): quitting, logging
// out, refund decisions, deleting a kitchen printer.
//
//   std::string reason;
//   if (AskToConfirm(owner, "拒绝退款", "确定拒绝该订单的退款申请吗？", "拒绝退款", &reason)) ...
//
// The dialog shows the title in its title bar, the question, and the buttons
// 取消 (confirm_dlg_cancel) and the action's own (confirm_dlg_yes). With a
// reason asked for, a one-line field (confirm_dlg_reason, may stay empty)
// sits under the question and has the focus. Escape and 取消 answer no; a
// dialog that cannot be shown answers no too (logged).
//
// Tests of other windows answer it without a window: SetConfirmAnswerer
// installs a function that receives every question instead (see
// tests/support/confirmrecorder.h); null puts the dialog back.
//
// Threads: AskToConfirm on the UI thread (it runs a modal loop);
// SetConfirmAnswerer from any thread.
#pragma once

#include <functional>
#include <string>

#include "wnd/windowframe.h"

// Shows the themed yes/no dialog owned by `owner`, modal; Esc or 取消 → false.
// When `reason` is not null an optional one-line reason field is shown and its text returned.
bool AskToConfirm(HWND owner, const std::string& title, const std::string& question, const std::string& yesText,
                  std::string* reason = nullptr);

// One question as AskToConfirm was asked it (texts UTF-8).
struct ConfirmRequest {
  HWND owner = nullptr;
  std::string title;
  std::string question;
  std::string yesText;
  bool asksReason = false;
};

// Answers instead of the dialog: returns the answer and, when the request
// asks for a reason and the answer is yes, may fill `reason`.
using ConfirmAnswerer = std::function<bool(const ConfirmRequest& request, std::string* reason)>;
void SetConfirmAnswerer(ConfirmAnswerer answerer);

class CConfirmWnd : public CLayoutWnd {
 public:
  static constexpr UINT kYes = 1;
  static constexpr UINT kNo = 2;

  explicit CConfirmWnd(ConfirmRequest request);

  // The reason as typed (UTF-8), kept when the dialog closed with kYes.
  const std::string& GetReason() const { return m_sReason; }

  LPCTSTR GetWindowClassName() const override;
  UINT GetClassStyle() const override;
  void Notify(TNotifyUI& msg) override;

 protected:
  bool OnLayoutReady() override;
  bool OnEscape() override;

 private:
  ConfirmRequest m_request;
  std::string m_sReason;
};
