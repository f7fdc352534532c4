// The seams the push client plays sounds and posts window messages
// through: the system player started as a child process (a stand-in
// "paplay" found first on PATH records what it was asked to play), a
// missing wave file, and the default window message poster.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/sound.h"
#include "platform/windowmessage.h"
#include "support/sandbox.h"

namespace pos::test {
namespace {

class PushSoundTest : public ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "";
  }
  void TearDown() override {
    setenv("PATH", oldPath_.c_str(), 1);
    ProgramDirTest::TearDown();
  }

  // Puts an executable `name` into bin/ and bin/ first on PATH.
  void InstallPlayer(const std::string& name, const std::string& script) {
    WriteFile(Path("bin/" + name), script);
    ASSERT_EQ(RunCommand("chmod +x " + ShellQuote(Path("bin/" + name))), 0);
    setenv("PATH", (Path("bin") + ":" + oldPath_).c_str(), 1);
  }

  std::string oldPath_;
};

TEST_F(PushSoundTest, TheSystemPlayerGetsTheFileAndNoOtherDescriptor) {
  // The stand-in records its argument and the sockets it holds; a program
  // socket left open across the start must not be among them.
  InstallPlayer("paplay",
                "#!/bin/sh\n"
                "ls -l /proc/$$/fd | grep -c socket > \"$POS_HOME/sockets.txt\"\n"
                "printf '%s' \"$1\" > \"$POS_HOME/played.tmp\"\n"
                "mv \"$POS_HOME/played.tmp\" \"$POS_HOME/played.txt\"\n");
  const std::string wave = Path("music/waimai_new.wav");
  WriteFile(wave, "RIFF");
  const int inherited = socket(AF_INET, SOCK_STREAM, 0);  // no close-on-exec
  ASSERT_GE(inherited, 0);

  pos::platform::PlaySoundAsync(wave);
  ASSERT_TRUE(WaitFor([&] { return FileExists(Path("played.txt")); }));
  close(inherited);
  EXPECT_EQ(ReadFile(Path("played.txt")), wave);
  EXPECT_EQ(ReadFile(Path("sockets.txt")), "0\n");
}

TEST_F(PushSoundTest, AMissingFileIsLoggedAndNothingIsStarted) {
  InstallPlayer("paplay", "#!/bin/sh\ntouch \"$POS_HOME/started.txt\"\n");
  const std::string wave = Path("music/waimai_quxiao.wav");
  pos::platform::PlaySoundAsync(wave);
  const std::string log = ReadFile(Path("log/pos.log"));
  EXPECT_NE(log.find("sound file not found, nothing played: " + wave), std::string::npos) << log;
  // A player started for the missing file would have run by the time a
  // second one, started after it, has finished.
  const std::string other = Path("music/waimai_new.wav");
  WriteFile(other, "RIFF");
  InstallPlayer("paplay", "#!/bin/sh\ntouch \"$POS_HOME/second.txt\"\n");
  pos::platform::PlaySoundAsync(other);
  ASSERT_TRUE(WaitFor([&] { return FileExists(Path("second.txt")); }));
  EXPECT_FALSE(FileExists(Path("started.txt")));
}

TEST_F(PushSoundTest, AnInstalledHandlerReplacesThePlayer) {
  std::string played;
  pos::platform::SetSoundHandler([&](const std::string& path) { played = path; });
  pos::platform::PlaySoundAsync("/nowhere/waimai_tuikuan.wav");
  pos::platform::SetSoundHandler(nullptr);
  EXPECT_EQ(played, "/nowhere/waimai_tuikuan.wav");
  EXPECT_EQ(ReadFile(Path("log/pos.log")).find("sound file not found"), std::string::npos);
}

TEST_F(PushSoundTest, WindowMessagesAreDroppedWithALogLineUntilAPosterIsInstalled) {
  int window = 0;
  EXPECT_FALSE(pos::platform::PostWindowMessage(&window, 10009, 0, 0));
  EXPECT_NE(ReadFile(Path("log/pos.log")).find("message 10009"), std::string::npos);

  unsigned posted = 0;
  pos::platform::SetWindowMessagePoster(
      [&](pos::platform::WindowHandle w, unsigned message, std::uintptr_t, std::intptr_t) {
        posted = w == &window ? message : 0;
        return true;
      });
  EXPECT_TRUE(pos::platform::PostWindowMessage(&window, 10009, 0, 0));
  pos::platform::SetWindowMessagePoster(nullptr);
  EXPECT_EQ(posted, 10009u);
}

}  // namespace
}  // namespace pos::test
