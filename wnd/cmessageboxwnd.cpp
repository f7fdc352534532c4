// CMessageboxWnd: the notice box shown after a forced log-out.
#include "wnd/cmessageboxwnd.h"


CMessageboxWnd::CMessageboxWnd() : CLayoutWnd(Layout{"messagebox_dlg.xml", "the notice box"}) {}

CMessageboxWnd::~CMessageboxWnd() = default;

LPCTSTR CMessageboxWnd::GetWindowClassName() const { return L"UIMessageboxFrame"; }

UINT CMessageboxWnd::GetClassStyle() const { return CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_SAVEBITS; }

void CMessageboxWnd::Notify(TNotifyUI& msg) {
  if (msg.sType == L"click" && msg.pSender && msg.pSender->GetName() == L"messagebox_dlg_closebtn") {
    // A click on messagebox_dlg_closebtn ends the box with kClosed, the same code Escape gives, so
    // the caller sees 2 either way.
    Close(kClosed);
  }
}

// Escape closes the box just as the close button does.
bool CMessageboxWnd::OnEscape() {
  Close(kClosed);
  return true;
}
