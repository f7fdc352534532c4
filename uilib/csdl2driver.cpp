// The SDL2 backend: borderless SDL windows showing the paint manager's
// cairo surface, SDL events turned into window messages, the window's
// WM_NCHITTEST answer driving caption dragging and border resizing through
// SDL_SetWindowHitTest, text input with the input method, the clipboard,
// and a wake-up event that other threads push to end SDL_WaitEvent.
//
// SDL without a display silently falls back to its offscreen driver; that
// (and the dummy driver) is refused here so that the caller picks the
// headless backend instead.
//
// A window asked to appear is mapped when the loop next looks for events,
// not at once: a window is usually created, sized by its layout and centred
// right after it is made visible, and a window manager may place a window
// where it was mapped and ignore a move that follows immediately.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "uilib/uidriver.h"
#include "uilib/uilog.h"
#include "uilib/uiutf.h"

namespace uilib {
namespace {

class CSdl2Driver;

class CSdl2Window : public IUiWindowDriver {
 public:
  CSdl2Window(CSdl2Driver* driver, HWND hwnd, SDL_Window* window, const RECT& bounds)
      : driver_(driver), hwnd_(hwnd), window_(window), bounds_(bounds) {}
  ~CSdl2Window() override;

  void SetTitle(const std::string& utf8) override { SDL_SetWindowTitle(window_, utf8.c_str()); }
  void SetBounds(const RECT& rc) override {
    bounds_ = rc;
    SDL_SetWindowPosition(window_, rc.left, rc.top);
    SDL_SetWindowSize(window_, std::max(1, RectWidth(rc)), std::max(1, RectHeight(rc)));
  }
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
  // A move reported by the window manager; false when it is one to undo.
  bool AcceptMove(POINT pt) {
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
  void Restore() override { SDL_RestoreWindow(window_); }
  void Raise() override { SDL_RaiseWindow(window_); }
  void SetResizable(bool resizable) override { SDL_SetWindowResizable(window_, resizable ? SDL_TRUE : SDL_FALSE); }
  void SetIcon(cairo_surface_t* image) override;
  void Present(cairo_surface_t* surface, const RECT& dirty) override;

  SDL_Window* window() const { return window_; }

 private:
  CSdl2Driver* driver_;
  HWND hwnd_;
  SDL_Window* window_;
  RECT bounds_;
  bool warned_ = false;
  bool mapPending_ = false;
  bool raisePending_ = false;
  bool placePending_ = false;
  Uint32 placeUntil_ = 0;
  // how long after mapping the window manager's own placement is undone
  static constexpr Uint32 kPlacementMs = 1000;
};

class CSdl2Driver : public IUiDriver {
 public:
  CSdl2Driver(IUiEventSink* sink, Uint32 wakeEvent) : sink_(sink), wakeEvent_(wakeEvent) {}
  ~CSdl2Driver() override { SDL_QuitSubSystem(SDL_INIT_VIDEO); }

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
    if (SDL_WaitEventTimeout(&event, timeoutMs < 0 ? -1 : timeoutMs)) Translate(event);
  }

  void Wake() override {
    // one wake-up in flight is enough; the loop drains the queue when it wakes
    if (wakePending_.exchange(true)) return;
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
            if (CSdl2Window* w = WindowOf(event.window.windowID)) w->Shown();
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
    SDL_HideWindow(window_);
  }
}

void CSdl2Window::MapIfPending() {
  if (!mapPending_) return;
  mapPending_ = false;
  placePending_ = true;
  SDL_ShowWindow(window_);
  if (raisePending_) SDL_RaiseWindow(window_);
  raisePending_ = false;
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

void CSdl2Window::Present(cairo_surface_t* surface, const RECT& dirty) {
  MapIfPending();
  SDL_Surface* target = SDL_GetWindowSurface(window_);
  if (!target) {
    if (!warned_) UI_LOG("SDL_GetWindowSurface failed: " << SDL_GetError());
    warned_ = true;
    return;
  }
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
  return std::make_unique<CSdl2Driver>(sink, wake);
}

}  // namespace uilib
