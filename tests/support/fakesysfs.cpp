// Fake sysfs and /dev trees, FIFO readers and pseudo-terminals for tests.
#include "support/fakesysfs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace pos::test {
namespace {

const char* const kUsbHost = "devices/pci0000:00/0000:00:14.0/usb1";
const char* const kSerialHost = "devices/platform/serial8250";

// Creates missing parent directories and truncates any existing file. Write errors are not
// reported.
void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A relative symlink at `link` to `target`, as sysfs makes them.
void RelativeLink(const fs::path& target, const fs::path& link) {
  // The link text is relative to the link's own directory. For the driver link of interface
  // 1-1:1.0, that is six levels below sys, giving "../../../../../../bus/usb/drivers/usblp". An
  // existing link makes create_symlink fail and the test fail.
  fs::create_directories(link.parent_path());
  std::error_code ec;
  fs::create_symlink(fs::relative(target, link.parent_path()), link, ec);
  if (ec) ADD_FAILURE() << "symlink " << link << ": " << ec.message();
}

}  // namespace

// Only the three subtrees the header names are made up front; everything else is created as
// devices are added.
FakeDeviceTree::FakeDeviceTree(const std::string& base) : sys_(base + "/sys"), dev_(base + "/dev") {
  fs::create_directories(sys_ + "/bus/usb/devices");
  fs::create_directories(sys_ + "/bus/usb/drivers/usblp");
  fs::create_directories(sys_ + "/class/tty");
  fs::create_directories(dev_);
  // The final 1 overwrites any value already set. The destructor unsets both variables whatever
  // they held before.
  setenv("POS_SYSFS_ROOT", sys_.c_str(), 1);
  setenv("POS_DEV_ROOT", dev_.c_str(), 1);
}

FakeDeviceTree::~FakeDeviceTree() {
  unsetenv("POS_SYSFS_ROOT");
  unsetenv("POS_DEV_ROOT");
}

std::string FakeDeviceTree::AddUsbPrinter(const UsbPrinter& printer) {
  const fs::path device = fs::path(sys_) / kUsbHost / printer.busPort;
  const std::string ifaceName = printer.busPort + ":1.0";
  const fs::path iface = device / ifaceName;
  // Every attribute ends in a newline, as sysfs files do.
  WriteText(device / "idVendor", printer.vid + "\n");
  WriteText(device / "idProduct", printer.pid + "\n");
  // Optional attributes are left out entirely rather than written empty.
  if (!printer.serial.empty()) WriteText(device / "serial", printer.serial + "\n");
  WriteText(iface / "bInterfaceClass", printer.interfaceClass + "\n");
  if (!printer.interfaceString.empty()) WriteText(iface / "interface", printer.interfaceString + "\n");

  const fs::path driverDir = fs::path(sys_) / "bus/usb/drivers" / printer.driver;
  fs::create_directories(driverDir);
  // The links run both ways: from the interface to its driver, and from the driver's directory
  // back to the interface.
  RelativeLink(driverDir, iface / "driver");
  RelativeLink(iface, driverDir / ifaceName);
  RelativeLink(device, fs::path(sys_) / "bus/usb/devices" / printer.busPort);
  RelativeLink(iface, fs::path(sys_) / "bus/usb/devices" / ifaceName);

  // A negative lp adds neither a usbmisc entry nor a /dev node.
  if (printer.lp < 0) return std::string();
  const std::string lp = "lp" + std::to_string(printer.lp);
  WriteText(iface / "usbmisc" / lp / "dev", "180:" + std::to_string(printer.lp) + "\n");
  // With kNone the usbmisc entry exists but no node is made, and "" is returned.
  if (printer.node == NodeKind::kNone) return std::string();
  return MakeNode("usb/" + lp, printer.node);
}

void FakeDeviceTree::AddTty(const std::string& name, bool device, const std::string& type) {
  const fs::path tty = fs::path(sys_) / kSerialHost / "tty" / name;
  fs::create_directories(tty);
  WriteText(tty / "dev", "4:64\n");
  if (!type.empty()) WriteText(tty / "type", type + "\n");
  // The device link points at the platform directory shared by every tty added.
  if (device) RelativeLink(fs::path(sys_) / kSerialHost, tty / "device");
  RelativeLink(tty, fs::path(sys_) / "class/tty" / name);
}

