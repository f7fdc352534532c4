// The printer port seam on Linux: enumeration from a fake sysfs, opening by
// name with exclusivity, writing with limits, and serial line settings on
// real pseudo-terminals.
#include "platform/ports.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <termios.h>

#include <string>
#include <vector>

#include "support/fakesysfs.h"
#include "support/sandbox.h"

namespace pos::platform {
namespace {

using pos::test::FakeDeviceTree;
using pos::test::FifoReader;
using pos::test::NodeKind;
using pos::test::PseudoTerminal;
using namespace std::chrono_literals;

class PortsTest : public ::testing::Test {
 protected:
  pos::test::TempDir dir_;
  FakeDeviceTree tree_{dir_.path()};
};

// ---- USB enumeration ----

TEST_F(PortsTest, ListsUsblpInterfacesWithIdentityInBusOrder) {
  FakeDeviceTree::UsbPrinter receipt;  // 1-1, lp0, 0fe6:811e, printer class
  tree_.AddUsbPrinter(receipt);

  FakeDeviceTree::UsbPrinter label;
  label.busPort = "1-10";
  label.lp = 2;
  label.vid = "6868";
  label.pid = "0500";
  tree_.AddUsbPrinter(label);

  FakeDeviceTree::UsbPrinter vendorClass;  // bound to usblp, but not of the printer class
  vendorClass.busPort = "1-2";
  vendorClass.lp = 1;
  vendorClass.vid = "04b8";
  vendorClass.pid = "0202";
  vendorClass.interfaceClass = "ff";
  vendorClass.interfaceString = "Receipt Printer M129C";
  tree_.AddUsbPrinter(vendorClass);

  FakeDeviceTree::UsbPrinter noNode;  // bound, node not created yet
  noNode.busPort = "1-3";
  noNode.lp = -1;
  tree_.AddUsbPrinter(noNode);

  FakeDeviceTree::UsbPrinter otherDriver;  // printer class, claimed by another driver
  otherDriver.busPort = "1-4";
  otherDriver.lp = 3;
  otherDriver.driver = "usbfs";
  tree_.AddUsbPrinter(otherDriver);

  std::vector<UsbPrinterInterface> found;
  ASSERT_TRUE(ListUsbPrinterInterfaces(&found));
  ASSERT_EQ(found.size(), 4u);
  // Natural order of bus ids: 1-1, 1-2, 1-3, 1-10.
  EXPECT_EQ(found[0].description, "USB Printing Support");
  EXPECT_EQ(found[0].identity, "usb:vid_0fe6&pid_811e&port_1-1");  // no serial number: the port
  EXPECT_EQ(found[1].description, "Receipt Printer M129C");
  EXPECT_EQ(found[1].identity, "usb:vid_04b8&pid_0202&port_1-2");
  EXPECT_EQ(found[2].description, "USB Printing Support");
  EXPECT_EQ(found[2].identity, "");
  EXPECT_EQ(found[3].description, "USB Printing Support");
  EXPECT_EQ(found[3].identity, "usb:vid_6868&pid_0500&port_1-10");
}

TEST_F(PortsTest, InterfaceOfAnotherClassWithoutNameIsUnknown) {
  FakeDeviceTree::UsbPrinter odd;
  odd.interfaceClass = "08";
  tree_.AddUsbPrinter(odd);
  std::vector<UsbPrinterInterface> found;
  ASSERT_TRUE(ListUsbPrinterInterfaces(&found));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].description, "Unknown");
}

TEST_F(PortsTest, MachineWithoutUsbBusHasNoPrinters) {
  std::filesystem::remove_all(tree_.sysRoot() + "/bus/usb");
  std::vector<UsbPrinterInterface> found{{"stale", "stale"}};
  EXPECT_TRUE(ListUsbPrinterInterfaces(&found));
  EXPECT_TRUE(found.empty());
}

