// The SDL2 backend: borderless SDL windows showing the paint manager's
// cairo drawing, SDL events turned into window messages, the window's
// WM_NCHITTEST answer driving caption dragging and border resizing through
// SDL_SetWindowHitTest, text input with the input method, the clipboard,
// and the loop's wait with a wake-up that other threads can trigger.
//
// SDL without a display silently falls back to its offscreen driver; that
// (and the dummy driver) is refused here so that the caller picks the
// headless backend instead.
//
// Windows use SDL's software framebuffer (no OpenGL stack is loaded), and
// the paint manager draws straight into its pixels (PaintTarget).
//
// On X11 nothing here waits for the window manager: windows are mapped and
// withdrawn through sdl2x11.h instead of SDL_ShowWindow/SDL_HideWindow
// (which block until the manager has acted), and the loop waits on the X
// connection and an eventfd of its own, so another thread's wake-up is a
// write to that eventfd, never an X request (see sdl2x11.h for why).
//
// A window asked to appear is mapped when the loop next looks for events,
// not at once: a window is usually created, sized by its layout and centred
// right after it is made visible, and a window manager may place a window
// where it was mapped and ignore a move that follows immediately.
#include <SDL.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "uilib/uidriver.h"
#include "uilib/uilog.h"
#include "uilib/sdl2x11.h"
#include "uilib/uiutf.h"

namespace uilib {
namespace {

class CSdl2Driver;

class CSdl2Window : public IUiWindowDriver {
 public:
  CSdl2Window(CSdl2Driver* driver, HWND hwnd, SDL_Window* window, const RECT& bounds)
      : driver_(driver), hwnd_(hwnd), window_(window), bounds_(bounds), x11_(x11::Usable(window)) {}
  ~CSdl2Window() override;

  void SetTitle(const std::string& utf8) override { SDL_SetWindowTitle(window_, utf8.c_str()); }
  void SetBounds(const RECT& rc) override {
    bounds_ = rc;
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    SDL_SetWindowPosition(window_, rc.left, rc.top);
    SDL_SetWindowSize(window_, std::max(1, RectWidth(rc)), std::max(1, RectHeight(rc)));
    if (w != std::max(1, RectWidth(rc)) || h != std::max(1, RectHeight(rc))) TargetStale();
  }
  // SDL replaces the window surface after a size change (on the next
  // SDL_GetWindowSurface): the painted pixels are gone with it.
  void TargetStale() { targetStale_ = true; }
  // Once mapped: a window manager may have put the window elsewhere than
  // asked (it places new windows itself, and its placement may come before
  // or after this); ask again for the wanted place, and for a moment after,
  // undo moves to other places instead of taking the window manager's choice.
  void Shown() {
    if (!placePending_) return;
    placePending_ = false;
    if (IsRectEmpty(bounds_)) return;
    placeUntil_ = SDL_GetTicks() + kPlacementMs;
    SDL_SetWindowPosition(window_, bounds_.left, bounds_.top);
  }
  // The user took hold of the window: from now on its moves are the user's.
  void EndPlacement() { placeUntil_ = 0; }
  // A move reported by the window manager; false when it is one to undo or
  // to ignore. Until the window is mapped it is where it was put: a move
  // reported then comes from the manager taking the window into its frame,
  // and SDL may have read it against the frame instead of the screen.
  bool AcceptMove(POINT pt) {
    if (!mapped_) return false;
    if (placeUntil_ == 0 || SDL_TICKS_PASSED(SDL_GetTicks(), placeUntil_)) {
      placeUntil_ = 0;
      return true;
    }
    if (pt.x == bounds_.left && pt.y == bounds_.top) return true;
    SDL_SetWindowPosition(window_, bounds_.left, bounds_.top);
    return false;
  }
  void Show(bool show, bool activate) override;
  // Maps the window if a Show(true) is waiting.
  void MapIfPending();
  void Minimize() override { SDL_MinimizeWindow(window_); }
  void Restore() override;
  void Raise() override { SDL_RaiseWindow(window_); }
  void SetMaximized(bool maximized) override;
  void SetOwner(IUiWindowDriver* owner, bool modal) override;
  void SetResizable(bool resizable) override { SDL_SetWindowResizable(window_, resizable ? SDL_TRUE : SDL_FALSE); }
  void SetIcon(cairo_surface_t* image) override;
  cairo_surface_t* PaintTarget(SIZE size, bool* fresh) override;
  void Present(cairo_surface_t* surface, const RECT& dirty) override;

