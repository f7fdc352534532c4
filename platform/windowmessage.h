// The window message seam: how code below the UI (the push client) posts a
// message to a window it knows only by handle, without knowing the UI
// toolkit.
//
// The toolkit installs its own PostMessage as the poster once its message
// loop runs; the message is then handled on the UI thread, later, like a
// posted Windows message. Until a poster is installed (start-up, tools,
// tests that do not care) the default poster writes the message to the log
// and drops it. Tests install a recorder.
//
// Threads:
//   SetWindowMessagePoster  any thread. The new poster is used by every post
//                           that starts after it returns; a post already
//                           running finishes with the poster it started with.
//   PostWindowMessage       any thread, any number at once. The poster runs
//                           on the calling thread with no lock of this seam
//                           held; it must not block (posting only queues).
#pragma once

#include <cstdint>
#include <functional>

namespace pos::platform {

// A window as the core sees it: an opaque handle given by the UI.
using WindowHandle = void*;

// Posted to the main window when the platform ended the session (forced
// log-out); wParam and lParam are 0.
inline constexpr unsigned WM_FORCE_LOGOUT = 10009;

// Posted to the main window when a pushed order event has been taken in:
// wParam is its message type, 1 (new order), 2 (cancellation) or 3 (refund
// request); lParam is 0. The window refreshes the order list tab the event
// belongs to and the count badges, and announces a new order on the desktop.
inline constexpr unsigned WM_ORDER_EVENT = 10010;

// Posted to the main window when the notices of unattended work changed (a
// printer that cannot print, a refused confirmation; network/noticeboard.h);
// wParam and lParam are 0.
inline constexpr unsigned WM_WORK_NOTICE = 10011;

// Posted to the main window when the push connection's state or the time of
// the last order changed (network/pushstatus.h); wParam and lParam are 0.
inline constexpr unsigned WM_PUSH_STATUS = 10012;

// Returns true when the message was queued for the window.
using WindowMessagePoster = std::function<bool(WindowHandle window, unsigned message,
                                               std::uintptr_t wParam, std::intptr_t lParam)>;

// Installs `poster`; nullptr puts the default (log and drop) back.
void SetWindowMessagePoster(WindowMessagePoster poster);  // any thread

// Posts `message` to `window` and returns at once; true when it was queued.
bool PostWindowMessage(WindowHandle window, unsigned message, std::uintptr_t wParam,
                       std::intptr_t lParam);  // any thread

}  // namespace pos::platform
