/* A probe loaded into the real program by program_bench (LD_PRELOAD): it
 * notes when each window picture reaches the X server, so the benchmark can
 * time "start -> login window drawn" and "click -> main window with orders"
 * from outside without the program's help.
 *
 * It wraps SDL_UpdateWindowSurfaceRects and SDL_UpdateWindowSurface (how the
 * toolkit presents a painted window) and, once the real call returned,
 * appends one line to the file named by POS_PRESENT_PROBE:
 *
 *   <CLOCK_MONOTONIC ns> <window width> <window height> <dark per mille>
 *   <processor time of the presenting (UI) thread, ns> <of the process, ns>
 *
 * It also notes the start-up's milestones, each the first time it happens,
 * as "mark <CLOCK_MONOTONIC ns> <name> <processor time of the process, ns>": logging (log/pos.log opened),
 * settings (db/pos.db opened), fontconfig (its configuration read), font
 * (the first font file opened), skin (skin.mvt opened), display (connected
 * to the X server). Opening files and connecting are wrapped for that only.
 *
 * "dark per mille" is the share of dark pixels (text) in the middle of a
 * window wider than 800 px, in thousandths: an order list with rows is
 * full of text, an empty or loading list is not. It is worked out only for
 * the first presents of a large window (until one passes 8 per mille), so
 * the probe costs nothing once the list was seen.
 */
#define _GNU_SOURCE
#include <SDL.h>
#include <dlfcn.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static int g_fd = -2;
static int g_listSeen = 0;

static int OpenLog(void) {
  if (g_fd == -2) {
    const char* path = getenv("POS_PRESENT_PROBE");
    g_fd = path ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : -1;
  }
  return g_fd;
}

enum { kLogging, kSettings, kFontconfig, kFont, kSkin, kDisplay, kMarks };
static const char* const kMarkNames[kMarks] = {"logging", "settings", "fontconfig", "font", "skin", "display"};
static atomic_int g_marked[kMarks];

static int EndsWith(const char* s, const char* end) {
  size_t a = strlen(s), b = strlen(end);
  return a >= b && strcmp(s + a - b, end) == 0;
}

static void Mark(int which) {
  if (atomic_exchange(&g_marked[which], 1)) return;
  struct timespec now, process;
  clock_gettime(CLOCK_MONOTONIC, &now);
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &process);
  char line[128];
  int n = snprintf(line, sizeof line, "mark %lld %s %lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec,
                   kMarkNames[which], (long long)process.tv_sec * 1000000000LL + process.tv_nsec);
  /* the probe file itself is opened with the real open (no recursion: its
     name matches no mark) */
  if (n > 0 && OpenLog() >= 0 && write(g_fd, line, (size_t)n) < 0) {
    /* a missing mark shows as such in the benchmark */
  }
}

static void MarkPath(const char* path) {
  if (!path) return;
  if (EndsWith(path, "/log/pos.log")) Mark(kLogging);
  else if (EndsWith(path, "/db/pos.db")) Mark(kSettings);
  else if (EndsWith(path, "/fonts.conf")) Mark(kFontconfig);
  else if (EndsWith(path, ".ttf") || EndsWith(path, ".ttc") || EndsWith(path, ".otf")) Mark(kFont);
  else if (EndsWith(path, "skin.mvt")) Mark(kSkin);
}

#define WRAP_OPEN(name)                                                   \
  int name(const char* path, int flags, ...) {                            \
    static int (*real)(const char*, int, ...) = NULL;                     \
    if (!real) real = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, #name); \
    mode_t mode = 0;                                                      \
    if (flags & (O_CREAT | O_TMPFILE)) {                                  \
      va_list ap;                                                         \
      va_start(ap, flags);                                                \
      mode = va_arg(ap, mode_t);                                          \
      va_end(ap);                                                         \
    }                                                                     \
    MarkPath(path);                                                       \
    return real(path, flags, mode);                                       \
  }
WRAP_OPEN(open)
WRAP_OPEN(open64)

