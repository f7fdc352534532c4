// The settings page's USB printer lists (from a fake device tree: a receipt
// printer and a label printer) and the autostart switch with its entry
// file, as start-up reads it back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "platform/autostart.h"
#include "settingpagetest.h"
#include "support/fakesysfs.h"
#include "support/sandbox.h"

namespace settingtest {
namespace {

// The identity strings the page lists and stores. kReceiptId is what the fake tree gives the
// printer added with default fields in SetUp. kLabelId belongs to the printer on port 1-2 with vid
// 6868 and pid 0500. kGoneId has the label printer's vid and pid but port 1-7, where nothing is
// attached.
const char* const kReceiptId = "usb:vid_0fe6&pid_811e&port_1-1";
const char* const kLabelId = "usb:vid_6868&pid_0500&port_1-2";
const char* const kGoneId = "usb:vid_6868&pid_0500&port_1-7";

class SettingUsbTest : public SettingPageTest {
 protected:
  SettingUsbTest() : SettingPageTest("127.0.10.6") {}
  void SetUp() override {
    SettingPageTest::SetUp();
    tree = std::make_unique<pos::test::FakeDeviceTree>(home());
    // The receipt printer is added first and the label printer second, and the label list's
    // expected order {kReceiptId, kLabelId} follows this.
    tree->AddUsbPrinter({});
    pos::test::FakeDeviceTree::UsbPrinter label;
    label.busPort = "1-2";
    label.lp = 1;
    label.vid = "6868";
    label.pid = "0500";
    tree->AddUsbPrinter(label);
  }
  void TearDown() override {
    SettingPageTest::TearDown();
    tree.reset();
  }
  // Reads every item's text as UTF-8 in list order, so a whole combo list can be compared with one
  // vector.
  std::vector<std::string> Items(const char* combo) {
    std::vector<std::string> out;
    CComboUI* c = Combo(combo);
    for (int i = 0; i < c->GetCount(); ++i) out.push_back(c->GetItemAt(i)->GetText().ToUtf8());
    return out;
  }
  std::unique_ptr<pos::test::FakeDeviceTree> tree;
};

TEST_F(SettingUsbTest, ReceiptListLeavesLabelPrintersOutAndTheLabelListHasBoth) {
  pos::SetParam("setting_printer_leixing", "usb", false);
  pos::SetParam("setting_printer_usb", kReceiptId, false);
  pos::SetParam("setting_biaoqian_printer_leixing", "usb", false);
  pos::SetParam("setting_biaoqian_printer_usb", kLabelId, true);
  OpenPage();
  EXPECT_TRUE(Find("setting_printer_usb_layout")->IsOwnVisible());
  EXPECT_EQ(Items("setting_printer_usb"), std::vector<std::string>{kReceiptId});
  EXPECT_EQ(Combo("setting_printer_usb")->GetCurSel(), 0);
  EXPECT_EQ(Combo("setting_printer_usb")->GetText().ToUtf8(), kReceiptId);
  // The label list is built a second time with every printer; that one stays.
  EXPECT_TRUE(Find("setting_biaoqian_printer_usb_layout")->IsOwnVisible());
  EXPECT_EQ(Items("setting_biaoqian_printer_usb"), (std::vector<std::string>{kReceiptId, kLabelId}));
  EXPECT_EQ(Combo("setting_biaoqian_printer_usb")->GetCurSel(), 1);
  // Listing does not open (and so does not hold) any printer.
  EXPECT_EQ(LogText().find("准备打开端口"), std::string::npos);
  // Filling and selecting the combos while the page opens must raise no itemselect notification to
  // the window.
  EXPECT_TRUE(wnd->NotesOf({"itemselect"}).empty());
}

TEST_F(SettingUsbTest, APrinterThatIsNoLongerAttachedIsShownWithNoItemSelected) {
  pos::SetParam("setting_printer_leixing", "usb", false);
  pos::SetParam("setting_printer_usb", kGoneId, false);
  // The label type is not usb, yet its USB combo still shows the stored identity below.
  pos::SetParam("setting_biaoqian_printer_leixing", "wangkou", false);
  pos::SetParam("setting_biaoqian_printer_usb", kGoneId, true);
  OpenPage();
  for (const char* combo : {"setting_printer_usb", "setting_biaoqian_printer_usb"}) {
    // -1 means no item is selected, while the combo's text still carries the stored identity.
    EXPECT_EQ(Combo(combo)->GetCurSel(), -1) << combo;
    EXPECT_EQ(Combo(combo)->GetText().ToUtf8(), kGoneId) << combo;
  }
  // Opening the page while the printer is absent leaves the stored receipt identity as it was.
  EXPECT_EQ(Stored("setting_printer_usb"), kGoneId);
}

TEST_F(SettingUsbTest, ChoosingAPrinterStoresItsIdentity) {
  OpenPage();
  ShowSubPage(1);
  ASSERT_TRUE(driver->PickComboItem(hwnd, L"setting_printer_leixing", 1));  // usb: the list is built now
  EXPECT_EQ(Items("setting_printer_usb"), std::vector<std::string>{kReceiptId});
  ASSERT_TRUE(driver->PickComboItem(hwnd, L"setting_printer_usb", 0));
  EXPECT_EQ(Stored("setting_printer_usb"), kReceiptId);

  ShowSubPage(2);
  // The label list holds both printers here, so item 1 is the label printer.
  ASSERT_TRUE(driver->PickComboItem(hwnd, L"setting_biaoqian_printer_usb", 1));
  EXPECT_EQ(Stored("setting_biaoqian_printer_usb"), kLabelId);
  // Choosing "usb" again lists receipt-class printers only.
  ASSERT_TRUE(driver->PickComboItem(hwnd, L"setting_biaoqian_printer_leixing", 1));
  // On this type combo usb is item 0, unlike the receipt page where it is item 1. Switching away
  // and back rebuilds the list with the receipt-class filter.
  ASSERT_TRUE(driver->PickComboItem(hwnd, L"setting_biaoqian_printer_leixing", 0));
  EXPECT_EQ(Items("setting_biaoqian_printer_usb"), std::vector<std::string>{kReceiptId});
  // kLabelId is no longer listed, so nothing is selected, but the combo's text keeps it.
  EXPECT_EQ(Combo("setting_biaoqian_printer_usb")->GetCurSel(), -1);
  EXPECT_EQ(Combo("setting_biaoqian_printer_usb")->GetText().ToUtf8(), kLabelId);
}

class SettingAutostartTest : public SettingPageTest {
 protected:
  SettingAutostartTest() : SettingPageTest("127.0.10.7") {}

