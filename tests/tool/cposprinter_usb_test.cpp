// CPosPrinter and USB printers: discovery in both modes, the label printer
// rule, opening one printer by identity, and the log lines of each case.
// The printers are FIFOs in a fake device tree; what reaches a FIFO is what
// the printer would have received.
#include "tool/cposprinter.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <memory>
#include <string>

#include "support/fakesysfs.h"
#include "support/sandbox.h"
#include "tool/settings.h"
#include "tool/settingscatalogue.h"

namespace pos {
namespace {

using pos::test::FakeDeviceTree;
using pos::test::FifoReader;
using pos::test::NodeKind;

// These identities are what GetUsbDevicePaths returns and InitOneUsb accepts. Each combines the
// vendor, product and bus port the fake tree gives a device, for example AddLabel's 6868/0500 on
// port 1-2.
const char* const kReceiptId = "usb:vid_0fe6&pid_811e&port_1-1";
const char* const kLabelId = "usb:vid_6868&pid_0500&port_1-2";
const char* const kSecondReceiptId = "usb:vid_0416&pid_5011&port_1-3";

class CPosPrinterUsbTest : public pos::test::ProgramDirTest {
 protected:
  // The tree is built under home() only after the base SetUp has made the program directory.
  void SetUp() override {
    ProgramDirTest::SetUp();
    tree_ = std::make_unique<FakeDeviceTree>(home());
  }
  void TearDown() override {
    // The tree goes away before the base TearDown removes the directory it lives in.
    tree_.reset();
    ProgramDirTest::TearDown();
  }
  std::string Log() { return pos::test::ReadFile(Path("log/pos.log")); }
  bool Logged(const std::string& text) { return Log().find(text) != std::string::npos; }

  // lp0: a receipt printer; lp1: a label printer (6868/0500); lp2: another
  // receipt printer.
  std::string AddReceipt() { return tree_->AddUsbPrinter({}); }
  // Node lp1 with vendor 6868 and product 0500, the one pair UsbPrinterKind maps to 2.
  std::string AddLabel() {
    FakeDeviceTree::UsbPrinter p;
    p.busPort = "1-2";
    p.lp = 1;
    p.vid = "6868";
    p.pid = "0500";
    return tree_->AddUsbPrinter(p);
  }
  // A second printer of kind 1 on node lp2, used where two receipt-class printers are needed.
  std::string AddSecondReceipt() {
    FakeDeviceTree::UsbPrinter p;
    p.busPort = "1-3";
    p.lp = 2;
    p.vid = "0416";
    p.pid = "5011";
    return tree_->AddUsbPrinter(p);
  }

  static void Write(CPosPrinter& printer, const std::string& bytes) {
    EXPECT_EQ(printer.WriteBuf(reinterpret_cast<const unsigned char*>(bytes.data()),
                               static_cast<int>(bytes.size())),
              1);
  }