TEST_F(PortsTest, UnreadableUsbBusIsAFailure) {
  std::filesystem::remove_all(tree_.sysRoot() + "/bus/usb/devices");
  pos::test::WriteFile(tree_.sysRoot() + "/bus/usb/devices", "not a directory");
  std::vector<UsbPrinterInterface> found;
  EXPECT_FALSE(ListUsbPrinterInterfaces(&found));
}

// ---- opening ----

TEST_F(PortsTest, OpensPortsByName) {
  tree_.MakeNode("lp0", NodeKind::kFifo);
  tree_.MakeNode("ttyS0", NodeKind::kFifo);
  FakeDeviceTree::UsbPrinter printer;
  printer.lp = 4;
  tree_.AddUsbPrinter(printer);

  for (const char* name : {"lpt1", "LPT1", "/dev/ttyS0", "ttyS0", "/dev/usb/lp4#vid_0fe6&pid_811e",
                           "/dev/usb/lp4"}) {
    SCOPED_TRACE(name);
    PortError error = PortError::kOther;
    PortHandle handle = OpenPort(name, &error);
    EXPECT_NE(handle, kInvalidPort);
    EXPECT_EQ(error, PortError::kNone);
    EXPECT_TRUE(ClosePort(handle));
  }
}

TEST_F(PortsTest, NamesThatReachNoDeviceAreNotFound) {
  tree_.MakeNode("lp0", NodeKind::kRegularFile);   // left behind where a node belongs
  tree_.MakeNode("ttyS1", NodeKind::kDirectory);
  tree_.MakeNode("ttyS2", NodeKind::kFifo);
  FakeDeviceTree::UsbPrinter printer;  // lp0, 0fe6:811e
  tree_.AddUsbPrinter(printer);
  pos::test::WriteFile(dir_.path() + "/outside", "");

  const char* const cases[] = {
      "",                                // nothing chosen
      "lpt1",                            // regular file
      "/dev/ttyS1",                      // directory
      "lpt2",                            // no second parallel port
      "COM1",                            // a Windows name
      "/dev/usb/lp0#vid_0fe6&pid_811f",  // ids that no present printer carries
      "usb:vid_0fe6&pid_811e&port_1-7",  // a printer that was unplugged
      "usb:vid_0fe6&pid_811e&serial_X",  // a serial number no present printer has
      "/dev/../outside",                 // leaves the device tree
      "../outside",
      "tty/../ttyS2",
  };
  for (const char* name : cases) {
    SCOPED_TRACE(name);
    PortError error = PortError::kNone;
    EXPECT_EQ(OpenPort(name, &error), kInvalidPort);
    EXPECT_EQ(error, PortError::kNotFound);
  }
}

TEST_F(PortsTest, SecondOpenOfAPortIsInUseUntilTheFirstCloses) {
  tree_.MakeNode("lp0", NodeKind::kFifo);
  PortError error = PortError::kNone;
  PortHandle first = OpenPort("lpt1", &error);
  ASSERT_NE(first, kInvalidPort);

  EXPECT_EQ(OpenPort("lpt1", &error), kInvalidPort);
  EXPECT_EQ(error, PortError::kInUse);

  ASSERT_TRUE(ClosePort(first));
  PortHandle third = OpenPort("lpt1", &error);
  EXPECT_NE(third, kInvalidPort);
  ClosePort(third);
}

// ---- writing ----

TEST_F(PortsTest, WriteDeliversEveryByte) {
  std::string node = tree_.MakeNode("usb/lp0", NodeKind::kFifo);
  FifoReader reader(node);
  PortHandle handle = OpenPort("/dev/usb/lp0", nullptr);
  ASSERT_NE(handle, kInvalidPort);
  // ESC @, a GBK character (0xB2 0xE2), LF, NUL, 0xFF.
  const std::string bytes("\x1b\x40\xb2\xe2\x0a\x00\xff", 7);
  std::string error;
  EXPECT_TRUE(WritePort(handle, bytes.data(), bytes.size(), 1s, &error)) << error;
  EXPECT_EQ(reader.Drain(), bytes);
  ClosePort(handle);
}

