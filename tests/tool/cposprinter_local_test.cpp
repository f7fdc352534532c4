// CPosPrinter on the parallel port and on serial ports, and WriteBuf over
// the local port list. Serial ports are real pseudo-terminals listed in a
// fake tty class; the parallel port is a FIFO at the fake /dev/lp0.
#include "tool/cposprinter.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <memory>
#include <string>

#include "support/fakesysfs.h"
#include "support/messageboxrecorder.h"
#include "support/sandbox.h"
#include "tool/settings.h"
#include "tool/settingscatalogue.h"

namespace pos {
namespace {

using pos::test::FakeDeviceTree;
using pos::test::FifoReader;
using pos::test::NodeKind;
using pos::test::PseudoTerminal;
using namespace std::chrono_literals;

// ESC @, "测试" in GBK (B2 E2 CA D4), LF, CR, NUL, 0xFF, GS V 1: bytes a
// text-mode line would alter or drop.
const std::string kJob("\x1b\x40\xb2\xe2\xca\xd4\x0a\x0d\x00\xff\x1d\x56\x01", 13);

// Each case gets a fresh FakeDeviceTree under home(). It is made after the base SetUp and reset
// before the base TearDown, so the fake tty class and /dev nodes exist only while the program
// directory does.
class CPosPrinterLocalTest : public pos::test::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    tree_ = std::make_unique<FakeDeviceTree>(home());
  }
  void TearDown() override {
    tree_.reset();
    ProgramDirTest::TearDown();
  }
  // The log file is read again on each call, so a check sees everything logged up to that moment.
  std::string Log() { return pos::test::ReadFile(Path("log/pos.log")); }
  bool Logged(const std::string& text) { return Log().find(text) != std::string::npos; }
  std::size_t CountLogged(const std::string& text) {
    std::string log = Log();
    std::size_t n = 0;
    // The search restarts one byte after each match, so overlapping matches count: "aa" in "aaa"
    // gives 2.
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  // WriteBuf returns 1 even when a port fails (see the failing and stalled port cases), so port
  // failures show only in the log.
  static void Write(CPosPrinter& printer, const std::string& bytes) {
    EXPECT_EQ(printer.WriteBuf(reinterpret_cast<const unsigned char*>(bytes.data()),
                               static_cast<int>(bytes.size())),
              1);
  }
  // A serial port named ttyN in sysfs whose /dev node is the pty's slave.
  void AddSerial(const std::string& name, const PseudoTerminal& pty) {
    // The sysfs class lists the port, and its /dev node leads to the pty slave, so the program's
    // open of /dev/ttyN reaches the pty.
    tree_->AddTty(name);
    tree_->LinkNode(name, pty.slavePath());
  }
  static std::string ReadAll(PseudoTerminal& pty, std::size_t size) {
    std::string got;
    // Drains repeatedly until `size` bytes have come or WaitFor gives up; the bytes read are
    // returned either way, so a short read shows in the comparison.
    pos::test::WaitFor([&] {
      got += pty.Drain();
      return got.size() >= size;
    });
    return got;
  }

  std::unique_ptr<FakeDeviceTree> tree_;
};

// ---- parallel port ----

TEST_F(CPosPrinterLocalTest, MachineWithoutParallelPortLogsBothLines) {
  // No lp0 node is made, so opening the parallel port fails and both the open failure and the
  // missing port are logged.
  SetParam(kSettingPrinterLeixing, "bingkou", false);
  CPosPrinter printer;
  EXPECT_FALSE(printer.OpenShouyinPorts());
  EXPECT_TRUE(printer.Ports().empty());
  EXPECT_TRUE(Logged("打开并口失败， Port = lpt1"));
  EXPECT_TRUE(Logged("本机器没有并口！"));
}

TEST_F(CPosPrinterLocalTest, ParallelPortReceivesTheJob) {
  // The FIFO's reader collects what is written; ClosePorts comes before Drain so the whole job has
  // been written by then.
  FifoReader lp(tree_->MakeNode("lp0", NodeKind::kFifo));
  SetParam(kSettingPrinterLeixing, "bingkou", false);
  CPosPrinter printer;
  ASSERT_TRUE(printer.OpenShouyinPorts());
  ASSERT_EQ(printer.Ports().size(), 1u);
  // Kind 2 is the parallel port and 3 a serial port, the same numbers the failure lines log as
  // "type:".
  EXPECT_EQ(printer.Ports()[0].kind, 2);
  EXPECT_TRUE(Logged("找到并口，准备进行打印机检测！ hPort:" + std::to_string(printer.Ports()[0].handle)));
  Write(printer, kJob);
  printer.ClosePorts();
  EXPECT_EQ(lp.Drain(), kJob);
}

TEST_F(CPosPrinterLocalTest, ParallelPortHeldByAnotherJobIsInUse) {
  tree_->MakeNode("lp0", NodeKind::kFifo);
  CPosPrinter first;
  // `first` keeps lp0 open, so `second` finds it busy: this is logged as in use, not as a missing
  // port.
  ASSERT_TRUE(first.InitBingkou());
  CPosPrinter second;
  EXPECT_FALSE(second.InitBingkou());
  EXPECT_TRUE(Logged("并口被占用！"));
  EXPECT_FALSE(Logged("本机器没有并口！"));
}

// ---- serial ports ----

TEST_F(CPosPrinterLocalTest, ChuankouWritesEveryByteToBothPortsAt19200) {
  PseudoTerminal com1, com2;
  AddSerial("ttyS0", com1);
  AddSerial("ttyS1", com2);
  SetParam(kSettingPrinterLeixing, "chuankou", false);

  CPosPrinter printer;
  ASSERT_TRUE(printer.OpenShouyinPorts());
  ASSERT_EQ(printer.Ports().size(), 2u);
  EXPECT_EQ(printer.Ports()[0].kind, 3);
  EXPECT_EQ(printer.Ports()[1].kind, 3);
  for (PseudoTerminal* pty : {&com1, &com2}) {
    termios line = pty->Settings();
    // Both ports are set to 19200; VTIME is in tenths of a second, so 1 means 100 ms.
    EXPECT_EQ(cfgetospeed(&line), static_cast<speed_t>(B19200));
    EXPECT_EQ(line.c_cc[VTIME], 1);  // 100 ms
  }
  Write(printer, kJob);
  Write(printer, "\n");
  // Each port gets all 14 bytes, with CR, LF, NUL and 0xFF unchanged, which only a raw line passes
  // through.
  EXPECT_EQ(ReadAll(com1, kJob.size() + 1), kJob + "\n");
  EXPECT_EQ(ReadAll(com2, kJob.size() + 1), kJob + "\n");
  printer.ClosePorts();

  EXPECT_TRUE(Logged("/dev/ttyS0 success, handle:"));
  EXPECT_TRUE(Logged("/dev/ttyS1 success, handle:"));
}

TEST_F(CPosPrinterLocalTest, ChuankouKeepsTheLineFormatOfThePort) {
  // Two stop bits and hardware flow control, set up before the job; the
  // job changes the speed and leaves these as they were.
  PseudoTerminal com1;
  termios before = com1.Settings();
  before.c_cflag |= CSTOPB | CRTSCTS;
  com1.SetSettings(before);
  // The settings are read back to make sure the pty kept both flags, so the later comparison tests
  // the program and not the pty.
  const termios had = com1.Settings();
  ASSERT_EQ(had.c_cflag & (CSTOPB | CRTSCTS), static_cast<tcflag_t>(CSTOPB | CRTSCTS));
  AddSerial("ttyS0", com1);

  CPosPrinter printer;
  printer.InitCom();
  ASSERT_EQ(printer.Ports().size(), 1u);
  termios after = com1.Settings();
  EXPECT_EQ(cfgetospeed(&after), static_cast<speed_t>(B19200));
  // Character size, parity, stop bits and flow control must stay as they were; only the speed may
  // change.
  const tcflag_t kLineFormat = CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS;
  EXPECT_EQ(after.c_cflag & kLineFormat, had.c_cflag & kLineFormat);
}

TEST_F(CPosPrinterLocalTest, SerialPortsThatFailAreLoggedAndSkipped) {
  PseudoTerminal good, busy;
  AddSerial("ttyS0", good);
  tree_->AddTty("ttyS1");
  // The FIFO opens, so "success" is logged, but line settings fail on a non-terminal, giving
  // exactly one "set baudRate failed!".
  tree_->MakeNode("ttyS1", NodeKind::kFifo);  // opens, but refuses line settings
  tree_->AddTty("ttyS2");                     // listed, but no node in /dev
  AddSerial("ttyS3", busy);
  // Another job holds ttyS3.
  platform::PortHandle held = platform::OpenPort("/dev/ttyS3", nullptr);
  ASSERT_NE(held, platform::kInvalidPort);

  CPosPrinter printer;
  printer.InitCom();
  // Of the four listed ports only ttyS0 is kept.
  ASSERT_EQ(printer.Ports().size(), 1u);
  EXPECT_TRUE(Logged("/dev/ttyS0 success, handle:" + std::to_string(printer.Ports()[0].handle)));
  EXPECT_TRUE(Logged("/dev/ttyS1 success, handle:"));
  EXPECT_EQ(CountLogged("set baudRate failed!"), 1u);
  EXPECT_TRUE(Logged("没有找到对应的串口 /dev/ttyS2"));
  EXPECT_TRUE(Logged("串口被占用 /dev/ttyS3"));

  // The refused port was closed again, not kept: it opens at once.
  platform::PortHandle again = platform::OpenPort("/dev/ttyS1", nullptr);
  EXPECT_NE(again, platform::kInvalidPort);
  platform::ClosePort(again);
  platform::ClosePort(held);
}

TEST_F(CPosPrinterLocalTest, NoTtyClassShowsTheWarningBox) {
  pos::test::MessageBoxRecorder boxes;
  // Without the tty class the warning box is shown once. Serial mode then still opens
  // successfully, with no ports.
  tree_->RemoveTtyClass();
  EXPECT_TRUE(GetSerialPorts().empty());
  auto shown = boxes.boxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "您的计算机的注册表上没有HKEY_LOCAL_MACHINE:Hardware\\DeviceMap\\SerialComm项");
  EXPECT_EQ(shown[0].caption, "警告");
  EXPECT_EQ(shown[0].type, 0u);

