// Alert sounds are always heard: a wave file that is missing or cannot be
// played is replaced by a sound of the freedesktop theme or by the
// program's own beep (recorded through the sound handler), each replaced
// file logged once; the system player goes on to the next player when one
// fails, and to the beep when none can play the file; a machine without an
// audio output is recognised.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sound.h"
#include "support/sandbox.h"

namespace pos::test {
namespace {

// A valid 16 kHz mono 16-bit PCM wave of `samples` samples of value `level`.
std::string PcmWave(int samples, short level = 8000, unsigned short formatTag = 1) {
  std::string w;
  auto put32 = [&w](unsigned v) {
    for (int i = 0; i < 4; ++i) w += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  auto put16 = [&w](unsigned v) {
    w += static_cast<char>(v & 0xFF);
    w += static_cast<char>((v >> 8) & 0xFF);
  };
  w += "RIFF";
  put32(36 + samples * 2);
  w += "WAVEfmt ";
  put32(16);
  put16(formatTag);
  put16(1);
  put32(16000);
  put32(32000);
  put16(2);
  put16(16);
  w += "data";
  put32(samples * 2);
  for (int i = 0; i < samples; ++i) put16(static_cast<unsigned short>(i % 2 ? level : -level));
  return w;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class AlertSoundTest : public ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    for (const char* name : {"PATH", "XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_RUNTIME_DIR", "PULSE_SERVER",
                             "POS_DEV_ROOT", "TMPDIR"}) {
      const char* value = std::getenv(name);
      saved_.push_back({name, value != nullptr, value ? value : ""});
    }
    // no theme anywhere unless a test puts one there
    setenv("XDG_DATA_HOME", Path("data-home").c_str(), 1);
    setenv("XDG_DATA_DIRS", Path("data-dirs").c_str(), 1);
    setenv("TMPDIR", home().c_str(), 1);
    pos::platform::SetSoundHandler([this](const std::string& path) {
      std::lock_guard<std::mutex> lock(mutex_);
      played_.push_back(path);
    });
  }
  void TearDown() override {
    pos::platform::SetSoundHandler(nullptr);
    for (const Saved& s : saved_) {
      if (s.set) {
        setenv(s.name, s.value.c_str(), 1);
      } else {
        unsetenv(s.name);
      }
    }
    ProgramDirTest::TearDown();
  }

  std::vector<std::string> Played() {
    std::lock_guard<std::mutex> lock(mutex_);
    return played_;
  }
  std::string Log() { return ReadFile(Path("log/pos.log")); }

  // Puts an executable script `name` into bin/.
  void Script(const std::string& name, const std::string& body) {
    WriteFile(Path("bin/" + name), "#!/bin/sh\n" + body);
    ASSERT_EQ(chmod(Path("bin/" + name).c_str(), 0755), 0);
  }

  struct Saved {
    const char* name;
    bool set;
    std::string value;
  };
  std::vector<Saved> saved_;
  std::mutex mutex_;
  std::vector<std::string> played_;
};

// Files that cannot be played, each replaced by the fallback.
struct BadFile {
  const char* what;
  std::string content;  // "<missing>": no file at all
};

TEST_F(AlertSoundTest, AFileThatCannotBePlayedIsReplacedByTheThemeSoundOrTheBeep) {
  const std::vector<BadFile> cases = {
      {"missing", "<missing>"},
      {"empty", ""},
      {"cut after RIFF", "RIFF"},
      {"not a wave", "ID3\x03 this is an mp3 file, not a wave"},
      {"compressed, not PCM", PcmWave(800, 8000, 0x55)},
      {"no sound data", PcmWave(0)},
  };
  const std::string theme = Path("data-dirs/sounds/freedesktop/stereo/bell.oga");
  for (bool withTheme : {true, false}) {
    if (withTheme) WriteFile(theme, "OggS theme bell");
    for (std::size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(std::string(cases[i].what) + (withTheme ? ", theme installed" : ", no theme"));
      const std::string wave = Path("music/" + std::to_string(withTheme) + "-" + std::to_string(i) + ".wav");
      if (cases[i].content != "<missing>") WriteFile(wave, cases[i].content);

      const std::size_t before = Played().size();
      pos::platform::PlayAlertSound(wave);
      ASSERT_EQ(Played().size(), before + 1);
      const std::string played = Played().back();
      if (withTheme) {
        EXPECT_EQ(played, theme);
      } else {
        // the beep: a wave file of the program's own that plays
        EXPECT_NE(played, wave);
        EXPECT_EQ(pos::platform::AlertSoundFor(played), played) << "the beep is no playable wave";
        EXPECT_NE(ReadFile(played).find("WAVE"), std::string::npos);
      }
      EXPECT_EQ(Count(Log(), "sound file " + wave + " "), 1u) << Log();
    }
    if (withTheme) {
      ASSERT_EQ(unlink(theme.c_str()), 0);
    }
  }
}

TEST_F(AlertSoundTest, AGoodFileIsPlayedItselfAndAReplacementIsLoggedOnce) {
  const std::string good = Path("music/waimai_new.wav");
  WriteFile(good, PcmWave(1600));
  const std::string missing = Path("music/waimai_quxiao.wav");
  WriteFile(Path("data-home/sounds/freedesktop/stereo/message-new-instant.oga"), "OggS");

  for (int i = 0; i < 3; ++i) {
    pos::platform::PlayAlertSound(good);
    pos::platform::PlayAlertSound(missing);
  }
  const std::vector<std::string> played = Played();
  ASSERT_EQ(played.size(), 6u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(played[2 * i], good);
    // the user's own theme directory comes first
    EXPECT_EQ(played[2 * i + 1], Path("data-home/sounds/freedesktop/stereo/message-new-instant.oga"));
  }
  EXPECT_EQ(Count(Log(), "sound file " + missing + " not found or not readable"), 1u) << Log();
  EXPECT_EQ(Count(Log(), good), 0u) << "a good file is no news";

  // the file appears later: from then on it is played itself
  WriteFile(missing, PcmWave(1600));
  pos::platform::PlayAlertSound(missing);
  EXPECT_EQ(Played().back(), missing);
}

// The system player: stand-in players in bin/ (and nothing else on PATH)
// record what they were given into played.txt and succeed or fail.
TEST_F(AlertSoundTest, TheSystemPlayerTriesTheNextPlayerAndThenTheBeep) {
  pos::platform::SetSoundHandler(nullptr);
  setenv("PATH", Path("bin").c_str(), 1);
  const std::string record = Path("played.txt");
  Script("paplay", "printf 'paplay %s\\n' \"$1\" >> " + ShellQuote(record) + "\nexit 1\n");
  Script("aplay", "printf 'aplay %s\\n' \"$1\" >> " + ShellQuote(record) + "\n"
                  "case \"$1\" in *morvanto-pos-beep*) exit 0 ;; esac\nexit 1\n");
  const std::string wave = Path("music/waimai_new.wav");
  WriteFile(wave, PcmWave(1600));

  pos::platform::PlaySoundAsync(wave);
  ASSERT_TRUE(WaitFor([&] { return Count(ReadFile(record), "\n") >= 4; }))
      << "waited for paplay and aplay to be tried on the file and then on the beep; got:\n"
      << ReadFile(record);
  const std::string lines = ReadFile(record);
  const std::size_t beepAt = lines.find("paplay " + home() + "/morvanto-pos-beep-");
  ASSERT_NE(beepAt, std::string::npos) << lines;
  EXPECT_EQ(lines.substr(0, beepAt), "paplay " + wave + "\naplay " + wave + "\n");
  EXPECT_NE(lines.find("aplay " + home() + "/morvanto-pos-beep-", beepAt), std::string::npos) << lines;
  ASSERT_TRUE(WaitFor([&] { return Log().find("beeping instead") != std::string::npos; }))
      << "waited for the log line about the beep";
}

TEST_F(AlertSoundTest, AnOggThemeSoundIsNotGivenToTheWaveOnlyPlayer) {
  pos::platform::SetSoundHandler(nullptr);
  setenv("PATH", Path("bin").c_str(), 1);
  const std::string record = Path("played.txt");
  Script("aplay", "printf 'aplay %s\\n' \"$1\" >> " + ShellQuote(record) + "\nexit 0\n");
  const std::string bell = Path("bell.oga");
  WriteFile(bell, "OggS");

  pos::platform::PlaySoundAsync(bell);
  ASSERT_TRUE(WaitFor([&] { return FileExists(record); })) << "waited for aplay to be asked for the beep";
  const std::string lines = ReadFile(record);
  EXPECT_EQ(lines.find(bell), std::string::npos) << lines;
  EXPECT_NE(lines.find("morvanto-pos-beep-"), std::string::npos) << lines;
}

// A listening unix socket at `path`, as a sound server's; closed by the caller.
int ListenAt(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd, 1) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST_F(AlertSoundTest, AMachineWithoutAnAudioOutputIsRecognised) {
  const std::string noDevice = "没有找到声音输出设备，提醒声音无法播放";
  const std::string noPlayer = "没有找到声音播放程序（paplay、pw-play 或 aplay），提醒声音无法播放";
  // a short runtime directory: unix socket paths are limited to 108 bytes
  char runtimeTemplate[] = "/tmp/pos-rt-XXXXXX";
  ASSERT_NE(mkdtemp(runtimeTemplate), nullptr);
  const std::string runtime = runtimeTemplate;
  ASSERT_EQ(mkdir((runtime + "/pulse").c_str(), 0700), 0);

  struct Case {
    const char* what;
    const char* player;  // stand-in put into bin/, or null
    const char* alsaNode;  // created under dev/snd/, or null
    const char* socket;    // listened on under the runtime directory, or null
    const char* pulseServer;
    std::string problem;
  };
  const std::vector<Case> cases = {
      {"nothing at all", "paplay", nullptr, nullptr, nullptr, noDevice},
      {"an ALSA capture device only", "aplay", "pcmC0D0c", nullptr, nullptr, noDevice},
      {"an ALSA playback device", "aplay", "pcmC0D0p", nullptr, nullptr, ""},
      {"a PulseAudio socket", "paplay", nullptr, "pulse/native", nullptr, ""},
      {"a PipeWire socket", "pw-play", nullptr, "pipewire-0", nullptr, ""},
      {"a remote PulseAudio server", "paplay", nullptr, nullptr, "tcp:127.0.0.1:4713", ""},
      {"an output but no player", nullptr, "pcmC1D3p", nullptr, nullptr, noPlayer},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string base = Path("case" + std::to_string(i));
    setenv("PATH", (base + "/bin").c_str(), 1);
    if (c.player) {
      WriteFile(base + "/bin/" + c.player, "#!/bin/sh\nexit 0\n");
      ASSERT_EQ(chmod((base + "/bin/" + c.player).c_str(), 0755), 0);
    }
    setenv("POS_DEV_ROOT", (base + "/dev").c_str(), 1);
    WriteFile(base + "/dev/snd/controlC0", "");
    if (c.alsaNode) WriteFile(base + "/dev/snd/" + c.alsaNode, "");
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    int fd = c.socket ? ListenAt(runtime + "/" + c.socket) : -1;
    if (c.socket) {
      ASSERT_GE(fd, 0) << runtime + "/" + c.socket;
    }
    if (c.pulseServer) {
      setenv("PULSE_SERVER", c.pulseServer, 1);
    } else {
      unsetenv("PULSE_SERVER");
    }
    EXPECT_EQ(pos::platform::AudioOutputProblem(), c.problem);
    if (fd >= 0) {
      close(fd);
      unlink((runtime + "/" + c.socket).c_str());
    }
  }
  rmdir((runtime + "/pulse").c_str());
  rmdir(runtime.c_str());
}

// "Once" is per process; ctest runs every case in a process of its own.
TEST_F(AlertSoundTest, NoAudioOutputIsLoggedOnceAndThePlayerStillTried) {
  pos::platform::SetSoundHandler(nullptr);
  setenv("PATH", Path("bin").c_str(), 1);
  setenv("POS_DEV_ROOT", Path("dev").c_str(), 1);
  unsetenv("PULSE_SERVER");
  setenv("XDG_RUNTIME_DIR", Path("run").c_str(), 1);
  const std::string record = Path("played.txt");
  Script("paplay", "printf '%s\\n' \"$1\" >> " + ShellQuote(record) + "\n");
  const std::string wave = Path("music/waimai_tuikuan.wav");
  WriteFile(wave, PcmWave(1600));

  pos::platform::PlaySoundAsync(wave);
  pos::platform::PlaySoundAsync(wave);
  ASSERT_TRUE(WaitFor([&] { return Count(ReadFile(record), "\n") == 2; })) << "waited for two plays";
  EXPECT_EQ(Count(Log(), "no audio output, alert sounds cannot be heard: 没有找到声音输出设备"), 1u) << Log();
}

}  // namespace
}  // namespace pos::test