TEST_F(PortsTest, WriteWithoutProgressFailsAfterTheStallLimit) {
  tree_.MakeNode("lp0", NodeKind::kFifo);  // nobody drains it: full after 64 KiB
  PortHandle handle = OpenPort("lpt1", nullptr);
  ASSERT_NE(handle, kInvalidPort);
  std::string big(1 << 20, 'x');
  std::string error;
  bool timedOut = false;
  EXPECT_FALSE(WritePort(handle, big.data(), big.size(), 200ms, &error, &timedOut));
  EXPECT_TRUE(timedOut);
  EXPECT_FALSE(error.empty());
  ClosePort(handle);
}

TEST_F(PortsTest, WriteOnAClosedHandleFails) {
  std::string error;
  bool timedOut = true;
  EXPECT_FALSE(WritePort(kInvalidPort, "x", 1, 1s, &error, &timedOut));
  EXPECT_FALSE(timedOut);
}

// ---- serial ports ----

TEST_F(PortsTest, ListsSerialPortsWithADeviceInNaturalOrder) {
  tree_.AddTty("ttyS0");
  tree_.AddTty("ttyS1", true, "0");  // an empty 8250 slot
  tree_.AddTty("ttyS10");
  tree_.AddTty("ttyS2", true, "");   // no type attribute: kept
  tree_.AddTty("ttyS3", false);      // no device behind it
  tree_.AddTty("ttyUSB0");
  tree_.AddTty("ttyACM0");
  tree_.AddTty("tty1");              // a virtual console
  tree_.AddTty("ttySX");
  std::vector<std::string> names;
  ASSERT_TRUE(ListSerialPorts(&names));
  EXPECT_EQ(names, (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyS2", "/dev/ttyS10",
                                             "/dev/ttyUSB0"}));
}

TEST_F(PortsTest, SerialListFailsOnlyWithoutTheTtyClass) {
  std::vector<std::string> names{"stale"};
  EXPECT_TRUE(ListSerialPorts(&names));
  EXPECT_TRUE(names.empty());
  tree_.RemoveTtyClass();
  EXPECT_FALSE(ListSerialPorts(&names));
}

TEST_F(PortsTest, BaudRateChangesSpeedAndBinaryModeOnly) {
  PseudoTerminal pty;
  termios before = pty.Settings();
  // A line the operator set up with 2 stop bits and hardware flow control;
  // output processing and echo on, as ttys start. (A pty keeps 8 data bits
  // without parity whatever it is told, so those two cannot be varied here.)
  before.c_cflag |= CSTOPB | CRTSCTS;
  before.c_oflag |= OPOST | ONLCR;
  before.c_lflag |= ECHO | ICANON;
  cfsetispeed(&before, B9600);
  cfsetospeed(&before, B9600);
  pty.SetSettings(before);
  const termios had = pty.Settings();
  ASSERT_EQ(had.c_cflag & (CSTOPB | CRTSCTS), static_cast<tcflag_t>(CSTOPB | CRTSCTS));
  const tcflag_t kLineFormat = CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS;

  tree_.LinkNode("ttyS0", pty.slavePath());
  PortHandle handle = OpenPort("/dev/ttyS0", nullptr);
  ASSERT_NE(handle, kInvalidPort);
  ASSERT_TRUE(SetSerialBaudRate(handle, 19200));

  termios after = pty.Settings();
  EXPECT_EQ(cfgetospeed(&after), static_cast<speed_t>(B19200));
  EXPECT_EQ(cfgetispeed(&after), static_cast<speed_t>(B19200));
  EXPECT_EQ(after.c_cflag & kLineFormat, had.c_cflag & kLineFormat);
  EXPECT_EQ(after.c_iflag & (IXON | IXOFF), had.c_iflag & (IXON | IXOFF));
  EXPECT_EQ(after.c_oflag & OPOST, 0u);
  EXPECT_EQ(after.c_lflag & (ECHO | ICANON), 0u);

  // Binary: LF stays LF (no CR added), CR and NUL pass unchanged.
  const std::string bytes("A\x0a" "B\x0d\x00\x1b\x40", 7);
  ASSERT_TRUE(WritePort(handle, bytes.data(), bytes.size(), 1s, nullptr));
  std::string got;
  EXPECT_TRUE(pos::test::WaitFor([&] {
    got += pty.Drain();
    return got.size() >= bytes.size();
  }));
  EXPECT_EQ(got, bytes);
  ClosePort(handle);
}