// kFifo makes a mode 0600 FIFO and fails if the path already exists. kRegularFile makes an empty
// file. kNone creates only the parent directories, yet still returns the path.
std::string FakeDeviceTree::MakeNode(const std::string& relPath, NodeKind kind) {
  const fs::path path = fs::path(dev_) / relPath;
  fs::create_directories(path.parent_path());
  switch (kind) {
    case NodeKind::kFifo:
      if (mkfifo(path.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo " << path << ": " << std::strerror(errno);
      break;
    case NodeKind::kRegularFile:
      WriteText(path, "");
      break;
    case NodeKind::kDirectory:
      fs::create_directories(path);
      break;
    case NodeKind::kNone:
      break;
  }
  return path.string();
}

// The target is used as given, not made relative, so an absolute path such as a pseudo-terminal's
// slave works.
std::string FakeDeviceTree::LinkNode(const std::string& relPath, const std::string& target) {
  const fs::path path = fs::path(dev_) / relPath;
  fs::create_directories(path.parent_path());
  std::error_code ec;
  fs::create_symlink(target, path, ec);
  if (ec) ADD_FAILURE() << "symlink " << path << ": " << ec.message();
  return path.string();
}

void FakeDeviceTree::RemoveTtyClass() { fs::remove_all(fs::path(sys_) / "class/tty"); }

// ---- FifoReader ----

FifoReader::FifoReader(const std::string& path) {
  // Without O_NONBLOCK, opening a FIFO read-only blocks until a writer appears. Open this way, the
  // reader exists at once, so a writer's non-blocking open does not fail with ENXIO.
  fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) ADD_FAILURE() << "FifoReader: open " << path << ": " << std::strerror(errno);
}

FifoReader::~FifoReader() {
  if (fd_ >= 0) close(fd_);
}

std::string FifoReader::Drain() {
  std::string out;
  char buf[65536];
  for (;;) {
    // If the open failed, fd_ is -1; read fails with EBADF and Drain returns "".
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return out;  // empty for now (EAGAIN) or no writer left (0)
    }
  }
}

// ---- PseudoTerminal ----

PseudoTerminal::PseudoTerminal() {
  // grantpt and unlockpt must succeed before the slave can be opened. On failure, slave_ stays
  // empty.
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    ADD_FAILURE() << "posix_openpt: " << std::strerror(errno);
    return;
  }
  char name[128];
  // ptsname_r fills the caller's buffer rather than a static one.
  if (ptsname_r(master_, name, sizeof name) != 0) {
    ADD_FAILURE() << "ptsname_r: " << std::strerror(errno);
    return;
  }
  slave_ = name;
  // Non-blocking, so Drain returns when nothing is left instead of waiting.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PseudoTerminal::~PseudoTerminal() { CloseMaster(); }

std::string PseudoTerminal::Drain() {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return out;  // EAGAIN: nothing more now; EIO: the slave is closed
    }
  }
}

bool PseudoTerminal::Write(const std::string& bytes) {
  // A single write: a partial write counts as failure. After CloseMaster, master_ is -1 and this
  // returns false without writing.
  return master_ >= 0 && write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

termios PseudoTerminal::Settings() const {
  // On Linux the master reports (and changes) the slave's settings.
  termios tio{};
  if (tcgetattr(master_, &tio) != 0) ADD_FAILURE() << "tcgetattr: " << std::strerror(errno);
  return tio;
}

void PseudoTerminal::SetSettings(const termios& settings) {
  if (tcsetattr(master_, TCSANOW, &settings) != 0) ADD_FAILURE() << "tcsetattr: " << std::strerror(errno);
}

// Resets to -1 so that the destructor, or a second call, does not close the descriptor again.
void PseudoTerminal::CloseMaster() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

}  // namespace pos::test