  std::unique_ptr<FakeDeviceTree> tree_;
};

// Matching is exact. Only 6868/0500 gives 2 and XXX/XXX gives 3; swapped, partial, empty or padded
// values give 1.
TEST(UsbPrinterKindTest, VendorAndProductDecideExactly) {
  struct Case {
    const char* vid;
    const char* pid;
    int kind;
  } const cases[] = {
      {"6868", "0500", 2},  {"XXX", "XXX", 3},   {"0fe6", "811e", 1}, {"6868", "0501", 1},
      {"0500", "6868", 1},  {"6868", "", 1},     {"", "", 1},         {"XXX&", "XXX", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.vid) + "/" + c.pid);
    EXPECT_EQ(UsbPrinterKind(c.vid, c.pid), c.kind);
  }
}

TEST_F(CPosPrinterUsbTest, ReceiptModeLeavesTheLabelPrinterOut) {
  FifoReader receipt(AddReceipt());
  FifoReader label(AddLabel());

  CPosPrinter printer;
  printer.InitUsb(kUsbModeReceiptOnly);
  // In receipt-only mode the label printer is left out of the discovery list itself, not just out
  // of the opened ports.
  EXPECT_EQ(printer.GetUsbDevicePaths(), std::vector<std::string>{kReceiptId});
  ASSERT_EQ(printer.Ports().size(), 1u);
  EXPECT_EQ(printer.Ports()[0].kind, 1);
  Write(printer, "\x1b@receipt");
  printer.ClosePorts();
  EXPECT_EQ(receipt.Drain(), "\x1b@receipt");
  // The label FIFO stays empty, so the write went only to the receipt port.
  EXPECT_EQ(label.Drain(), "");

  EXPECT_TRUE(Logged("good usb, buf:USB Printing Support"));
  EXPECT_TRUE(Logged("Vid:0fe6, Pid:811e"));
  EXPECT_TRUE(Logged("Vid:6868, Pid:0500"));
  // The label printer is still logged with its Vid/Pid before being set aside.
  EXPECT_TRUE(Logged("标签打印机，暂时不打印！"));
  EXPECT_TRUE(Logged(std::string("Cnt = 1,pDetail->DevicePath =") + kReceiptId));
  EXPECT_TRUE(Logged("可用的USB打印机数量：1"));
  EXPECT_TRUE(Logged(std::string("准备打开端口 Port = ") + kReceiptId));
  EXPECT_TRUE(Logged("打开usb端口成功，准备进行打印机检测！ hPort:"));
}

TEST_F(CPosPrinterUsbTest, AllModeOpensAndListsBoth) {
  FifoReader receipt(AddReceipt());
  FifoReader label(AddLabel());

  CPosPrinter printer;
  printer.InitUsb(kUsbModeAll);
  // Both identities are listed, receipt first, and both ports get each write.
  EXPECT_EQ(printer.GetUsbDevicePaths(), (std::vector<std::string>{kReceiptId, kLabelId}));
  EXPECT_EQ(printer.Ports().size(), 2u);
  Write(printer, "both");
  printer.ClosePorts();
  EXPECT_EQ(receipt.Drain(), "both");
  EXPECT_EQ(label.Drain(), "both");
  EXPECT_TRUE(Logged(std::string("Cnt = 2,pDetail->DevicePath =") + kLabelId));
  EXPECT_TRUE(Logged("可用的USB打印机数量：2"));
  EXPECT_FALSE(Logged("标签打印机，暂时不打印！"));
}

TEST_F(CPosPrinterUsbTest, ConfiguredLabelPrinterIsSkippedOnlyWhileLabelPrintingIsOn) {
  // Two receipt-class printers; the second is configured as label printer.
  struct Case {
    const char* flag;
    const char* labelUsb;
    bool secondOpened;
  } const cases[] = {
      {"1", kSecondReceiptId, false},
      {"0", kSecondReceiptId, true},
      {"", kSecondReceiptId, true},   // a flag is on only when exactly "1"
      {"1", "", true},                // no label printer chosen
      {"1", "/dev/usb/lp2", true},    // compared as whole identities
  };
  FifoReader first(AddReceipt());
  FifoReader second(AddSecondReceipt());
  // Each case uses a new object, while the FIFOs are shared. Draining them after each case keeps
  // one case's bytes out of the next one's check.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.flag) + " / " + c.labelUsb);
    SetParam(kSettingIsNewWaimaiBiaoqianPrinter, c.flag, false);
    SetParam(kSettingBiaoqianPrinterUsb, c.labelUsb, false);
    CPosPrinter printer;
    printer.InitUsb(kUsbModeReceiptOnly);
    // Discovery lists both either way; only the opening skips.
    EXPECT_EQ(printer.GetUsbDevicePaths().size(), 2u);
    // The second port is left closed only when the flag is exactly "1" and the configured identity
    // equals the second printer's whole identity.
    EXPECT_EQ(printer.Ports().size(), c.secondOpened ? 2u : 1u);
    Write(printer, "ticket");
    printer.ClosePorts();
    EXPECT_EQ(first.Drain(), "ticket");
    EXPECT_EQ(second.Drain(), c.secondOpened ? "ticket" : "");
  }
}

TEST_F(CPosPrinterUsbTest, InterfaceOfAnotherClassIsNotAPrinter) {
  // Bound to the printer driver but of the vendor class, named like the
  // printer support text with one trailing blank: not good, exactly.
  FakeDeviceTree::UsbPrinter odd;
  // Class ff instead of the printer class, plus a trailing blank in the name. Either one alone
  // keeps it from counting as a printer.
  odd.interfaceClass = "ff";
  odd.interfaceString = "USB Printing Support ";
  FifoReader node(tree_->AddUsbPrinter(odd));

  CPosPrinter printer;
  printer.InitUsb(kUsbModeAll);
  EXPECT_TRUE(printer.GetUsbDevicePaths().empty());
  EXPECT_TRUE(printer.Ports().empty());
  // A log line is "<time>[INFO] - <message> [<file>:<line>]".
  EXPECT_TRUE(Logged("- not good usb, buf:USB Printing Support  [")) << Log();
  EXPECT_FALSE(Logged("- good usb"));
  EXPECT_TRUE(Logged("可用的USB打印机数量：0"));
}