  // readlink writes no terminating NUL, so the string is cut to the returned length, and a failure
  // gives an empty path.
  static std::string ProgramPath() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
  }
  std::string EntryPath() const { return Path("config/autostart/morvanto-pos.desktop"); }
};

// The entry's Exec line starts the program as its last word (a POS_HOME set-up
// puts "/usr/bin/env POS_HOME=..." in front).
bool ExecEndsWith(const std::string& entry, const std::string& program) {
  // The key must follow a newline, so an Exec key on the very first line would not be found; the
  // entries checked here start with their group header.
  const std::size_t start = entry.find("\nExec=");
  if (start == std::string::npos) return false;
  // When Exec is the last line and has no newline, end is npos, the length below wraps to a huge
  // value, and substr simply takes the rest.
  const std::size_t end = entry.find('\n', start + 1);
  const std::string line = entry.substr(start + 6, end - start - 6);
  if (line.size() < program.size() + 1) return false;
  // For the line "/usr/bin/env POS_HOME=/h /p/pos" and program "/p/pos", before is the blank. A
  // line ending in "/x/p/pos" gives 'x' and fails, so only a whole last word matches.
  const char before = line[line.size() - program.size() - 1];
  return line.compare(line.size() - program.size(), program.size(), program) == 0 && (before == '=' || before == ' ');
}

TEST_F(SettingAutostartTest, TheSwitchWritesAndRemovesTheEntryAndStartUpReadsIt) {
  OpenPage();
  ShowSubPage(4);
  ASSERT_FALSE(Option("setting_is_auto_start")->IsSelected());

  ASSERT_TRUE(driver->Click(hwnd, L"setting_is_auto_start"));
  EXPECT_TRUE(Option("setting_is_auto_start")->IsSelected());
  EXPECT_EQ(Stored("setting_is_auto_start"), "1");
  ASSERT_TRUE(pos::test::FileExists(EntryPath()));
  const std::string entry = pos::test::ReadFile(EntryPath());
  const std::string program = ProgramPath();
  ASSERT_EQ(program.find(' '), std::string::npos) << "the build path has a blank; the entry quotes it";
  EXPECT_TRUE(ExecEndsWith(entry, program)) << entry;
  // rfind from position 0 is a starts-with check: the file must open with its group header.
  EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u) << entry;

