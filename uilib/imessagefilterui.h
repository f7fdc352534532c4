// A message filter: sees a window's messages before its procedure does
// (pre-message filters, from the loop) or before the paint manager handles
// them (message filters, from MessageHandler). Setting bHandled stops the
// message there and its result is the returned value. Called on the UI thread.
#pragma once

#include "uilib/uidefs.h"

class IMessageFilterUI {
 public:
  virtual ~IMessageFilterUI() = default;
  virtual LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) = 0;
};
