// The few Xlib calls the SDL2 backend makes itself on an X11 display, where
// SDL's own versions wait without a limit: SDL_ShowWindow (and
// SDL_RestoreWindow of an iconified window) block until the window manager
// has mapped the window, which a busy or starting window manager may do late
// or never; SDL_PushEvent from another thread wakes the loop with an
// XSendEvent to a window that the UI thread may have destroyed meanwhile (a
// BadWindow error, which ends the process). Here a window is mapped and
// withdrawn without waiting (SDL learns of it from the MapNotify/UnmapNotify
// it reads as usual), and the loop waits on the display's connection itself.
//
// libX11 is the one SDL already loaded; nothing here links it. Every
// function is a no-op (false, -1) for a window that is not on X11.
//
// Threads: UI thread only (SDL's display connection is not shared).
#pragma once

#include <SDL.h>

namespace uilib::x11 {

// True when `window` lives on an X11 display and the calls below work.
bool Usable(SDL_Window* window);
// The display connection's file descriptor (readable when events came in), or -1.
int ConnectionFd(SDL_Window* window);
// Asks for the window to be mapped and raised; returns at once.
void Map(SDL_Window* window);
// Withdraws the window (unmapped, and forgotten by the window manager); returns at once.
void Withdraw(SDL_Window* window);
// With no window manager nobody gives a newly mapped window the keyboard
// focus: set it, when the window is viewable. Does nothing under a manager.
void FocusIfUnmanaged(SDL_Window* window);
// Marks `window` as a dialog of `owner` (WM_TRANSIENT_FOR), and as modal
// (_NET_WM_STATE_MODAL) while `modal`; set before the window is mapped.
void SetTransientFor(SDL_Window* window, SDL_Window* owner, bool modal);

}  // namespace uilib::x11