TEST_F(CPosPrinterUsbTest, PrinterWithoutNodeIsSkipped) {
  FakeDeviceTree::UsbPrinter noNode;
  // lp = -1 gives the device no node. It is still judged a good interface but skipped before its
  // Vid/Pid line.
  noNode.lp = -1;
  tree_->AddUsbPrinter(noNode);
  CPosPrinter printer;
  // GetDevicePath returns how many printers it found.
  EXPECT_EQ(printer.GetDevicePath(kUsbModeAll), 0);
  EXPECT_TRUE(Logged("good usb, buf:USB Printing Support"));
  EXPECT_FALSE(Logged("Vid:"));
}

TEST_F(CPosPrinterUsbTest, UnreadableBusLogsAndFindsNothing) {
  // Replacing the devices directory with a plain file makes the bus listing fail.
  std::filesystem::remove_all(tree_->sysRoot() + "/bus/usb/devices");
  pos::test::WriteFile(tree_->sysRoot() + "/bus/usb/devices", "");
  CPosPrinter printer;
  EXPECT_EQ(printer.GetDevicePath(kUsbModeAll), 0);
  // The logged text ends in "\r\n", which the check includes.
  EXPECT_TRUE(Logged("SetupDiGetClassDevs failed \r\n"));
}

TEST_F(CPosPrinterUsbTest, EmptyPathIsFalseWithoutAnAttempt) {
  AddReceipt();
  CPosPrinter printer;
  // An empty identity returns false before any open attempt or log line.
  EXPECT_FALSE(printer.InitOneUsb(""));
  EXPECT_TRUE(printer.Ports().empty());
  EXPECT_FALSE(Logged("打开USB端口失败"));
  EXPECT_FALSE(Logged("打开usb端口"));
}

TEST_F(CPosPrinterUsbTest, OneUsbOpensByIdentity) {
  FifoReader receipt(AddReceipt());
  CPosPrinter printer;
  ASSERT_TRUE(printer.InitOneUsb(kReceiptId));
  ASSERT_EQ(printer.Ports().size(), 1u);
  EXPECT_EQ(printer.Ports()[0].kind, 1);
  // The success line ends with the number of the handle stored in Ports().
  EXPECT_TRUE(Logged("打开usb端口，准备进行打印机检测！ hPort:" +
                     std::to_string(printer.Ports()[0].handle)));
  Write(printer, "one");
  printer.ClosePorts();
  // ClosePorts empties the port list as well as closing the handles.
  EXPECT_TRUE(printer.Ports().empty());
  EXPECT_EQ(receipt.Drain(), "one");
}

TEST_F(CPosPrinterUsbTest, MissingOrFakeDevicesAreNotFound) {
  // The five identities cover an unplugged node, a mismatched vendor/product, a regular file, a
  // directory, and text that is no identity. Each must fail as not found, never as busy.
  AddReceipt();  // lp0 present
  FakeDeviceTree::UsbPrinter fileNode;  // lp5: a regular file where the node belongs
  fileNode.busPort = "1-5";
  fileNode.lp = 5;
  fileNode.node = NodeKind::kRegularFile;
  tree_->AddUsbPrinter(fileNode);
  FakeDeviceTree::UsbPrinter dirNode;   // lp6: a directory
  dirNode.busPort = "1-6";
  dirNode.lp = 6;
  dirNode.node = NodeKind::kDirectory;
  tree_->AddUsbPrinter(dirNode);

  for (const char* identity : {"/dev/usb/lp3#vid_0fe6&pid_811e",   // unplugged
                               "/dev/usb/lp0#vid_6868&pid_0500",   // lp0 is another printer now
                               "/dev/usb/lp5#vid_0fe6&pid_811e",
                               "/dev/usb/lp6#vid_0fe6&pid_811e", "打印机"}) {
    SCOPED_TRACE(identity);
    CPosPrinter printer;
    EXPECT_FALSE(printer.InitOneUsb(identity));
    EXPECT_TRUE(printer.Ports().empty());
    std::string log = Log();
    EXPECT_NE(log.find(std::string("打开USB端口失败， Port = ") + identity), std::string::npos);
  }
  std::string log = Log();
  std::size_t notFound = 0;
  for (std::size_t at = log.find("没有找对对应的usb端口"); at != std::string::npos;
       at = log.find("没有找对对应的usb端口", at + 1)) {
    ++notFound;
  }
  // Exactly five not-found lines: one for each identity above.
  EXPECT_EQ(notFound, 5u);
  EXPECT_FALSE(Logged("usb端口被占用！"));
}