TEST_F(PortsTest, BaudRateIsRefusedByANonTtyAndForUnknownSpeeds) {
  tree_.MakeNode("ttyS0", NodeKind::kFifo);
  PortHandle fifo = OpenPort("ttyS0", nullptr);
  ASSERT_NE(fifo, kInvalidPort);
  EXPECT_FALSE(SetSerialBaudRate(fifo, 19200));
  ClosePort(fifo);

  PseudoTerminal pty;
  tree_.LinkNode("ttyS1", pty.slavePath());
  PortHandle tty = OpenPort("ttyS1", nullptr);
  ASSERT_NE(tty, kInvalidPort);
  EXPECT_FALSE(SetSerialBaudRate(tty, 12345));
  ClosePort(tty);
}

TEST_F(PortsTest, TimeoutsSetReadIntervalAndPurgeWorks) {
  PseudoTerminal pty;
  tree_.LinkNode("ttyS0", pty.slavePath());
  PortHandle handle = OpenPort("ttyS0", nullptr);
  ASSERT_NE(handle, kInvalidPort);
  ASSERT_TRUE(SetSerialBaudRate(handle, 19200));
  SerialTimeouts timeouts;
  timeouts.readInterval = 100;  // one tenth of a second
  ASSERT_TRUE(SetSerialTimeouts(handle, timeouts));
  termios after = pty.Settings();
  EXPECT_EQ(after.c_cc[VMIN], 0);
  EXPECT_EQ(after.c_cc[VTIME], 1);
  EXPECT_TRUE(PurgeSerialPort(handle));
  ClosePort(handle);
}

TEST_F(PortsTest, SerialWriteLimitEndsAWriteTheLineCannotTake) {
  PseudoTerminal pty;  // the master never reads: the line fills up
  tree_.LinkNode("ttyS0", pty.slavePath());
  PortHandle handle = OpenPort("ttyS0", nullptr);
  ASSERT_NE(handle, kInvalidPort);
  ASSERT_TRUE(SetSerialBaudRate(handle, 19200));
  SerialTimeouts timeouts;
  timeouts.writeTotalConstant = 200;  // 200 ms for the whole write, whatever its size
  ASSERT_TRUE(SetSerialTimeouts(handle, timeouts));
  std::string big(1 << 20, 'x');
  bool timedOut = false;
  // The stall limit is far away; the serial limit is what ends the write.
  EXPECT_FALSE(WritePort(handle, big.data(), big.size(), 60s, nullptr, &timedOut));
  EXPECT_TRUE(timedOut);
  ClosePort(handle);
}

TEST_F(PortsTest, ClosingGivesTheTtyBackForTheNextJob) {
  PseudoTerminal pty;
  tree_.LinkNode("ttyS0", pty.slavePath());
  for (int job = 0; job < 2; ++job) {
    SCOPED_TRACE(job);
    PortError error = PortError::kOther;
    PortHandle handle = OpenPort("ttyS0", &error);
    ASSERT_NE(handle, kInvalidPort);
    EXPECT_EQ(error, PortError::kNone);
    EXPECT_TRUE(ClosePort(handle));
  }
}

}  // namespace
}  // namespace pos::platform