  SetParam(kSettingPrinterLeixing, "chuankou", false);
  CPosPrinter printer;
  EXPECT_TRUE(printer.OpenShouyinPorts());
  EXPECT_TRUE(printer.Ports().empty());
}

TEST_F(CPosPrinterLocalTest, MachineWithoutSerialPortsIsQuiet) {
  pos::test::MessageBoxRecorder boxes;
  // A port listed this way yields no serial port and no box.
  tree_->AddTty("tty0", false);
  EXPECT_TRUE(GetSerialPorts().empty());
  EXPECT_TRUE(boxes.boxes().empty());
}

// ---- WriteBuf over the port list ----

TEST_F(CPosPrinterLocalTest, WriteBufWithNoPortsReturnsOne) {
  CPosPrinter printer;
  // With no ports the mode is 1. A null buffer and a negative length also return 1 and log no
  // write failure.
  EXPECT_EQ(printer.OutputMode(), 1);
  Write(printer, kJob);
  EXPECT_EQ(printer.WriteBuf(nullptr, 5), 1);
  EXPECT_EQ(printer.WriteBuf(reinterpret_cast<const unsigned char*>("x"), -1), 1);
  EXPECT_FALSE(Logged("WriteFile Failed"));
}

TEST_F(CPosPrinterLocalTest, FailedPortDoesNotStopTheOthers) {
  PseudoTerminal gone, fine;
  AddSerial("ttyS0", gone);
  AddSerial("ttyS1", fine);
  CPosPrinter printer;
  printer.InitCom();
  ASSERT_EQ(printer.Ports().size(), 2u);
  // The entry is copied before the line goes; its handle must appear in two failure lines, one for
  // each Write.
  const PortEntry first = printer.Ports()[0];
  gone.CloseMaster();  // the line is gone: writes to ttyS0 fail

  Write(printer, kJob);
  Write(printer, "\n");
  EXPECT_EQ(ReadAll(fine, kJob.size() + 1), kJob + "\n");
  EXPECT_EQ(CountLogged("WriteFile Failed！, hPort:" + std::to_string(first.handle) + ", type:3"), 2u);
}