  // Start-up derives the flag from the entry, whatever the database says.
  pos::SetParam("setting_is_auto_start", "0", true);
  pos::LoadSettings();
  EXPECT_EQ(pos::GetParam("setting_is_auto_start"), "1");

  ASSERT_TRUE(driver->Click(hwnd, L"setting_is_auto_start"));
  EXPECT_FALSE(Option("setting_is_auto_start")->IsSelected());
  EXPECT_EQ(Stored("setting_is_auto_start"), "0");
  EXPECT_FALSE(pos::test::FileExists(EntryPath()));
  pos::SetParam("setting_is_auto_start", "1", true);
  pos::LoadSettings();
  EXPECT_EQ(pos::GetParam("setting_is_auto_start"), "0");
  // Stored reads 0 as well, so the 1 written just above did not survive loading.
  EXPECT_EQ(Stored("setting_is_auto_start"), "0");
}

TEST_F(SettingAutostartTest, AnEntryThatCannotBeWrittenLeavesTheSwitchOff) {
  // The configuration directory is a file: no autostart directory can be made.
  pos::test::WriteFile(Path("blocked"), "not a directory");
  // Under the XDG base directory rule the autostart directory is $XDG_CONFIG_HOME/autostart, which
  // cannot be made under a regular file.
  setenv("XDG_CONFIG_HOME", Path("blocked").c_str(), 1);
  OpenPage();
  ShowSubPage(4);
  // The failure is reported on standard output, which is captured around the click only.
  testing::internal::CaptureStdout();
  ASSERT_TRUE(driver->Click(hwnd, L"setting_is_auto_start"));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "系统参数错误, 不能随系统启动\n");
  EXPECT_FALSE(Option("setting_is_auto_start")->IsSelected());
  EXPECT_EQ(Stored("setting_is_auto_start"), "0");
  EXPECT_FALSE(pos::platform::AutostartEntryExists());
}

TEST_F(SettingAutostartTest, AProgramPathWithBlanksIsQuoted) {
  ASSERT_TRUE(pos::platform::WriteAutostartEntry("/opt/墨凡托 接单/morvanto-pos"));
  const std::string entry = pos::test::ReadFile(EntryPath());
  // The quoted path, quotes included, must be the Exec line's last word.
  EXPECT_TRUE(ExecEndsWith(entry, "\"/opt/墨凡托 接单/morvanto-pos\"")) << entry;
  ASSERT_TRUE(pos::platform::RemoveAutostartEntry());
  EXPECT_FALSE(pos::test::FileExists(EntryPath()));
  EXPECT_TRUE(pos::platform::RemoveAutostartEntry());  // none there: still fine
}

}  // namespace
}  // namespace settingtest