  SDL_Window* window() const { return window_; }
  // The window manager has mapped the window.
  void Mapped();

 private:
  CSdl2Driver* driver_;
  HWND hwnd_;
  SDL_Window* window_;
  RECT bounds_;
  bool warned_ = false;
  bool mapPending_ = false;
  bool raisePending_ = false;
  bool placePending_ = false;
  bool focusPending_ = false;
  bool mapped_ = false;
  bool unmaximizePending_ = false;
  Uint32 placeUntil_ = 0;
  // X11: mapping and withdrawing go through sdl2x11.h
  bool x11_;
  // the cairo surface over SDL's window surface, and which one it covers
  cairo_surface_t* target_ = nullptr;
  SDL_Surface* targetOf_ = nullptr;
  void* targetPixels_ = nullptr;
  bool targetStale_ = false;
  void DropTarget();
  // how long after mapping the window manager's own placement is undone
  static constexpr Uint32 kPlacementMs = 1000;
};

class CSdl2Driver : public IUiDriver {
 public:
  CSdl2Driver(IUiEventSink* sink, Uint32 wakeEvent, int wakeFd)
      : sink_(sink), wakeEvent_(wakeEvent), wakeFd_(wakeFd) {}
  ~CSdl2Driver() override {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // a thread that still posts finds no driver by then (CUiApp outlives it)
    if (wakeFd_ >= 0) close(wakeFd_);
  }

  std::string GetName() const override {
    const char* video = SDL_GetCurrentVideoDriver();
    return std::string("sdl2:") + (video ? video : "?");
  }
  bool IsHeadless() const override { return false; }

  std::unique_ptr<IUiWindowDriver> CreateNativeWindow(HWND hwnd, const std::string& titleUtf8, const RECT& rc,
                                                      bool resizable) override {
    Uint32 flags = SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN;
    if (resizable) flags |= SDL_WINDOW_RESIZABLE;
    SDL_Window* window = SDL_CreateWindow(titleUtf8.c_str(), rc.left, rc.top, std::max(1, RectWidth(rc)),
                                          std::max(1, RectHeight(rc)), flags);
    if (!window) {
      UI_LOG("SDL_CreateWindow failed: " << SDL_GetError());
      return nullptr;
    }
    byId_[SDL_GetWindowID(window)] = hwnd;
    if (displayFd_ < 0) displayFd_ = x11::ConnectionFd(window);
    SDL_SetWindowHitTest(window, &CSdl2Driver::HitTest, this);
    auto native = std::make_unique<CSdl2Window>(this, hwnd, window, rc);
    windows_.push_back(native.get());
    return native;
  }

  void Forget(CSdl2Window* window) {
    byId_.erase(SDL_GetWindowID(window->window()));
    windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
    pendingMaps_.erase(std::remove(pendingMaps_.begin(), pendingMaps_.end(), window), pendingMaps_.end());
  }
  void Exposed(HWND hwnd) { sink_->OnNativeExposed(hwnd); }
  void QueueMap(CSdl2Window* window) {
    if (std::find(pendingMaps_.begin(), pendingMaps_.end(), window) == pendingMaps_.end()) pendingMaps_.push_back(window);
  }
  void MapPending() {
    std::vector<CSdl2Window*> windows;
    windows.swap(pendingMaps_);
    for (CSdl2Window* window : windows) window->MapIfPending();
  }

  void PumpEvents() override {
    MapPending();
    SDL_Event event;
    while (SDL_PollEvent(&event)) Translate(event);
  }

