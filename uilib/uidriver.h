// The backend seam of the toolkit: a small driver interface that the window
// layer talks to, implemented once for SDL2 (real windows, csdl2driver.cpp)
// and once headless (no display, cheadlessdriver.cpp). Each backend keeps its
// factory in its own file. Painting is not the driver's business: the paint
// manager draws with cairo into the window's own pixels when the driver
// offers them (PaintTarget), else into an image surface of its own, and
// hands the result to Present().
//
// Threads: everything runs on the UI thread, except IUiDriver::Wake(), which
// any thread may call.
#pragma once

#include <cairo.h>

#include <memory>
#include <string>

#include "uilib/uidefs.h"

namespace uilib {

// One native window. Borderless: the window rectangle is the client area.
class IUiWindowDriver {
 public:
  virtual ~IUiWindowDriver() = default;
  virtual void SetTitle(const std::string& utf8) = 0;
  // Moves and sizes the window; screen coordinates.
  virtual void SetBounds(const RECT& rc) = 0;
  virtual void Show(bool show, bool activate) = 0;
  // Iconify through the window manager, and back.
  virtual void Minimize() = 0;
  virtual void Restore() = 0;
  virtual void Raise() = 0;
  // Tells the window manager that the window fills the work area as a
  // maximised window (or no longer does); the toolkit sets the bounds itself.
  virtual void SetMaximized(bool maximized) { (void)maximized; }
  // Makes the window a dialog of `owner` for the window manager: kept above
  // it and placed with it; `modal` while the owner is disabled for it. Set
  // before the window is first shown.
  virtual void SetOwner(IUiWindowDriver* owner, bool modal) {
    (void)owner;
    (void)modal;
  }
  virtual void SetResizable(bool resizable) = 0;
  // An ARGB32 image; null clears the icon.
  virtual void SetIcon(cairo_surface_t* image) = 0;
  // The window's own pixels as an ARGB32 surface of `size` to paint into
  // directly, so that Present() has nothing to copy; null when the backend
  // has none (or none of that size yet). The surface stays usable until the
  // next call; `fresh` is set when its pixels are new (their content unknown).
  // The caller takes a reference of its own.
  virtual cairo_surface_t* PaintTarget(SIZE size, bool* fresh) {
    (void)size;
    (void)fresh;
    return nullptr;
  }
  // Shows `dirty` (client coordinates) of the painted ARGB32 surface on the
  // screen, copying it first unless it is the window's PaintTarget().
  virtual void Present(cairo_surface_t* surface, const RECT& dirty) = 0;
};

// What the driver reports back to the window layer; called on the UI thread
// from inside PumpEvents()/WaitEvents() (the hit test also from inside the
// native event processing).
class IUiEventSink {
 public:
  virtual ~IUiEventSink() = default;
  // Keyboard and mouse input, already in window-message form (client
  // coordinates in lParam for mouse messages).
  virtual void OnNativeInput(const MSG& msg) = 0;
  // The window manager moved, resized, minimised, maximised or restored the window.
  virtual void OnNativeMoved(HWND hwnd, POINT topLeft) = 0;
  virtual void OnNativeResized(HWND hwnd, SIZE size) = 0;
  virtual void OnNativeMinimized(HWND hwnd, bool minimized) = 0;
  virtual void OnNativeMaximizedByManager(HWND hwnd) = 0;
  // Part of the window must be drawn again.
  virtual void OnNativeExposed(HWND hwnd) = 0;
  // The input method's composition changed (empty: it ended); the cursor is
  // a UTF-16 index into the text.
  virtual void OnNativeComposition(HWND hwnd, const std::u16string& text, int cursor) = 0;
  // The user asked the window manager to close the window.
  virtual void OnNativeCloseRequest(HWND hwnd) = 0;
  // The window lost or gained the keyboard focus.
  virtual void OnNativeActivated(HWND hwnd, bool active) = 0;
  // Where is `screenPt`? Answers an HT* code (the window's WM_NCHITTEST).
  // `leftPress` is true when the question comes with a new left-button press
  // (so that two quick presses on the caption make a double click).
  virtual LRESULT OnNativeHitTest(HWND hwnd, POINT screenPt, bool leftPress) = 0;
};

class IUiDriver {
 public:
  virtual ~IUiDriver() = default;
  // "headless", or "sdl2:" followed by SDL's video driver name.
  virtual std::string GetName() const = 0;
  virtual bool IsHeadless() const = 0;
  virtual std::unique_ptr<IUiWindowDriver> CreateNativeWindow(HWND hwnd, const std::string& titleUtf8,
                                                              const RECT& rc, bool resizable) = 0;
  // Hands every pending native event to the sink; never blocks.
  virtual void PumpEvents() = 0;
  // Blocks until a native event arrives (and hands it to the sink), Wake() is
  // called, or `timeoutMs` passes (negative: no limit). No timer runs while
  // it waits.
  virtual void WaitEvents(int timeoutMs) = 0;
  // Ends a WaitEvents() now or makes the next one return at once. Any thread.
  virtual void Wake() = 0;
  virtual void GetScreen(RECT* screen, RECT* workArea) = 0;
  virtual POINT GetCursorPos() = 0;
  virtual void SetClipboardText(const std::string& utf8) = 0;
  virtual std::string GetClipboardText() = 0;
  // Text input (and the input method) for an edit; `caret` in screen coordinates.
  virtual void StartTextInput(HWND hwnd, const RECT& caret) = 0;
  virtual void StopTextInput() = 0;
};

// Headless backend: windows exist only as rectangles, input comes from the
// test driver, the screen is 1920 x 1080 unless POS_UI_SCREEN="WxH" says otherwise.
std::unique_ptr<IUiDriver> CreateHeadlessDriver(IUiEventSink* sink);

// SDL2 backend; null (with the reason in `whyNot`) when SDL's video cannot
// start or only its offscreen/dummy driver is available.
std::unique_ptr<IUiDriver> CreateSdl2Driver(IUiEventSink* sink, std::string* whyNot);

}  // namespace uilib
