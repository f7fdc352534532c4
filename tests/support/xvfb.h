// Tests on a real X server (toolkit, windows, the program itself): finding programs,
// an Xvfb server on a free display (-displayfd), a child program such as a
// window manager, and pointer input through the XTEST extension (libX11 and
// libXtst loaded at run time, so the tests need their libraries but not
// their headers). Everything started here is stopped when its object goes.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace uitest {

inline bool OnPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

// Stops a child: SIGTERM, up to 5 s for it to go, then SIGKILL (a child
// that ignores SIGTERM must not hold up the test run).
inline void StopChild(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      std::fprintf(stderr, "child %d did not end within 5 s of SIGTERM; killed\n", static_cast<int>(pid));
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// A child program with its output thrown away; stopped with SIGTERM.
class ChildProgram {
 public:
  bool Start(const std::vector<std::string>& argv) {
    pid_ = fork();
    if (pid_ == 0) {
      int devnull = open("/dev/null", O_WRONLY);
      if (devnull >= 0) {
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDERR_FILENO);
      }
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    return pid_ > 0;
  }
  ~ChildProgram() { StopChild(pid_); }

 private:
  pid_t pid_ = -1;
};

// An Xvfb process of this test on a display it picks itself.
class XvfbServer {
 public:
  bool Start(const std::string& screen = "1280x800x24") {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      int devnull = open("/dev/null", O_WRONLY);
      if (devnull >= 0) {
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDERR_FILENO);
      }
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
      close(fds[0]);
      return false;
    }
    // Xvfb writes the display number it chose once it accepts connections
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && poll(&pfd, 1, 20000) > 0) {
      char buf[16];
      ssize_t n = read(fds[0], buf, sizeof(buf));
      if (n <= 0) break;
      number.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
      std::fprintf(stderr, "Xvfb did not report its display within 20 s\n");
      return false;
    }
    display_ = ":" + number.substr(0, number.find('\n'));
    return true;
  }
  ~XvfbServer() { StopChild(pid_); }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Pointer input through XTEST, and a look at the root window's properties.
class XInput {
 public:
  ~XInput() {
    if (display_ && close_) close_(display_);
  }

  bool Open(const std::string& display) {
    void* x11 = dlopen("libX11.so.6", RTLD_NOW);
    void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
    if (!x11 || !xtst) return false;
    open_ = reinterpret_cast<OpenFn>(dlsym(x11, "XOpenDisplay"));
    close_ = reinterpret_cast<CloseFn>(dlsym(x11, "XCloseDisplay"));
    sync_ = reinterpret_cast<SyncFn>(dlsym(x11, "XSync"));
    root_ = reinterpret_cast<RootFn>(dlsym(x11, "XDefaultRootWindow"));
    atom_ = reinterpret_cast<AtomFn>(dlsym(x11, "XInternAtom"));
    property_ = reinterpret_cast<PropertyFn>(dlsym(x11, "XGetWindowProperty"));
    free_ = reinterpret_cast<FreeFn>(dlsym(x11, "XFree"));
    motion_ = reinterpret_cast<MotionFn>(dlsym(xtst, "XTestFakeMotionEvent"));
    button_ = reinterpret_cast<ButtonFn>(dlsym(xtst, "XTestFakeButtonEvent"));
    create_ = reinterpret_cast<CreateFn>(dlsym(x11, "XCreateSimpleWindow"));
    map_ = reinterpret_cast<MapFn>(dlsym(x11, "XMapWindow"));
    destroy_ = reinterpret_cast<DestroyFn>(dlsym(x11, "XDestroyWindow"));
    tree_ = reinterpret_cast<TreeFn>(dlsym(x11, "XQueryTree"));
    if (!open_ || !close_ || !sync_ || !root_ || !atom_ || !property_ || !free_ || !motion_ || !button_ || !create_ ||
        !map_ || !destroy_ || !tree_) {
      return false;
    }
    display_ = open_(display.c_str());
    return display_ != nullptr;
  }

  // A window manager says it runs by setting this property on the root.
  bool WindowManagerRunning() {
    return HasProperty(root_(display_), atom_(display_, "_NET_SUPPORTING_WM_CHECK", 0));
  }

  bool HasProperty(unsigned long window, unsigned long atom) {
    unsigned long type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    int status = property_(display_, window, atom, 0, 1, 0, 0, &type, &format, &items, &after, &data);
    if (data) free_(data);
    return status == 0 && items > 0;
  }

