// The window message seam: the installed poster, or the logging default.
// Independent of the operating system; the UI toolkit installs the real one.
#include "platform/windowmessage.h"

#include <memory>
#include <mutex>
#include <utility>

#include "tool/logging.h"

namespace pos::platform {
namespace {

std::mutex& PosterLock() {
  static std::mutex m;
  return m;
}

// Shared so that a post in progress keeps its poster alive while another
// thread replaces it.
std::shared_ptr<const WindowMessagePoster>& CurrentPoster() {
  static std::shared_ptr<const WindowMessagePoster> poster;
  return poster;
}

bool DefaultPoster(WindowHandle window, unsigned message, std::uintptr_t wParam,
                   std::intptr_t lParam) {
  POS_LOG("no window message poster installed, message " << message << " to window " << window
                                                          << " (wParam " << wParam << ", lParam "
                                                          << lParam << ") dropped");
  return false;
}

}  // namespace

void SetWindowMessagePoster(WindowMessagePoster poster) {
  std::shared_ptr<const WindowMessagePoster> next;
  if (poster) next = std::make_shared<const WindowMessagePoster>(std::move(poster));
  std::shared_ptr<const WindowMessagePoster> previous;
  {
    std::lock_guard<std::mutex> lock(PosterLock());
    previous = std::exchange(CurrentPoster(), std::move(next));
  }
  // `previous` is released here, outside the lock.
}

bool PostWindowMessage(WindowHandle window, unsigned message, std::uintptr_t wParam,
                       std::intptr_t lParam) {
  std::shared_ptr<const WindowMessagePoster> poster;
  {
    std::lock_guard<std::mutex> lock(PosterLock());
    poster = CurrentPoster();
  }
  if (!poster) return DefaultPoster(window, message, wParam, lParam);
  return (*poster)(window, message, wParam, lParam);
}

}  // namespace pos::platform
