// CUiMessageBox: the toolkit's own modal message box — a caption, a wrapped
// text and the buttons of the MB_* type (确定/取消/是/否/中止/重试/忽略),
// Enter for the default button, Escape (or the close button) for the
// cancelling one. Its layout is built in; it needs no skin file.
//
// Buttons are named "uimsgbox_ok", "uimsgbox_cancel", "uimsgbox_yes",
// "uimsgbox_no", "uimsgbox_abort", "uimsgbox_retry", "uimsgbox_ignore";
// the texts "uimsgbox_caption" and "uimsgbox_text". UI thread only; other
// threads go through CPaintManagerUI::ShowMessageBoxFromAnyThread.
#pragma once

#include "uilib/cpaintmanagerui.h"
#include "uilib/cwindowwnd.h"
#include "uilib/imessagefilterui.h"
#include "uilib/inotifyui.h"

class CUiMessageBox : public CWindowWnd, public INotifyUI, public IMessageFilterUI {
 public:
  // Shows the box modally over `owner` (may be null) and returns the chosen
  // ID* code. With the headless backend and no test waiting to answer it,
  // nobody could answer: 0 at once, with a log line.
  static int Show(HWND owner, const CDuiString& text, const CDuiString& caption, UINT type);

  LPCTSTR GetWindowClassName() const override { return L"UIMessageBoxFrame"; }
  UINT GetClassStyle() const override { return CS_DBLCLKS; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void Notify(TNotifyUI& msg) override;
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;

 private:
  CUiMessageBox(const CDuiString& text, UINT type);
  LRESULT OnCreate();
  int EscapeAnswer() const;

  CPaintManagerUI m_pm;
  CDuiString m_sText;
  UINT m_uType;
  int m_iDefault = IDOK;
};
