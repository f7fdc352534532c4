// The sound seam on Linux: the installed handler, or command-line players
// started as child processes from a thread that waits for them.
//
// Sections: the handler · reading wave files · the fallback sounds · the
// audio output · the players.
//
// A spawned player needs no audio library in the core and cannot block the
// caller: posix_spawnp returns as soon as the child runs. The child gets
// /dev/null for its standard streams and none of the program's other
// descriptors, so an open printer socket is never held open by a player.
#include "platform/sound.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "platform/ports.h"
#include "tool/logging.h"
#include "tool/workers.h"

extern char** environ;

namespace pos::platform {
namespace {

// ---------------------------------------------------------------------------
// the handler

std::mutex& HandlerLock() {
  static std::mutex m;
  return m;
}

std::shared_ptr<const SoundHandler>& CurrentHandler() {
  static std::shared_ptr<const SoundHandler> handler;
  return handler;
}

// Logs `line` the first time `key` is seen in this process.
void LogOnce(const std::string& key, const std::string& line) {
  static std::mutex m;
  static std::set<std::string> seen;
  {
    std::lock_guard<std::mutex> lock(m);
    if (!seen.insert(key).second) return;
  }
  POS_LOG(line);
}

// ---------------------------------------------------------------------------
// reading wave files

std::uint32_t Le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// True when `path` is a RIFF/WAVE file with a PCM (or extensible PCM) format
// chunk and a non-empty data chunk; `why` says what is wrong otherwise.
bool IsPlayableWave(const std::string& path, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *why = "not found or not readable";
    return false;
  }
  unsigned char header[12];
  if (!in.read(reinterpret_cast<char*>(header), 12) || std::memcmp(header, "RIFF", 4) != 0 ||
      std::memcmp(header + 8, "WAVE", 4) != 0) {
    *why = "not a RIFF/WAVE file";
    return false;
  }
  bool pcm = false;
  bool format = false;
  // Chunks follow one another; a word-aligned walk to the data chunk.
  for (int chunks = 0; chunks < 64; ++chunks) {
    unsigned char chunk[8];
    if (!in.read(reinterpret_cast<char*>(chunk), 8)) break;
    const std::uint32_t size = Le32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      unsigned char fmt[16];
      if (size < 16 || !in.read(reinterpret_cast<char*>(fmt), 16)) break;
      const std::uint16_t tag = Le16(fmt);
      const std::uint16_t channels = Le16(fmt + 2);
      const std::uint32_t rate = Le32(fmt + 4);
      const std::uint16_t bits = Le16(fmt + 14);
      format = true;
      pcm = (tag == 1 || tag == 0xFFFE) && channels >= 1 && rate > 0 && bits >= 8 && bits <= 32 && bits % 8 == 0;
      in.seekg(static_cast<std::streamoff>(size - 16 + (size & 1)), std::ios::cur);
      continue;
    }
    if (std::memcmp(chunk, "data", 4) == 0) {
      if (!format) break;
      if (!pcm) {
        *why = "not PCM sound data";
        return false;
      }
      if (size == 0) {
        *why = "no sound data";
        return false;
      }
      // a data chunk cut short still plays what is there
      char probe;
      if (!in.read(&probe, 1)) {
        *why = "no sound data";
        return false;
      }
      return true;
    }
    in.seekg(static_cast<std::streamoff>(size + (size & 1)), std::ios::cur);
  }
  *why = format && !pcm ? "not PCM sound data" : "no wave format or data chunk";
  return false;
}

// ---------------------------------------------------------------------------
// the fallback sounds