TEST_F(CPosPrinterUsbTest, SecondJobOnTheSamePrinterFindsItInUse) {
  AddReceipt();
  // Held on the heap so that reset() can destroy it in the middle of the test.
  auto first = std::make_unique<CPosPrinter>();
  ASSERT_TRUE(first->InitOneUsb(kReceiptId));

  CPosPrinter second;
  // While the first object holds the port open, a second open of the same printer reports it as
  // busy.
  EXPECT_FALSE(second.InitOneUsb(kReceiptId));
  EXPECT_TRUE(Logged("usb端口被占用！"));

  // Automatic mode skips the busy printer the same way.
  CPosPrinter automatic;
  automatic.InitUsb(kUsbModeReceiptOnly);
  EXPECT_TRUE(automatic.Ports().empty());

  // Destroying the first object closes its port; the printer is free again.
  first.reset();
  CPosPrinter third;
  EXPECT_TRUE(third.InitOneUsb(kReceiptId));
}

TEST_F(CPosPrinterUsbTest, ReceiptRoleUsbAndAutoFollowTheSettings) {
  FifoReader receipt(AddReceipt());
  FifoReader label(AddLabel());

  SetParam(kSettingPrinterLeixing, "usb", false);
  // Chosen by hand, the printer is opened whatever its kind, including the label printer.
  SetParam(kSettingPrinterUsb, kLabelId, false);  // any printer can be chosen by hand
  {
    CPosPrinter printer;
    ASSERT_TRUE(printer.OpenShouyinPorts());
    // USB output is mode 1.
    EXPECT_EQ(printer.OutputMode(), 1);
    Write(printer, "by hand");
    printer.ClosePorts();
  }
  EXPECT_EQ(label.Drain(), "by hand");
  EXPECT_EQ(receipt.Drain(), "");

  // In "usb" mode with no identity set, the open fails.
  SetParam(kSettingPrinterUsb, "", false);
  {
    CPosPrinter printer;
    EXPECT_FALSE(printer.OpenShouyinPorts());
  }

  // "auto" discovers in receipt-only mode, so the label printer gets nothing.
  SetParam(kSettingPrinterLeixing, "auto", false);
  {
    CPosPrinter printer;
    ASSERT_TRUE(printer.OpenShouyinPorts());
    Write(printer, "auto");
    printer.ClosePorts();
  }
  EXPECT_EQ(receipt.Drain(), "auto");
  EXPECT_EQ(label.Drain(), "");
}

TEST_F(CPosPrinterUsbTest, AutoWithNoPrinterStillGoesOn) {
  SetParam(kSettingPrinterLeixing, "auto", false);
  CPosPrinter printer;
  // Even with no printer found, the open succeeds with an empty port list.
  EXPECT_TRUE(printer.OpenShouyinPorts());
  EXPECT_TRUE(printer.Ports().empty());
  EXPECT_TRUE(Logged("可用的USB打印机数量：0"));
}

TEST_F(CPosPrinterUsbTest, LabelRoleUsbOpensTheConfiguredPrinter) {
  FifoReader label(AddLabel());
  SetParam(kSettingBiaoqianPrinterLeixing, "usb", false);
  SetParam(kSettingBiaoqianPrinterUsb, kLabelId, false);
  CPosPrinter printer;
  ASSERT_TRUE(printer.OpenBiaoqianPorts());
  Write(printer, "SIZE 40 mm,30 mm\r\n");
  printer.ClosePorts();
  EXPECT_EQ(label.Drain(), "SIZE 40 mm,30 mm\r\n");

  // No device sits on bus port 2-9, so the configured identity is not found.
  SetParam(kSettingBiaoqianPrinterUsb, "usb:vid_6868&pid_0500&port_2-9", false);  // not plugged in
  CPosPrinter missing;
  EXPECT_FALSE(missing.OpenBiaoqianPorts());
}

}  // namespace
}  // namespace pos
