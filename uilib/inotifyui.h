// Notifications: what a control tells its window ("click", "selectchanged",
// "itemselect", "itemclick", "itemactivate", "windowinit", "textchanged",
// "return", "tabselect", "setfocus", "killfocus", "dropdown"), delivered to
// every INotifyUI added to the paint manager. Called on the UI thread.
#pragma once

#include "uilib/cduistring.h"
#include "uilib/uidefs.h"

class CControlUI;

struct TNotifyUI {
  CDuiString sType;
  CDuiString sVirtualWnd;
  CControlUI* pSender = nullptr;
  DWORD dwTimestamp = 0;
  POINT ptMouse;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

class INotifyUI {
 public:
  virtual ~INotifyUI() = default;
  virtual void Notify(TNotifyUI& msg) = 0;
};
