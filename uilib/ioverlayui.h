// An overlay: something drawn above a window's controls that takes the mouse
// and keyboard first while it is open — the drop-down list of a combo box.
// The paint manager holds at most one. UI thread only.
#pragma once

#include <cairo.h>

#include "uilib/teventui.h"
#include "uilib/uidefs.h"

class CControlUI;

class IOverlayUI {
 public:
  virtual ~IOverlayUI() = default;
  // The control that opened the overlay (a click on it closes the overlay
  // and goes no further).
  virtual CControlUI* GetOverlayOwner() = 0;
  // Client coordinates of the overlay.
  virtual RECT GetOverlayRect() const = 0;
  virtual void PaintOverlay(cairo_t* cr) = 0;
  // Mouse events inside the rectangle and every key event while open; true
  // when the overlay used it.
  virtual bool OverlayEvent(TEventUI& event) = 0;
  // Closes without choosing (a click elsewhere, the window going away).
  virtual void CloseOverlay() = 0;
};
