// Xlib calls of the SDL2 backend, through the libX11 that SDL loaded.
#include "uilib/sdl2x11.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <dlfcn.h>

namespace uilib::x11 {
namespace {

// Function pointers resolved from libX11 at run time; ok is true only when all thirteen were
// found, and Native refuses to work otherwise.
struct Calls {
  int (*mapRaised)(Display*, Window) = nullptr;
  Status (*withdraw)(Display*, Window, int) = nullptr;
  int (*flush)(Display*) = nullptr;
  int (*defaultScreen)(Display*) = nullptr;
  Window (*defaultRoot)(Display*) = nullptr;
  int (*connectionNumber)(Display*) = nullptr;
  Atom (*internAtom)(Display*, const char*, Bool) = nullptr;
  int (*getProperty)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*, unsigned long*,
                     unsigned char**) = nullptr;
  int (*changeProperty)(Display*, Window, Atom, Atom, int, int, const unsigned char*, int) = nullptr;
  int (*setTransient)(Display*, Window, Window) = nullptr;
  Status (*attributes)(Display*, Window, XWindowAttributes*) = nullptr;
  int (*setFocus)(Display*, Window, int, Time) = nullptr;
  int (*free)(void*) = nullptr;
  bool ok = false;
};

// Load only ever clears *ok, so one missing symbol makes the whole table unusable.
template <typename F>
void Load(void* lib, const char* name, F* fn, bool* ok) {
  *fn = reinterpret_cast<F>(dlsym(lib, name));
  if (!*fn) *ok = false;
}

const Calls& X() {
  // The static is initialised once, on first use; the library handle is never closed, so the
  // pointers stay valid for the process.
  static const Calls calls = [] {
    Calls c;
    // SDL links libX11 (or loads it when it opens the display): take that one
    void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!lib) lib = dlopen("libX11.so.6", RTLD_NOW);
    // Without libX11 the table keeps ok false and every call below becomes a no-op.
    if (!lib) return c;
    bool ok = true;
    Load(lib, "XMapRaised", &c.mapRaised, &ok);
    Load(lib, "XWithdrawWindow", &c.withdraw, &ok);
    Load(lib, "XFlush", &c.flush, &ok);
    Load(lib, "XDefaultScreen", &c.defaultScreen, &ok);
    Load(lib, "XDefaultRootWindow", &c.defaultRoot, &ok);
    Load(lib, "XConnectionNumber", &c.connectionNumber, &ok);
    Load(lib, "XInternAtom", &c.internAtom, &ok);
    Load(lib, "XGetWindowProperty", &c.getProperty, &ok);
    Load(lib, "XChangeProperty", &c.changeProperty, &ok);
    Load(lib, "XSetTransientForHint", &c.setTransient, &ok);
    Load(lib, "XGetWindowAttributes", &c.attributes, &ok);
    Load(lib, "XSetInputFocus", &c.setFocus, &ok);
    Load(lib, "XFree", &c.free, &ok);
    c.ok = ok;
    return c;
  }();
  return calls;
}

// The window's display and X id; false when it is not an X11 window.
bool Native(SDL_Window* window, Display** display, Window* xwindow) {
  if (!window || !X().ok) return false;
  SDL_SysWMinfo info;
  // SDL_GetWindowWMInfo requires info.version to be filled with the compiled SDL version first.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  *display = info.info.x11.display;
  *xwindow = info.info.x11.window;
  return *display != nullptr;
}

bool WindowManagerRunning(Display* display) {
  // With only_if_exists True a missing atom means no manager ever set the property, and the atom
  // is not created.
  Atom check = X().internAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // One long of the root window's property is read as type WINDOW; the returned buffer is freed
  // whatever the status, and a manager counts as running when at least one item came back.
  int status = X().getProperty(display, X().defaultRoot(display), check, 0, 1, False, XA_WINDOW, &type, &format,
                               &items, &after, &data);
  if (data) X().free(data);
  return status == Success && items > 0;
}

}  // namespace

bool Usable(SDL_Window* window) {
  Display* display = nullptr;
  Window xwindow = 0;
  return Native(window, &display, &xwindow);
}

int ConnectionFd(SDL_Window* window) {
  Display* display = nullptr;
  Window xwindow = 0;
  if (!Native(window, &display, &xwindow)) return -1;
  return X().connectionNumber(display);
}

void Map(SDL_Window* window) {
  Display* display = nullptr;
  Window xwindow = 0;
  if (!Native(window, &display, &xwindow)) return;
  X().mapRaised(display, xwindow);
  // Flushing sends the request at once, since nothing here waits for the reply or for MapNotify.
  X().flush(display);
}

void Withdraw(SDL_Window* window) {
  Display* display = nullptr;
  Window xwindow = 0;
  if (!Native(window, &display, &xwindow)) return;
  // XWithdrawWindow needs a screen number; the display's default screen is used.
  X().withdraw(display, xwindow, X().defaultScreen(display));
  X().flush(display);
}

void FocusIfUnmanaged(SDL_Window* window) {
  Display* display = nullptr;
  Window xwindow = 0;
  // A running manager hands out focus itself, so the call returns early then.
  if (!Native(window, &display, &xwindow) || WindowManagerRunning(display)) return;
  XWindowAttributes attrs;
  // focusing a window that is not viewable is an X error
  if (!X().attributes(display, xwindow, &attrs) || attrs.map_state != IsViewable) return;
  // RevertToParent moves the focus to the parent if this window later stops being viewable.
  X().setFocus(display, xwindow, RevertToParent, CurrentTime);
  X().flush(display);
}

void SetTransientFor(SDL_Window* window, SDL_Window* owner, bool modal) {
  Display* display = nullptr;
  Window xwindow = 0;
  Display* ownerDisplay = nullptr;
  Window xowner = 0;
  // Both windows must be X11 windows on which Native succeeds; a null owner makes this do nothing.
  if (!Native(window, &display, &xwindow) || !Native(owner, &ownerDisplay, &xowner)) return;
  X().setTransient(display, xwindow, xowner);
  if (modal) {
    Atom state = X().internAtom(display, "_NET_WM_STATE", False);
    Atom modalState = X().internAtom(display, "_NET_WM_STATE_MODAL", False);
    // PropModeAppend adds the modal atom after any state atoms already present: one 32-bit item of
    // type ATOM.
    X().changeProperty(display, xwindow, state, XA_ATOM, 32, PropModeAppend,
                       reinterpret_cast<const unsigned char*>(&modalState), 1);
  }
  X().flush(display);
}

}  // namespace uilib::x11