TEST_F(CPosPrinterLocalTest, StalledPortFailsAfterTheLimitAndThenAtOnce) {
  // 1 << 20 is 1,048,576 bytes, far more than the FIFO holds. The first Write stalls until the 300
  // ms limit and the second then fails at once, so two failures are logged.
  tree_->MakeNode("lp0", NodeKind::kFifo);  // nobody reads: full after 64 KiB
  CPosPrinter printer;
  printer.SetWriteStallTimeout(300ms);
  ASSERT_TRUE(printer.InitBingkou());
  const int handle = printer.Ports()[0].handle;
  std::string big(1 << 20, '\x55');
  Write(printer, big);
  Write(printer, "more");
  EXPECT_EQ(CountLogged("WriteFile Failed！, hPort:" + std::to_string(handle) + ", type:2"), 2u);
}

TEST_F(CPosPrinterLocalTest, DestructorClosesWhatAJobLeftOpen) {
  tree_->MakeNode("lp0", NodeKind::kFifo);
  {
    // The printer is destroyed at the end of the block. `next` can take lp0 only if the destructor
    // closed it, since a port held elsewhere is refused.
    CPosPrinter printer;
    ASSERT_TRUE(printer.InitBingkou());
  }
  CPosPrinter next;
  EXPECT_TRUE(next.InitBingkou());
}

TEST_F(CPosPrinterLocalTest, UnknownPrinterTypeOpensNothing) {
  FifoReader lp(tree_->MakeNode("lp0", NodeKind::kFifo));
  // For unknown types, the empty one and "USB" in capitals, both open calls still succeed but open
  // nothing, so lp0 gets no bytes even though it exists.
  for (const char* type : {"laser", "", "USB"}) {
    SCOPED_TRACE(type);
    SetParam(kSettingPrinterLeixing, type, false);
    SetParam(kSettingBiaoqianPrinterLeixing, type, false);
    CPosPrinter printer;
    EXPECT_TRUE(printer.OpenShouyinPorts());
    EXPECT_TRUE(printer.OpenBiaoqianPorts());
    EXPECT_EQ(printer.OutputMode(), 1);
    EXPECT_TRUE(printer.Ports().empty());
    Write(printer, kJob);
    printer.ClosePorts();
  }
  EXPECT_EQ(lp.Drain(), "");
}

}  // namespace
}  // namespace pos