  void WaitEvents(int timeoutMs) override {
    MapPending();
    SDL_Event event;
    if (displayFd_ < 0 || wakeFd_ < 0) {
      if (SDL_WaitEventTimeout(&event, timeoutMs < 0 ? -1 : timeoutMs)) Translate(event);
      return;
    }
    // SDL_PollEvent reads everything the X connection has, so the
    // connection being readable afterwards means new events
    if (SDL_PollEvent(&event)) {
      Translate(event);
      return;
    }
    pollfd fds[2] = {{displayFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (poll(fds, 2, timeoutMs < 0 ? -1 : timeoutMs) > 0 && (fds[1].revents & POLLIN)) {
      eventfd_t count = 0;
      eventfd_read(wakeFd_, &count);
      wakePending_ = false;
    }
    // what came in is handed over by the loop's next PumpEvents()
  }

  void Wake() override {
    // one wake-up in flight is enough; the loop drains the queue when it wakes
    if (wakePending_.exchange(true)) return;
    if (displayFd_ >= 0 && wakeFd_ >= 0) {
      if (eventfd_write(wakeFd_, 1) != 0) wakePending_ = false;
      return;
    }
    SDL_Event event;
    SDL_zero(event);
    event.type = wakeEvent_;
    if (SDL_PushEvent(&event) < 0) wakePending_ = false;
  }

  void GetScreen(RECT* screen, RECT* workArea) override {
    SDL_Rect full{0, 0, 1024, 768};
    SDL_Rect usable{0, 0, 1024, 768};
    if (SDL_GetDisplayBounds(0, &full) != 0) UI_LOG("SDL_GetDisplayBounds failed: " << SDL_GetError());
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = full;
    if (screen) *screen = RECT{full.x, full.y, full.x + full.w, full.y + full.h};
    if (workArea) *workArea = RECT{usable.x, usable.y, usable.x + usable.w, usable.y + usable.h};
  }

  POINT GetCursorPos() override {
    int x = 0;
    int y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    return POINT{x, y};
  }

  void SetClipboardText(const std::string& utf8) override {
    if (SDL_SetClipboardText(utf8.c_str()) != 0) UI_LOG("SDL_SetClipboardText failed: " << SDL_GetError());
  }

  std::string GetClipboardText() override {
    char* text = SDL_GetClipboardText();
    std::string out = text ? text : "";
    SDL_free(text);
    return out;
  }

  void StartTextInput(HWND hwnd, const RECT& caret) override {
    int wx = 0;
    int wy = 0;
    for (const auto& [id, h] : byId_) {
      if (h != hwnd) continue;
      if (SDL_Window* window = SDL_GetWindowFromID(id)) SDL_GetWindowPosition(window, &wx, &wy);
    }
    SDL_Rect rect{caret.left - wx, caret.top - wy, std::max(1, RectWidth(caret)), std::max(1, RectHeight(caret))};
    SDL_SetTextInputRect(&rect);
    if (!SDL_IsTextInputActive()) SDL_StartTextInput();
  }

  void StopTextInput() override {
    if (SDL_IsTextInputActive()) SDL_StopTextInput();
  }

 private:
  static SDL_HitTestResult SDLCALL HitTest(SDL_Window* window, const SDL_Point* area, void* data) {
    auto* self = static_cast<CSdl2Driver*>(data);
    HWND hwnd = self->HwndOf(SDL_GetWindowID(window));
    if (!hwnd) return SDL_HITTEST_NORMAL;
    int wx = 0;
    int wy = 0;
    SDL_GetWindowPosition(window, &wx, &wy);
    // SDL asks on presses and on motion; the server's button state tells a
    // press apart, and one press may be asked about more than once
    int gx = 0;
    int gy = 0;
    bool down = (SDL_GetGlobalMouseState(&gx, &gy) & SDL_BUTTON_LMASK) != 0;
    Uint32 now = SDL_GetTicks();
    bool press = down && (!self->lastHitDown_ || now - self->lastHitTick_ > 80);
    self->lastHitDown_ = down;
    self->lastHitTick_ = now;
    if (press) {
      if (CSdl2Window* w = self->WindowOf(SDL_GetWindowID(window))) w->EndPlacement();
    }
    LRESULT ht = self->sink_->OnNativeHitTest(hwnd, POINT{wx + area->x, wy + area->y}, press);
    switch (ht) {
      case HTCAPTION:
        return SDL_HITTEST_DRAGGABLE;
      case HTTOPLEFT:
        return SDL_HITTEST_RESIZE_TOPLEFT;
      case HTTOP:
        return SDL_HITTEST_RESIZE_TOP;
      case HTTOPRIGHT:
        return SDL_HITTEST_RESIZE_TOPRIGHT;
      case HTRIGHT:
        return SDL_HITTEST_RESIZE_RIGHT;
      case HTBOTTOMRIGHT:
        return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
      case HTBOTTOM:
        return SDL_HITTEST_RESIZE_BOTTOM;
      case HTBOTTOMLEFT:
        return SDL_HITTEST_RESIZE_BOTTOMLEFT;
      case HTLEFT:
        return SDL_HITTEST_RESIZE_LEFT;
      default:
        return SDL_HITTEST_NORMAL;
    }
  }

  CSdl2Window* WindowOf(Uint32 id) const {
    for (CSdl2Window* w : windows_) {
      if (SDL_GetWindowID(w->window()) == id) return w;
    }
    return nullptr;
  }

  HWND HwndOf(Uint32 id) const {
    auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : it->second;
  }

  static UINT Modifiers(SDL_Keymod mod) {
    UINT m = 0;
    if (mod & KMOD_SHIFT) m |= MK_SHIFT;
    if (mod & KMOD_CTRL) m |= MK_CONTROL;
    if (mod & KMOD_ALT) m |= MK_ALT;
    return m;
  }

  static UINT VirtualKey(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) return static_cast<UINT>('A' + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9) return static_cast<UINT>('0' + (key - SDLK_0));
    if (key >= SDLK_F1 && key <= SDLK_F12) return VK_F1 + static_cast<UINT>(key - SDLK_F1);
    switch (key) {
      case SDLK_RETURN:
      case SDLK_KP_ENTER:
        return VK_RETURN;
      case SDLK_ESCAPE:
        return VK_ESCAPE;
      case SDLK_BACKSPACE:
        return VK_BACK;
      case SDLK_TAB:
        return VK_TAB;
      case SDLK_SPACE:
        return VK_SPACE;
      case SDLK_DELETE:
        return VK_DELETE;
      case SDLK_INSERT:
        return VK_INSERT;
      case SDLK_LEFT:
        return VK_LEFT;
      case SDLK_RIGHT:
        return VK_RIGHT;
      case SDLK_UP:
        return VK_UP;
      case SDLK_DOWN:
        return VK_DOWN;
      case SDLK_HOME:
        return VK_HOME;
      case SDLK_END:
        return VK_END;
      case SDLK_PAGEUP:
        return VK_PRIOR;
      case SDLK_PAGEDOWN:
        return VK_NEXT;
      case SDLK_LSHIFT:
      case SDLK_RSHIFT:
        return VK_SHIFT;
      case SDLK_LCTRL:
      case SDLK_RCTRL:
        return VK_CONTROL;
      case SDLK_LALT:
      case SDLK_RALT:
        return VK_MENU;
      default:
        return 0;
    }
  }

  void Input(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT modifiers) {
    MSG msg;
    msg.hwnd = hwnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.modifiers = modifiers;
    sink_->OnNativeInput(msg);
  }

  void Translate(const SDL_Event& event) {
    if (event.type == wakeEvent_) {
      wakePending_ = false;
      return;
    }
    switch (event.type) {
      case SDL_WINDOWEVENT: {
        HWND hwnd = HwndOf(event.window.windowID);
        if (!hwnd) return;
        switch (event.window.event) {
          case SDL_WINDOWEVENT_MOVED: {
            POINT pt{event.window.data1, event.window.data2};
            CSdl2Window* w = WindowOf(event.window.windowID);
            if (!w || w->AcceptMove(pt)) sink_->OnNativeMoved(hwnd, pt);
            break;
          }
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            if (CSdl2Window* w = WindowOf(event.window.windowID)) w->TargetStale();
            sink_->OnNativeResized(hwnd, SIZE{event.window.data1, event.window.data2});
            break;
          case SDL_WINDOWEVENT_MINIMIZED:
            sink_->OnNativeMinimized(hwnd, true);
            break;
          case SDL_WINDOWEVENT_MAXIMIZED:
            sink_->OnNativeMaximizedByManager(hwnd);
            break;
          case SDL_WINDOWEVENT_RESTORED:
            sink_->OnNativeMinimized(hwnd, false);
            break;
          case SDL_WINDOWEVENT_SHOWN:
            if (CSdl2Window* w = WindowOf(event.window.windowID)) {
              w->Mapped();
              w->Shown();
            }
            sink_->OnNativeExposed(hwnd);
            break;
          case SDL_WINDOWEVENT_EXPOSED:
            sink_->OnNativeExposed(hwnd);
            break;
          case SDL_WINDOWEVENT_CLOSE:
            sink_->OnNativeCloseRequest(hwnd);
            break;
          case SDL_WINDOWEVENT_FOCUS_GAINED:
            sink_->OnNativeActivated(hwnd, true);
            break;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            sink_->OnNativeActivated(hwnd, false);
            break;
          case SDL_WINDOWEVENT_LEAVE:
            Input(hwnd, WM_MOUSELEAVE, 0, 0, Modifiers(SDL_GetModState()));
            break;
          default:
            break;
        }
        return;
      }
      case SDL_MOUSEMOTION: {
        HWND hwnd = HwndOf(event.motion.windowID);
        if (!hwnd) return;
        WPARAM buttons = (event.motion.state & SDL_BUTTON_LMASK) ? MK_LBUTTON : 0;
        Input(hwnd, WM_MOUSEMOVE, buttons, MAKELPARAM(event.motion.x, event.motion.y), Modifiers(SDL_GetModState()));
        return;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        HWND hwnd = HwndOf(event.button.windowID);
        if (!hwnd) return;
        bool down = event.type == SDL_MOUSEBUTTONDOWN;
        if (down) {
          if (CSdl2Window* w = WindowOf(event.button.windowID)) w->EndPlacement();
        }
        UINT message = 0;
        if (event.button.button == SDL_BUTTON_LEFT) {
          message = down ? ((event.button.clicks >= 2 && event.button.clicks % 2 == 0) ? WM_LBUTTONDBLCLK
                                                                                        : WM_LBUTTONDOWN)
                         : WM_LBUTTONUP;
        } else if (event.button.button == SDL_BUTTON_RIGHT) {
          message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
        }
        if (message) {
          Input(hwnd, message, down ? MK_LBUTTON : 0, MAKELPARAM(event.button.x, event.button.y),
                Modifiers(SDL_GetModState()));
        }
        return;
      }
      case SDL_MOUSEWHEEL: {
        HWND hwnd = HwndOf(event.wheel.windowID);
        if (!hwnd) return;
        int y = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
        int gx = 0;
        int gy = 0;
        SDL_GetGlobalMouseState(&gx, &gy);  // the wheel message carries screen coordinates
        Input(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, y * WHEEL_DELTA), MAKELPARAM(gx, gy), Modifiers(SDL_GetModState()));
        return;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        HWND hwnd = HwndOf(event.key.windowID);
        UINT vk = VirtualKey(event.key.keysym.sym);
        if (!hwnd || !vk) return;
        UINT mods = Modifiers(static_cast<SDL_Keymod>(event.key.keysym.mod));
        bool alt = (mods & MK_ALT) != 0;
        UINT message = event.type == SDL_KEYDOWN ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
        Input(hwnd, message, vk, event.key.repeat ? 0x40000000 : 0, mods);
        return;
      }
      case SDL_TEXTINPUT: {
        HWND hwnd = HwndOf(event.text.windowID);
        if (!hwnd) return;
        std::u16string text = Utf8ToUtf16(event.text.text);
        for (std::size_t i = 0; i < text.size();) {
          std::size_t next = NextCodePoint(text, i);
          char32_t cp = text[i];
          if (next - i == 2) cp = 0x10000 + ((static_cast<char32_t>(text[i]) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
          Input(hwnd, WM_CHAR, cp, 0, Modifiers(SDL_GetModState()));
          i = next;
        }
        return;
      }
      case SDL_TEXTEDITING: {
        HWND hwnd = HwndOf(event.edit.windowID);
        if (!hwnd) return;
        composing_ = Utf8ToUtf16(event.edit.text);
        // SDL gives the cursor in code points
        std::size_t cursor = 0;
        for (int k = 0; k < event.edit.start && cursor < composing_.size(); ++k) cursor = NextCodePoint(composing_, cursor);
        sink_->OnNativeComposition(hwnd, composing_, static_cast<int>(cursor));
        return;
      }
      default:
        return;
    }
  }

 private:
  IUiEventSink* sink_;
  Uint32 wakeEvent_;
  // X11: the loop waits on the display connection and this eventfd
  int wakeFd_;
  std::atomic<int> displayFd_{-1};
  std::atomic<bool> wakePending_{false};
  std::map<Uint32, HWND> byId_;
  std::vector<CSdl2Window*> windows_;
  std::vector<CSdl2Window*> pendingMaps_;
  std::u16string composing_;
  bool lastHitDown_ = false;
  Uint32 lastHitTick_ = 0;
};

CSdl2Window::~CSdl2Window() {
  driver_->Forget(this);
  DropTarget();
  // withdrawn first, so that SDL_DestroyWindow finds it unmapped and has
  // nothing to wait for
  if (x11_) x11::Withdraw(window_);
  SDL_DestroyWindow(window_);
}

void CSdl2Window::Show(bool show, bool activate) {
  if (show) {
    mapPending_ = true;
    raisePending_ = raisePending_ || activate;
    driver_->QueueMap(this);
  } else {
    mapPending_ = false;
    raisePending_ = false;
    focusPending_ = false;
    mapped_ = false;
    // SDL_HideWindow then finds the window unmapped and does not wait
    if (x11_) x11::Withdraw(window_);
    SDL_HideWindow(window_);
  }
}

void CSdl2Window::MapIfPending() {
  if (!mapPending_) return;
  mapPending_ = false;
  placePending_ = true;
  if (x11_) {
    // SDL marks the window shown when the window manager has mapped it
    x11::Map(window_);
    focusPending_ = raisePending_;
    raisePending_ = false;
    return;
  }
  SDL_ShowWindow(window_);
  if (raisePending_) SDL_RaiseWindow(window_);
  raisePending_ = false;
}

void CSdl2Window::Mapped() {
  mapped_ = true;
  if (unmaximizePending_) {
    unmaximizePending_ = false;
    SDL_RestoreWindow(window_);  // mapped now: SDL has nothing to wait for
  }
  if (!focusPending_) return;
  focusPending_ = false;
  SDL_RaiseWindow(window_);
  x11::FocusIfUnmanaged(window_);
}

void CSdl2Window::Restore() {
  if (!x11_) {
    SDL_RestoreWindow(window_);
    return;
  }
  // an iconified window comes back by being mapped again; SDL_RestoreWindow
  // would wait for that
  if (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) x11::Map(window_);
}

void CSdl2Window::SetMaximized(bool maximized) {
  Uint32 flags = SDL_GetWindowFlags(window_);
  if (maximized) {
    unmaximizePending_ = false;
    // hidden: SDL puts the state on the window for the manager to read at map time
    SDL_MaximizeWindow(window_);
    return;
  }
  if (!(flags & SDL_WINDOW_MAXIMIZED)) return;
  bool mapped = (flags & SDL_WINDOW_SHOWN) && !(flags & SDL_WINDOW_MINIMIZED);
  if (!x11_ || mapped) {
    SDL_RestoreWindow(window_);
  } else {
    unmaximizePending_ = true;  // SDL would map the window to restore it
  }
}

void CSdl2Window::SetOwner(IUiWindowDriver* owner, bool modal) {
  auto* parent = dynamic_cast<CSdl2Window*>(owner);
  if (!parent) return;
  if (x11_) {
    x11::SetTransientFor(window_, parent->window_, modal);
  } else {
    SDL_SetWindowModalFor(window_, parent->window_);
  }
}

void CSdl2Window::SetIcon(cairo_surface_t* image) {
  if (!image) return;
  cairo_surface_flush(image);
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
      cairo_image_surface_get_data(image), cairo_image_surface_get_width(image), cairo_image_surface_get_height(image),
      32, cairo_image_surface_get_stride(image), SDL_PIXELFORMAT_ARGB8888);
  if (!icon) return;
  SDL_SetWindowIcon(window_, icon);
  SDL_FreeSurface(icon);
}

void CSdl2Window::DropTarget() {
  if (target_) cairo_surface_destroy(target_);
  target_ = nullptr;
  targetOf_ = nullptr;
  targetPixels_ = nullptr;
}

cairo_surface_t* CSdl2Window::PaintTarget(SIZE size, bool* fresh) {
  if (fresh) *fresh = false;
  // SDL replaces (and frees) the window surface after a resize, on this call
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  bool usable = surface && surface->w == size.cx && surface->h == size.cy && surface->format &&
                surface->format->BytesPerPixel == 4 && surface->format->Rmask == 0x00FF0000 &&
                surface->format->Gmask == 0x0000FF00 && surface->format->Bmask == 0x000000FF &&
                surface->pitch % 4 == 0 && !SDL_MUSTLOCK(surface);
  if (!usable) {
    DropTarget();
    return nullptr;
  }
  if (target_ && !targetStale_ && surface == targetOf_ && surface->pixels == targetPixels_) return target_;
  DropTarget();
  targetStale_ = false;
  // the same bytes as cairo's ARGB32: 0xAARRGGBB in native order, the
  // server ignoring the top byte
  target_ = cairo_image_surface_create_for_data(static_cast<unsigned char*>(surface->pixels), CAIRO_FORMAT_ARGB32,
                                                surface->w, surface->h, surface->pitch);
  if (cairo_surface_status(target_) != CAIRO_STATUS_SUCCESS) {
    DropTarget();
    return nullptr;
  }
  targetOf_ = surface;
  targetPixels_ = surface->pixels;
  if (fresh) *fresh = true;
  return target_;
}

void CSdl2Window::Present(cairo_surface_t* surface, const RECT& dirty) {
  MapIfPending();
  SDL_Surface* target = SDL_GetWindowSurface(window_);
  if (!target) {
    if (!warned_) UI_LOG("SDL_GetWindowSurface failed: " << SDL_GetError());
    warned_ = true;
    return;
  }
  if (surface == target_ && (targetStale_ || target != targetOf_)) {
    // the window surface was replaced while this paint ran (a resize): what
    // was painted is gone with the old one; the window is painted again
    DropTarget();
    driver_->Exposed(hwnd_);
    return;
  }
  if (surface != target_) {
    // painted elsewhere: copy the dirty part over
    cairo_surface_flush(surface);
    int w = cairo_image_surface_get_width(surface);
    int h = cairo_image_surface_get_height(surface);
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(cairo_image_surface_get_data(surface), w, h, 32,
                                                             cairo_image_surface_get_stride(surface),
                                                             SDL_PIXELFORMAT_ARGB8888);
    if (!source) return;
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    SDL_Rect rect{dirty.left, dirty.top, RectWidth(dirty), RectHeight(dirty)};
    SDL_Rect dest = rect;
    SDL_BlitSurface(source, &rect, target, &dest);
    SDL_FreeSurface(source);
  }
  SDL_Rect update{dirty.left, dirty.top, std::min(RectWidth(dirty), target->w - dirty.left),
                  std::min(RectHeight(dirty), target->h - dirty.top)};
  if (update.w > 0 && update.h > 0) SDL_UpdateWindowSurfaceRects(window_, &update, 1);
}

}  // namespace

std::unique_ptr<IUiDriver> CreateSdl2Driver(IUiEventSink* sink, std::string* whyNot) {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (!(display && *display) && !(wayland && *wayland)) {
    if (whyNot) *whyNot = "no DISPLAY or WAYLAND_DISPLAY";
    return nullptr;
  }
  // SIGTERM and SIGINT end the program as usual; SDL would turn them into
  // an SDL_QUIT event that nobody asked for
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint("SDL_QUIT_ON_LAST_WINDOW_CLOSE", "0");
  SDL_SetHint("SDL_IME_SHOW_UI", "1");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  // window surfaces in plain memory: no OpenGL stack (Mesa's software
  // rasteriser under Xvfb, a GPU driver elsewhere) is loaded for them
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    if (whyNot) *whyNot = std::string("SDL video cannot start: ") + SDL_GetError();
    return nullptr;
  }
  const char* video = SDL_GetCurrentVideoDriver();
  if (!video || std::strcmp(video, "offscreen") == 0 || std::strcmp(video, "dummy") == 0) {
    if (whyNot) *whyNot = std::string("SDL only offers the ") + (video ? video : "null") + " video driver";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  Uint32 wake = SDL_RegisterEvents(1);
  if (wake == static_cast<Uint32>(-1)) {
    if (whyNot) *whyNot = "no SDL user event left for the wake-up";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  SDL_StopTextInput();  // only while an edit has the focus
  int wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd < 0) UI_LOG("eventfd failed; the loop waits through SDL");
  return std::make_unique<CSdl2Driver>(sink, wake, wakeFd);
}

}  // namespace uilib
