// The window-procedure pieces that the program's borderless layout windows
// (login, update, notice box, fail reason) share: the style change at
// creation, the rounded window region, the caption hit test and the
// non-client activation answer.
//
// Threads: the UI thread, inside the window procedure.
#pragma once

#include "uilib/uilib.h"

namespace wndframe {

// WM_CREATE: the layout draws its own title bar, so the system caption goes
// and the window clips its children and siblings.
void DropSystemCaption(HWND hwnd);

// WM_SIZE: unless the window is minimised or the layout asks for no round
// corners, the window region becomes a rounded rectangle over the whole
// window (one pixel larger on the right and bottom, as the corners are drawn).
void ApplyRoundRegion(HWND hwnd, const CPaintManagerUI& pm, WPARAM sizeKind);

// WM_NCHITTEST: HTCAPTION over the layout's caption rectangle where a
// control other than a plain button lies; HTCLIENT everywhere else. There
// are no sizing borders.
LRESULT CaptionHitTest(HWND hwnd, const CPaintManagerUI& pm, LPARAM lParam);

// WM_NCACTIVATE: true when handled here (not minimised), with the answer in
// `result`; false when the default processing should answer.
bool NcActivate(HWND hwnd, WPARAM wParam, LRESULT* result);

// The frame messages of a dialog in one call: WM_SIZE (round region, then
// the default processing), WM_NCCALCSIZE and WM_NCPAINT (no system frame),
// WM_NCHITTEST and WM_NCACTIVATE as above. True when the message is answered
// here, with the answer in `result`.
bool HandleFrameMessage(HWND hwnd, const CPaintManagerUI& pm, UINT uMsg, WPARAM wParam, LPARAM lParam,
                        LRESULT* result);

}  // namespace wndframe