std::vector<std::string> SplitPath(const char* list) {
  std::vector<std::string> parts;
  std::string part;
  for (const char* p = list; p && *p; ++p) {
    if (*p == ':') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += *p;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

bool IsReadableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && access(path.c_str(), R_OK) == 0;
}

// The first installed sound of the freedesktop theme that says "look here",
// searched where the XDG base directories say; "" when there is none.
std::string ThemeSound() {
  std::vector<std::string> dirs;
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (dataHome && *dataHome) {
    dirs.push_back(dataHome);
  } else if (home && *home) {
    dirs.push_back(std::string(home) + "/.local/share");
  }
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  for (std::string& d : SplitPath(dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share")) {
    dirs.push_back(std::move(d));
  }
  for (const char* name : {"message-new-instant", "bell", "dialog-information", "complete"}) {
    for (const std::string& dir : dirs) {
      for (const char* ext : {".oga", ".ogg", ".wav"}) {
        std::string path = dir + "/sounds/freedesktop/stereo/" + name + ext;
        if (IsReadableFile(path)) return path;
      }
    }
  }
  return "";
}

// Two short 880 Hz beeps as a 16 kHz mono 16-bit wave file.
std::string BeepWave() {
  constexpr int kRate = 16000;
  constexpr double kPi = 3.14159265358979323846;
  std::vector<std::int16_t> samples;
  for (int beep = 0; beep < 2; ++beep) {
    const int length = kRate * 25 / 100;  // 0.25 s of tone
    for (int i = 0; i < length; ++i) {
      // 5 ms ramps at both ends keep the tone free of clicks
      const double ramp = std::min({1.0, i / 80.0, (length - i) / 80.0});
      samples.push_back(static_cast<std::int16_t>(std::lround(16000.0 * ramp * std::sin(2 * kPi * 880.0 * i / kRate))));
    }
    samples.insert(samples.end(), kRate * 15 / 100, 0);  // 0.15 s of silence
  }
  const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::string wave;
  auto put32 = [&wave](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) wave += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  auto put16 = [&wave](std::uint16_t v) {
    wave += static_cast<char>(v & 0xFF);
    wave += static_cast<char>(v >> 8);
  };
  wave += "RIFF";
  put32(36 + dataBytes);
  wave += "WAVEfmt ";
  put32(16);
  put16(1);          // PCM
  put16(1);          // mono
  put32(kRate);
  put32(kRate * 2);  // bytes per second
  put16(2);          // bytes per frame
  put16(16);
  wave += "data";
  put32(dataBytes);
  for (std::int16_t s : samples) put16(static_cast<std::uint16_t>(s));
  return wave;
}

// The beep, written once per process into a file of its own under $TMPDIR
// (or /tmp), removed at exit; "" when it cannot be written.
class BeepFile {
 public:
  ~BeepFile() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  std::string Path() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!path_.empty() || tried_) return path_;
    tried_ = true;
    const char* tmp = std::getenv("TMPDIR");
    std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/morvanto-pos-beep-XXXXXX.wav";
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    const int fd = mkstemps(buffer.data(), 4);
    if (fd < 0) {
      POS_LOG("the fallback beep could not be written: " << std::strerror(errno));
      return path_;
    }
    const std::string wave = BeepWave();
    const bool written = write(fd, wave.data(), wave.size()) == static_cast<ssize_t>(wave.size());
    close(fd);
    if (!written) {
      POS_LOG("the fallback beep could not be written to " << buffer.data());
      unlink(buffer.data());
      return path_;
    }
    path_ = buffer.data();
    return path_;
  }

 private:
  std::mutex mutex_;
  std::string path_;
  bool tried_ = false;
};

BeepFile& Beep() {
  static BeepFile beep;
  return beep;
}

// ---------------------------------------------------------------------------
// the audio output