#define WRAP_OPENAT(name)                                                      \
  int name(int dirfd, const char* path, int flags, ...) {                      \
    static int (*real)(int, const char*, int, ...) = NULL;                     \
    if (!real) real = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, #name); \
    mode_t mode = 0;                                                           \
    if (flags & (O_CREAT | O_TMPFILE)) {                                       \
      va_list ap;                                                              \
      va_start(ap, flags);                                                     \
      mode = va_arg(ap, mode_t);                                               \
      va_end(ap);                                                              \
    }                                                                          \
    MarkPath(path);                                                            \
    return real(dirfd, path, flags, mode);                                     \
  }
WRAP_OPENAT(openat)
WRAP_OPENAT(openat64)

#define WRAP_FOPEN(name)                                                   \
  FILE* name(const char* path, const char* how) {                          \
    static FILE* (*real)(const char*, const char*) = NULL;                 \
    if (!real) real = (FILE * (*)(const char*, const char*)) dlsym(RTLD_NEXT, #name); \
    MarkPath(path);                                                        \
    return real(path, how);                                                \
  }
WRAP_FOPEN(fopen)
WRAP_FOPEN(fopen64)

int connect(int fd, const struct sockaddr* address, socklen_t length) {
  static int (*real)(int, const struct sockaddr*, socklen_t) = NULL;
  if (!real) real = (int (*)(int, const struct sockaddr*, socklen_t))dlsym(RTLD_NEXT, "connect");
  if (address && address->sa_family == AF_UNIX) {
    const struct sockaddr_un* un = (const struct sockaddr_un*)address;
    /* abstract sockets start with a zero byte */
    const char* p = un->sun_path[0] ? un->sun_path : un->sun_path + 1;
    if (strstr(p, ".X11-unix")) Mark(kDisplay);
  }
  return real(fd, address, length);
}

static void Note(SDL_Window* window) {
  struct timespec now, thread, process;
  clock_gettime(CLOCK_MONOTONIC, &now);
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &thread);
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &process);
  if (OpenLog() < 0) return;
  int w = 0;
  int h = 0;
  SDL_GetWindowSize(window, &w, &h);
  long dark = -1;
  SDL_Surface* s = SDL_GetWindowSurface(window);
  if (!g_listSeen && w > 800 && s && s->format->BytesPerPixel == 4 && s->w >= w && s->h >= h) {
    /* the list area: right of the navigation, between the tabs and the pager */
    long count = 0;
    long all = 0;
    for (int y = 100; y < h - 70; y += 2) {
      const Uint32* row = (const Uint32*)((const Uint8*)s->pixels + (size_t)y * s->pitch);
      for (int x = 180; x < w - 30; x += 2) {
        Uint8 r, g, b;
        SDL_GetRGB(row[x], s->format, &r, &g, &b);
        if (r < 0x80 && g < 0x80 && b < 0x80) ++count;
        ++all;
      }
    }
    dark = all ? count * 1000 / all : 0;
    if (dark >= 8) g_listSeen = 1;
  }
  char line[160];
  int n = snprintf(line, sizeof line, "%lld %d %d %ld %lld %lld\n",
                   (long long)now.tv_sec * 1000000000LL + now.tv_nsec, w, h, dark,
                   (long long)thread.tv_sec * 1000000000LL + thread.tv_nsec,
                   (long long)process.tv_sec * 1000000000LL + process.tv_nsec);
  if (n > 0 && write(g_fd, line, (size_t)n) < 0) {
    /* the benchmark then reports that it saw no picture */
  }
}

int SDL_UpdateWindowSurfaceRects(SDL_Window* window, const SDL_Rect* rects, int numrects) {
  static int (*real)(SDL_Window*, const SDL_Rect*, int) = NULL;
  if (!real) real = (int (*)(SDL_Window*, const SDL_Rect*, int))dlsym(RTLD_NEXT, "SDL_UpdateWindowSurfaceRects");
  int result = real ? real(window, rects, numrects) : -1;
  Note(window);
  return result;
}

int SDL_UpdateWindowSurface(SDL_Window* window) {
  static int (*real)(SDL_Window*) = NULL;
  if (!real) real = (int (*)(SDL_Window*))dlsym(RTLD_NEXT, "SDL_UpdateWindowSurface");
  int result = real ? real(window) : -1;
  Note(window);
  return result;
}
