// The sound seam on Linux: the installed handler, or a command-line player
// started as a child process that a reaper thread waits for.
//
// A spawned player needs no audio library in the core and cannot block the
// caller: posix_spawnp returns as soon as the child runs. The child gets
// /dev/null for its standard streams and none of the program's other
// descriptors, so an open printer socket is never held open by a player.
#include "platform/sound.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "tool/logging.h"

extern char** environ;

namespace pos::platform {
namespace {

std::mutex& HandlerLock() {
  static std::mutex m;
  return m;
}

std::shared_ptr<const SoundHandler>& CurrentHandler() {
  static std::shared_ptr<const SoundHandler> handler;
  return handler;
}

// Starts `program path` with quiet standard streams; the child's pid, or -1
// with `error` set to the errno of the failure.
pid_t SpawnPlayer(const char* program, const std::string& path, int* error) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  std::vector<char> programArg(program, program + std::strlen(program) + 1);
  std::vector<char> pathArg(path.begin(), path.end());
  pathArg.push_back('\0');
  char* argv[] = {programArg.data(), pathArg.data(), nullptr};

  pid_t pid = -1;
  *error = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  return *error == 0 ? pid : -1;
}

void SystemPlayer(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    POS_LOG("sound file not found, nothing played: " << path);
    return;
  }
  int error = 0;
  pid_t pid = SpawnPlayer("paplay", path, &error);
  if (pid < 0 && error == ENOENT) pid = SpawnPlayer("aplay", path, &error);
  if (pid < 0) {
    POS_LOG("no sound player could be started for " << path << ": " << std::strerror(error));
    return;
  }
  // The reaper owns nothing of the caller's; it only collects the child's
  // exit status once the sound has ended.
  try {
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error& e) {
    POS_LOG("sound player " << pid << " started, but no thread to reap it: " << e.what());
  }
}

}  // namespace

void SetSoundHandler(SoundHandler handler) {
  std::shared_ptr<const SoundHandler> next;
  if (handler) next = std::make_shared<const SoundHandler>(std::move(handler));
  std::shared_ptr<const SoundHandler> previous;
  {
    std::lock_guard<std::mutex> lock(HandlerLock());
    previous = std::exchange(CurrentHandler(), std::move(next));
  }
}

void PlaySoundAsync(const std::string& path) {
  std::shared_ptr<const SoundHandler> handler;
  {
    std::lock_guard<std::mutex> lock(HandlerLock());
    handler = CurrentHandler();
  }
  if (!handler) {
    SystemPlayer(path);
    return;
  }
  (*handler)(path);
}

}  // namespace pos::platform