bool IsSocket(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

bool OnPath(const char* program) {
  const char* path = std::getenv("PATH");
  for (const std::string& dir : SplitPath(path ? path : "/usr/bin:/bin")) {
    if (access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// True when snd/ of the device root holds a playback device (pcmC<card>D<dev>p).
bool HasAlsaPlayback() {
  DIR* dir = opendir((DevRoot() + "/snd").c_str());
  if (!dir) return false;
  bool found = false;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.rfind("pcmC", 0) == 0 && !name.empty() && name.back() == 'p') found = true;
  }
  closedir(dir);
  return found;
}

bool HasSoundServer() {
  const char* server = std::getenv("PULSE_SERVER");
  if (server && *server) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  return IsSocket(std::string(runtime) + "/pulse/native") || IsSocket(std::string(runtime) + "/pipewire-0");
}

// ---------------------------------------------------------------------------
// the players

struct Player {
  const char* program;
  bool waveOnly;
};
constexpr Player kPlayers[] = {{"paplay", false}, {"pw-play", false}, {"aplay", true}};

bool EndsWith(const std::string& s, const char* tail) {
  const std::size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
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

// Waits for a started player; true when it played to the end.
bool Reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Tries the players in turn until one plays `path`; on the player thread.
// `first` is the one already started for it (or -1), by `firstIndex`.
bool PlayWithAnyPlayer(const std::string& path, std::size_t firstIndex, pid_t first) {
  if (first >= 0 && Reap(first)) return true;
  for (std::size_t i = first >= 0 ? firstIndex + 1 : 0; i < std::size(kPlayers); ++i) {
    if (kPlayers[i].waveOnly && !EndsWith(path, ".wav")) continue;
    int error = 0;
    pid_t pid = SpawnPlayer(kPlayers[i].program, path, &error);
    if (pid >= 0 && Reap(pid)) return true;
  }
  return false;
}

void SystemPlayer(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    POS_LOG("sound file not found, nothing played: " << path);
    return;
  }
  const std::string problem = AudioOutputProblem();
  if (!problem.empty()) LogOnce("no output", "no audio output, alert sounds cannot be heard: " + problem);

  // The first player is started here, so that the caller's descriptors are
  // the ones it is started without; the rest runs on the player thread.
  std::size_t index = 0;
  pid_t pid = -1;
  int error = ENOENT;
  for (; index < std::size(kPlayers); ++index) {
    if (kPlayers[index].waveOnly && !EndsWith(path, ".wav")) continue;
    pid = SpawnPlayer(kPlayers[index].program, path, &error);
    if (pid >= 0 || error != ENOENT) break;
  }
  if (pid < 0 && error != ENOENT) {
    POS_LOG("no sound player could be started for " << path << ": " << std::strerror(error));
  }
  if (pid < 0 && std::none_of(std::begin(kPlayers), std::end(kPlayers),
                              [](const Player& p) { return OnPath(p.program); })) {
    LogOnce("no player", "no sound player installed (paplay, pw-play or aplay): nothing played for " + path);
    return;
  }
  // Counted: it reads the beep file and the logged-once set, which the
  // exit destroys. Without the thread (logged) the player plays on unwaited.
  pos::StartWorker("sound-player", [path, index, pid] {
    if (PlayWithAnyPlayer(path, index, pid)) return;
    const std::string beep = Beep().Path();
    if (beep.empty() || beep == path) {
      LogOnce("unplayable " + path, "no player could play " + path);
      return;
    }
    LogOnce("unplayable " + path, "no player could play " + path + ", beeping instead");
    if (!PlayWithAnyPlayer(beep, 0, -1)) LogOnce("no beep", "not even the beep could be played: no sound is heard");
  });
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

std::string AlertSoundFor(const std::string& path) {
  std::string why;
  if (IsPlayableWave(path, &why)) return path;
  std::string fallback = ThemeSound();
  if (fallback.empty()) fallback = Beep().Path();
  LogOnce("fallback " + path, "sound file " + path + " " + why + ", playing " +
                                  (fallback.empty() ? std::string("nothing") : fallback) + " instead");
  return fallback.empty() ? path : fallback;
}

void PlayAlertSound(const std::string& path) { PlaySoundAsync(AlertSoundFor(path)); }

std::string AudioOutputProblem() {
  bool player = false;
  for (const Player& p : kPlayers) player = player || OnPath(p.program);
  if (!player) return "没有找到声音播放程序（paplay、pw-play 或 aplay），提醒声音无法播放";
  if (!HasSoundServer() && !HasAlsaPlayback()) return "没有找到声音输出设备，提醒声音无法播放";
  return "";
}

}  // namespace pos::platform
