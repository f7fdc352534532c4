// The message box seam: the installed handler, or the logging default.
// Independent of the operating system; the UI installs the real box.
#include "platform/messagebox.h"

#include <memory>
#include <mutex>
#include <utility>

#include "tool/logging.h"

namespace pos::platform {
namespace {

std::mutex& HandlerLock() {
  static std::mutex m;
  return m;
}

// Shared so that a call in progress keeps its handler alive while another
// thread replaces it.
std::shared_ptr<const MessageBoxHandler>& CurrentHandler() {
  static std::shared_ptr<const MessageBoxHandler> handler;
  return handler;
}

int DefaultHandler(const std::string& text, const std::string& caption, unsigned type) {
  POS_LOG("MessageBox(" << type << ") " << caption << ": " << text);
  return kIdOk;
}

}  // namespace

void SetMessageBoxHandler(MessageBoxHandler handler) {
  std::shared_ptr<const MessageBoxHandler> next;
  if (handler) next = std::make_shared<const MessageBoxHandler>(std::move(handler));
  std::shared_ptr<const MessageBoxHandler> previous;
  {
    std::lock_guard<std::mutex> lock(HandlerLock());
    previous = std::exchange(CurrentHandler(), std::move(next));
  }
  // `previous` is released here, outside the lock: its captures may do work
  // when they are destroyed.
}

int ShowMessageBox(const std::string& text, const std::string& caption, unsigned type) {
  std::shared_ptr<const MessageBoxHandler> handler;
  {
    std::lock_guard<std::mutex> lock(HandlerLock());
    handler = CurrentHandler();
  }
  if (!handler) return DefaultHandler(text, caption, type);
  return (*handler)(text, caption, type);
}

}  // namespace pos::platform
