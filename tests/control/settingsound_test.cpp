// The alert sounds on the settings page: each "试听" button plays its own
// file of music/ through the sound seam (recorded here), a missing one
// plays the fallback as an order event would, and a machine that cannot
// make a sound says so on the page.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sound.h"
#include "settingpagetest.h"
#include "support/sandbox.h"
#include "tool/alertsounds.h"

namespace settingtest {
namespace {

using pos::test::ReadFile;
using pos::test::WriteFile;

class SettingSoundTest : public SettingPageTest {
 protected:
  SettingSoundTest() : SettingPageTest("127.0.16.2") {}

  void SetUp() override {
    SettingPageTest::SetUp();
    for (const char* name : {"PATH", "POS_DEV_ROOT", "XDG_RUNTIME_DIR", "PULSE_SERVER", "XDG_DATA_HOME",
                             "XDG_DATA_DIRS"}) {
      const char* value = std::getenv(name);
      saved_.push_back({name, value != nullptr, value ? value : ""});
    }
    // a player, no sound server; the ALSA devices as each case makes them
    WriteFile(Path("bin/aplay"), "#!/bin/sh\nexit 0\n");
    ASSERT_EQ(chmod(Path("bin/aplay").c_str(), 0755), 0);
    setenv("PATH", (Path("bin") + ":/usr/bin:/bin").c_str(), 1);
    setenv("POS_DEV_ROOT", Path("dev").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", Path("run").c_str(), 1);
    unsetenv("PULSE_SERVER");
    setenv("XDG_DATA_HOME", Path("share").c_str(), 1);
    setenv("XDG_DATA_DIRS", Path("share").c_str(), 1);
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
    SettingPageTest::TearDown();
  }

  std::vector<std::string> Played() {
    std::lock_guard<std::mutex> lock(mutex_);
    return played_;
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

TEST_F(SettingSoundTest, EachTestButtonPlaysItsOwnSoundAndAMissingOneTheFallback) {
  // the shipped sounds beside the program, except the refund sound
  for (const pos::AlertSound& sound : pos::kAlertSounds) {
    if (sound.code == 4) continue;
    WriteFile(Path(std::string(sound.file).substr(1)), ReadFile(std::string(POS_SOURCE_DIR) + sound.file));
  }
  const std::string bell = Path("share/sounds/freedesktop/stereo/bell.oga");
  WriteFile(bell, "OggS");
  WriteFile(Path("dev/snd/pcmC0D0p"), "");
  OpenPage();
  ShowSubPage(0);

  for (const pos::AlertSound& sound : pos::kAlertSounds) {
    SCOPED_TRACE(sound.title);
    const std::string button = "setting_sound_test_" + std::to_string(sound.code);
    ASSERT_EQ(Text(button), "试听");
    ASSERT_TRUE(driver->Click(hwnd, CDuiString::FromUtf8(button)));
    ASSERT_FALSE(Played().empty());
    EXPECT_EQ(Played().back(), sound.code == 4 ? bell : Path(std::string(sound.file).substr(1)));
  }
  EXPECT_EQ(Played().size(), std::size(pos::kAlertSounds));
  // with an output device there is nothing to warn about
  EXPECT_FALSE(Find("setting_sound_state")->IsVisible());
}

TEST_F(SettingSoundTest, NoAudioOutputIsShownOnThePageUntilOneComes) {
  OpenPage();
  ShowSubPage(0);
  CControlUI* state = Find("setting_sound_state");
  ASSERT_NE(state, nullptr);
  EXPECT_TRUE(state->IsVisible());
  EXPECT_EQ(Text("setting_sound_state"), "没有找到声音输出设备，提醒声音无法播放");
  EXPECT_NE(LogText().find("no sound can be heard: 没有找到声音输出设备"), std::string::npos);

  // a USB speaker is plugged in: the next test sound finds it
  WriteFile(Path("dev/snd/pcmC1D0p"), "");
  ASSERT_TRUE(driver->Click(hwnd, L"setting_sound_test_1"));
  EXPECT_FALSE(state->IsVisible());
}

}  // namespace
}  // namespace settingtest
