// Stand-ins for local printer hardware in tests.
//
// FakeDeviceTree builds a small sysfs and /dev under a test's temporary
// directory, laid out as the kernel lays them out, and points
// POS_SYSFS_ROOT / POS_DEV_ROOT at them:
//
//   sys/bus/usb/devices/1-1        -> ../../../devices/pci0000:00/0000:00:14.0/usb1/1-1
//   sys/bus/usb/devices/1-1:1.0    -> ../../../devices/.../usb1/1-1/1-1:1.0
//   sys/bus/usb/drivers/usblp/1-1:1.0 -> the interface
//   sys/devices/.../1-1/{idVendor,idProduct,serial}
//   sys/devices/.../1-1/1-1:1.0/{bInterfaceClass,interface,driver,usbmisc/lp0/dev}
//   sys/class/tty/ttyS0            -> ../../devices/platform/serial8250/tty/ttyS0 (with device, type)
//   dev/usb/lp0, dev/lp0           FIFOs (or a regular file / directory for bad cases)
//   dev/ttyS0                      a symlink to a real pseudo-terminal
//
// A FIFO opened for writing by the code under test keeps what was written
// until a FifoReader takes it; PseudoTerminal is a real pty whose slave
// stands in for a serial port.
#pragma once

#include <termios.h>

#include <string>

namespace pos::test {

enum class NodeKind { kNone, kFifo, kRegularFile, kDirectory };

class FakeDeviceTree {
 public:
  // Creates base/sys (with an empty USB bus and tty class) and base/dev and
  // sets the two root variables; the destructor unsets them.
  explicit FakeDeviceTree(const std::string& base);
  ~FakeDeviceTree();
  FakeDeviceTree(const FakeDeviceTree&) = delete;
  FakeDeviceTree& operator=(const FakeDeviceTree&) = delete;

  const std::string& sysRoot() const { return sys_; }
  const std::string& devRoot() const { return dev_; }

  struct UsbPrinter {
    std::string busPort = "1-1";  // device bus id; its interface is busPort + ":1.0"
    std::string vid = "0fe6";     // as sysfs writes them: four lower-case hex digits
    std::string pid = "811e";
    std::string serial;           // the device's serial number; "" = it has none
    std::string interfaceClass = "07";
    std::string interfaceString;  // the interface's own name; "" = none
    std::string driver = "usblp";
    int lp = 0;                   // node usb/lp<lp>; -1 = no node
    NodeKind node = NodeKind::kFifo;
  };
  // Adds one USB device with one interface; returns the node's path in the
  // fake /dev ("" when it has none).
  std::string AddUsbPrinter(const UsbPrinter& printer);

  // A tty in the tty class. With `device`, it has a device link (a port);
  // `type` is the UART type attribute ("" = no such file).
  void AddTty(const std::string& name, bool device = true, const std::string& type = "4");

  // Creates <dev>/<relPath> of the given kind; returns its full path.
  std::string MakeNode(const std::string& relPath, NodeKind kind);
  // Makes <dev>/<relPath> a symlink to `target`; returns its full path.
  std::string LinkNode(const std::string& relPath, const std::string& target);

  // Takes away the tty class directory (a machine whose tty class cannot be read).
  void RemoveTtyClass();

 private:
  std::string sys_;
  std::string dev_;
};

// Reads a FIFO node from the test's side. Open it before the code under
// test writes; the bytes stay in the pipe until Drain takes them.
class FifoReader {
 public:
  explicit FifoReader(const std::string& path);
  ~FifoReader();
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;
  // Everything written so far.
  std::string Drain();

 private:
  int fd_ = -1;
};

// A real pseudo-terminal. The slave (slavePath) is the serial port of the
// code under test; the test reads what was written from the master and sees
// the slave's line settings through it.
class PseudoTerminal {
 public:
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  const std::string& slavePath() const { return slave_; }
  // Everything written to the slave and not yet read.
  std::string Drain();
  // Sends `bytes` to the slave's reader (a printer answering); false when
  // the master could not take them all.
  bool Write(const std::string& bytes);
  // The slave's current settings.
  termios Settings() const;
  // Changes the slave's settings (to show which ones the code leaves alone).
  void SetSettings(const termios& settings);
  // Closes the master: writes to the slave then fail.
  void CloseMaster();

 private:
  int master_ = -1;
  std::string slave_;
};

}  // namespace pos::test