  // Whether the window manager really manages new windows: a probe window
  // is mapped and the manager must frame it (_NET_FRAME_EXTENTS). A manager
  // sets _NET_SUPPORTING_WM_CHECK while it is still starting and may drop a
  // map request that comes in then, leaving that window unmapped for good;
  // so an unanswered probe is withdrawn and a new one mapped, until
  // `timeoutMs` passes.
  bool WaitForWindowManager(int timeoutMs) {
    unsigned long extents = atom_(display_, "_NET_FRAME_EXTENTS", 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      if (!WindowManagerRunning()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      unsigned long probe = create_(display_, root_(display_), 0, 0, 10, 10, 0, 0, 0);
      map_(display_, probe);
      sync_(display_, 0);
      auto probeDeadline = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::seconds(2));
      bool framed = false;
      while (!framed && std::chrono::steady_clock::now() < probeDeadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        framed = HasProperty(probe, extents);
      }
      destroy_(display_, probe);
      sync_(display_, 0);
      if (framed) return true;
    }
    return false;
  }

  // Whether the client window titled `title` (_NET_WM_NAME) carries `state`
  // (such as "_NET_WM_STATE_MAXIMIZED_VERT") in its _NET_WM_STATE.
  bool WindowHasState(const std::string& title, const char* state) {
    unsigned long window = FindByTitle(root_(display_), title, 0);
    if (!window) return false;
    unsigned long wanted = atom_(display_, state, 0);
    unsigned long type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    int status = property_(display_, window, atom_(display_, "_NET_WM_STATE", 0), 0, 64, 0, 0, &type, &format, &items,
                           &after, &data);
    bool found = false;
    if (status == 0 && data && format == 32) {
      const unsigned long* atoms = reinterpret_cast<const unsigned long*>(data);
      found = std::find(atoms, atoms + items, wanted) != atoms + items;
    }
    if (data) free_(data);
    return found;
  }

  void Move(int x, int y) {
    motion_(display_, -1, x, y, 0);
    sync_(display_, 0);
  }
  void Press() {
    button_(display_, 1, 1, 0);
    sync_(display_, 0);
  }
  void Release() {
    button_(display_, 1, 0, 0);
    sync_(display_, 0);
  }

 private:
  using OpenFn = void* (*)(const char*);
  using CloseFn = int (*)(void*);
  using SyncFn = int (*)(void*, int);
  using RootFn = unsigned long (*)(void*);
  using AtomFn = unsigned long (*)(void*, const char*, int);
  using PropertyFn = int (*)(void*, unsigned long, unsigned long, long, long, int, unsigned long, unsigned long*, int*,
                             unsigned long*, unsigned long*, unsigned char**);
  using FreeFn = int (*)(void*);
  using MotionFn = int (*)(void*, int, int, int, unsigned long);
  using ButtonFn = int (*)(void*, unsigned int, int, unsigned long);
  using CreateFn = unsigned long (*)(void*, unsigned long, int, int, unsigned int, unsigned int, unsigned int,
                                     unsigned long, unsigned long);
  using MapFn = int (*)(void*, unsigned long);
  using DestroyFn = int (*)(void*, unsigned long);
  using TreeFn = int (*)(void*, unsigned long, unsigned long*, unsigned long*, unsigned long**, unsigned int*);

  // The window below `window` (frames included, three levels down) whose
  // _NET_WM_NAME is `title`; 0 when none.
  unsigned long FindByTitle(unsigned long window, const std::string& title, int depth) {
    unsigned long type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    int status = property_(display_, window, atom_(display_, "_NET_WM_NAME", 0), 0, 256, 0, 0, &type, &format, &items,
                           &after, &data);
    bool match = status == 0 && data && std::string(reinterpret_cast<const char*>(data), items) == title;
    if (data) free_(data);
    if (match) return window;
    if (depth >= 3) return 0;
    unsigned long root = 0;
    unsigned long parent = 0;
    unsigned long* children = nullptr;
    unsigned int count = 0;
    if (!tree_(display_, window, &root, &parent, &children, &count)) return 0;
    unsigned long found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) found = FindByTitle(children[i], title, depth + 1);
    if (children) free_(children);
    return found;
  }

  void* display_ = nullptr;
  OpenFn open_ = nullptr;
  CloseFn close_ = nullptr;
  SyncFn sync_ = nullptr;
  RootFn root_ = nullptr;
  AtomFn atom_ = nullptr;
  PropertyFn property_ = nullptr;
  FreeFn free_ = nullptr;
  MotionFn motion_ = nullptr;
  ButtonFn button_ = nullptr;
  CreateFn create_ = nullptr;
  MapFn map_ = nullptr;
  DestroyFn destroy_ = nullptr;
  TreeFn tree_ = nullptr;
};

}  // namespace uitest
