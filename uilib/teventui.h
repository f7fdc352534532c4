// Control events: what the paint manager hands a control (CControlUI::DoEvent)
// when the mouse or the keyboard acts on it. UI thread only.
#pragma once

#include "uilib/uidefs.h"

class CControlUI;

enum EventTypeUI {
  UIEVENT__FIRST = 1,
  UIEVENT_MOUSEMOVE,
  UIEVENT_MOUSELEAVE,
  UIEVENT_MOUSEENTER,
  UIEVENT_BUTTONDOWN,
  UIEVENT_BUTTONUP,
  UIEVENT_DBLCLICK,
  UIEVENT_RBUTTONDOWN,
  UIEVENT_SCROLLWHEEL,  // wParam: wheel delta (positive: away from the user)
  UIEVENT_KEYDOWN,      // chKey: virtual key
  UIEVENT_KEYUP,
  UIEVENT_CHAR,         // chKey: code point of the typed character
  UIEVENT_IME,          // the input method's composition changed
  UIEVENT_SETFOCUS,
  UIEVENT_KILLFOCUS,
  UIEVENT__LAST,
};

struct TEventUI {
  int Type = 0;
  CControlUI* pSender = nullptr;
  DWORD dwTimestamp = 0;
  POINT ptMouse;         // client coordinates
  WPARAM chKey = 0;
  UINT wKeyState = 0;    // MK_SHIFT, MK_CONTROL, MK_ALT, MK_LBUTTON
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};
