// The shell-open seam on Linux: the installed handler, or "xdg-open" started
// as a child process that a reaper thread waits for.
//
// The child gets /dev/null for its standard streams and none of the
// program's other descriptors. The target is passed as one argument, never
// through a shell, so no character of it is interpreted.
#include "platform/shellopen.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "tool/logging.h"
#include "tool/workers.h"

extern char** environ;

namespace pos::platform {
namespace {

constexpr const char* kOpener = "xdg-open";

std::mutex& HandlerLock() {
  static std::mutex m;
  return m;
}

std::shared_ptr<const ShellOpenHandler>& CurrentHandler() {
  static std::shared_ptr<const ShellOpenHandler> handler;
  return handler;
}

bool DesktopOpen(const std::string& target) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  std::vector<char> programArg(kOpener, kOpener + std::strlen(kOpener) + 1);
  std::vector<char> targetArg(target.begin(), target.end());
  targetArg.push_back('\0');
  char* argv[] = {programArg.data(), targetArg.data(), nullptr};

  pid_t pid = -1;
  const int error = posix_spawnp(&pid, kOpener, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    POS_LOG("cannot start " << kOpener << " for " << target << ": " << std::strerror(error));
    return false;
  }
  POS_LOG(kOpener << " " << target << " started (pid " << pid << ")");
  // The opener may stay until the browser it started closes, and its reaper
  // touches nothing of ours: the exit does not wait for it. A failed start
  // is logged by StartWorker (the opener then stays a zombie until we end).
  pos::StartWorker("reap-opener", [pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }, pos::WorkerLife::kProcess);
  return true;
}

}  // namespace

void SetShellOpenHandler(ShellOpenHandler handler) {
  std::shared_ptr<const ShellOpenHandler> next;
  if (handler) next = std::make_shared<const ShellOpenHandler>(std::move(handler));
  std::shared_ptr<const ShellOpenHandler> previous;
  {
    std::lock_guard<std::mutex> lock(HandlerLock());
    previous = std::exchange(CurrentHandler(), std::move(next));
  }
  // `previous` is released here, outside the lock.
}

bool ShellOpen(const std::string& target) {
  if (target.empty()) {
    POS_LOG("nothing to open: the address is empty");
    return false;
  }
  std::shared_ptr<const ShellOpenHandler> handler;
  {
    std::lock_guard<std::mutex> lock(HandlerLock());
    handler = CurrentHandler();
  }
  if (!handler) return DesktopOpen(target);
  return (*handler)(target);
}

}  // namespace pos::platform
