// Printer ports on Linux: sysfs enumeration, exclusive open, termios, and a
// bounded write loop.
//
// Sections
//   1. roots and small file helpers
//   2. per-handle state (serial write limits, tty exclusivity)
//   3. enumeration: USB printer interfaces, serial ports
//   4. open / write / close
//   5. serial configuration
#include "platform/ports.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace pos::platform {

// ---------------------------------------------------------------------------
// 1. roots and small file helpers
// ---------------------------------------------------------------------------

namespace {

std::string RootFromEnv(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  std::string root = value && *value ? value : fallback;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

// The first line of a small sysfs attribute file, without its newline;
// "" when it cannot be read. Blanks are kept: they are part of a name
// (an interface string with a trailing blank is another name).
std::string ReadAttribute(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string();
  std::string line;
  std::getline(in, line);
  return line;
}

bool EntryExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Directory entries except "." and "..", in natural order (lp2 before lp10).
// False when the directory cannot be opened; errno is left as opendir set it.
bool ListDirectory(const std::string& path, std::vector<std::string>* names) {
  DIR* dir = opendir(path.c_str());
  if (!dir) return false;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names->push_back(name);
  }
  closedir(dir);
  std::sort(names->begin(), names->end(), [](const std::string& a, const std::string& b) {
    return strverscmp(a.c_str(), b.c_str()) < 0;
  });
  return true;
}

bool AllDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool HasPrefixAndNumber(const std::string& name, const std::string& prefix) {
  return name.compare(0, prefix.size(), prefix) == 0 && AllDigits(name.substr(prefix.size()));
}

std::string ToLower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A device string fit for an identity: letters, digits, '.', '-' and '_'
// kept, anything else (blanks, '&', '#', non-ASCII) written as '_'.
std::string IdentityText(const std::string& text) {
  std::string out;
  for (unsigned char c : text) out += std::isalnum(c) || c == '.' || c == '-' || c == '_' ? static_cast<char>(c) : '_';
  return out;
}

}  // namespace

std::string SysfsRoot() { return RootFromEnv("POS_SYSFS_ROOT", "/sys"); }
std::string DevRoot() { return RootFromEnv("POS_DEV_ROOT", "/dev"); }

// ---------------------------------------------------------------------------
// 2. per-handle state
// ---------------------------------------------------------------------------

namespace {

struct HandleState {
  bool exclusiveTty = false;       // TIOCEXCL was set and is cleared on close
  unsigned writeTotalMultiplier = 0;
  unsigned writeTotalConstant = 0;
};

std::mutex& StatesLock() {
  static std::mutex m;
  return m;
}
std::map<PortHandle, HandleState>& States() {
  static std::map<PortHandle, HandleState> states;
  return states;
}

HandleState GetState(PortHandle handle) {
  std::lock_guard<std::mutex> lock(StatesLock());
  auto it = States().find(handle);
  return it == States().end() ? HandleState() : it->second;
}

}  // namespace

// ---------------------------------------------------------------------------
// 3. enumeration
// ---------------------------------------------------------------------------

bool ListUsbPrinterInterfaces(std::vector<UsbPrinterInterface>* interfaces) {
  interfaces->clear();
  const std::string devicesDir = SysfsRoot() + "/bus/usb/devices";
  std::vector<std::string> entries;
  if (!ListDirectory(devicesDir, &entries)) {
    // No USB bus at all (no host controller, or a container): no printers.
    return errno == ENOENT;
  }
  for (const std::string& entry : entries) {
    // Interfaces are named <bus>-<port>:<config>.<interface>; the rest are devices.
    if (entry.find(':') == std::string::npos) continue;
    const std::string iface = devicesDir + "/" + entry;

    char target[4096];
    ssize_t n = readlink((iface + "/driver").c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    const char* slash = std::strrchr(target, '/');
    if (std::strcmp(slash ? slash + 1 : target, "usblp") != 0) continue;

    UsbPrinterInterface found;
    if (ReadAttribute(iface + "/bInterfaceClass") == "07") {
      found.description = "USB Printing Support";
    } else {
      found.description = ReadAttribute(iface + "/interface");
      if (found.description.empty()) found.description = "Unknown";
    }

    // The node: usbmisc/lpN (older kernels: usb/lpN) below the interface.
    std::string node;
    for (const char* classDir : {"/usbmisc", "/usb"}) {
      std::vector<std::string> nodes;
      if (!ListDirectory(iface + classDir, &nodes)) continue;
      for (const std::string& name : nodes) {
        if (HasPrefixAndNumber(name, "lp")) {
          node = "/dev/usb/" + name;
          break;
        }
      }
      if (!node.empty()) break;
    }
    // The device ids and serial number live in the USB device, the
    // interface's parent; its bus id is the port it is plugged into.
    found.node = node;
    found.vid = ToLower(ReadAttribute(iface + "/../idVendor"));
    found.pid = ToLower(ReadAttribute(iface + "/../idProduct"));
    found.serial = IdentityText(ReadAttribute(iface + "/../serial"));
    found.port = entry.substr(0, entry.find(':'));
    interfaces->push_back(std::move(found));
  }
  // A serial number names a printer only when no other present printer of
  // the same ids carries it too (cheap printers often share one).
  for (UsbPrinterInterface& found : *interfaces) {
    if (found.node.empty() || found.vid.empty() || found.pid.empty()) continue;
    bool shared = found.serial.empty();
    for (const UsbPrinterInterface& other : *interfaces) {
      if (&other != &found && other.vid == found.vid && other.pid == found.pid && other.serial == found.serial) {
        shared = true;
      }
    }
    found.identity = "usb:vid_" + found.vid + "&pid_" + found.pid +
                     (shared ? "&port_" + found.port : "&serial_" + found.serial);
  }
  return true;
}

namespace {

// The fields of an identity: "usb:vid_…&pid_…&serial_…|port_…" or the old
// "/dev/usb/lpN#vid_…&pid_…".
struct UsbIdentity {
  bool old = false;
  std::string node;  // old identities
  std::string vid, pid, serial, port;
};

bool ParseUsbIdentity(const std::string& text, UsbIdentity* id) {
  std::string fields;
  if (text.compare(0, 4, "usb:") == 0) {
    fields = text.substr(4);
  } else {
    const std::string::size_type hash = text.find('#');
    if (hash == std::string::npos || text.compare(0, 9, "/dev/usb/") != 0) return false;
    id->old = true;
    id->node = text.substr(0, hash);
    fields = text.substr(hash + 1);
  }
  std::stringstream parts(fields);
  std::string part;
  while (std::getline(parts, part, '&')) {
    if (part.compare(0, 4, "vid_") == 0) id->vid = part.substr(4);
    else if (part.compare(0, 4, "pid_") == 0) id->pid = part.substr(4);
    else if (part.compare(0, 7, "serial_") == 0) id->serial = part.substr(7);
    else if (part.compare(0, 5, "port_") == 0) id->port = part.substr(5);
  }
  if (id->vid.empty() || id->pid.empty()) return false;
  return id->old || !id->serial.empty() || !id->port.empty();
}

}  // namespace

std::string ResolveUsbPrinter(const std::string& identity) {
  UsbIdentity id;
  if (!ParseUsbIdentity(identity, &id)) return std::string();
  std::vector<UsbPrinterInterface> interfaces;
  if (!ListUsbPrinterInterfaces(&interfaces)) return std::string();
  std::vector<const UsbPrinterInterface*> fits;
  for (const UsbPrinterInterface& iface : interfaces) {
    if (iface.node.empty() || iface.vid != id.vid || iface.pid != id.pid) continue;
    if (!id.serial.empty() && iface.serial != id.serial) continue;
    if (!id.port.empty() && iface.port != id.port) continue;
    fits.push_back(&iface);
  }
  if (fits.size() == 1) return fits[0]->node;
  if (id.old) {
    // Several printers of the same make: the one on the node it was found on.
    for (const UsbPrinterInterface* iface : fits) {
      if (iface->node == id.node) return iface->node;
    }
  }
  return std::string();
}

bool SameUsbPrinter(const std::string& a, const std::string& b) {
  if (a == b) return true;
  const std::string node = ResolveUsbPrinter(a);
  return !node.empty() && node == ResolveUsbPrinter(b);
}

bool ListSerialPorts(std::vector<std::string>* names) {
  names->clear();
  const std::string classDir = SysfsRoot() + "/class/tty";
  std::vector<std::string> entries;
  if (!ListDirectory(classDir, &entries)) return false;
  for (const std::string& entry : entries) {
    bool uart = HasPrefixAndNumber(entry, "ttyS");
    if (!uart && !HasPrefixAndNumber(entry, "ttyUSB") && !HasPrefixAndNumber(entry, "ttyACM")) {
      continue;
    }
    // Only ttys backed by a device are ports (consoles and ptys have none).
    if (!EntryExists(classDir + "/" + entry + "/device")) continue;
    // The 8250 driver registers a fixed number of ttyS slots; type 0 means
    // no UART was found behind this one.
    if (uart && ReadAttribute(classDir + "/" + entry + "/type") == "0") continue;
    names->push_back("/dev/" + entry);
  }
  return true;
}

// ---------------------------------------------------------------------------
// 4. open / write / close
// ---------------------------------------------------------------------------

namespace {

PortError ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
    case EISDIR:  // a directory where a device node should be
      return PortError::kNotFound;
    case EBUSY:
    case EACCES:
    case EWOULDBLOCK:
      return PortError::kInUse;
    default:
      return PortError::kOther;
  }
}

bool HasParentComponent(const std::string& path) {
  std::stringstream parts(path);
  std::string part;
  while (std::getline(parts, part, '/')) {
    if (part == "..") return true;
  }
  return false;
}

// The file to open for a port name, or "" when the name names no port.
std::string ResolvePortPath(const std::string& name) {
  if (name.empty()) return std::string();
  // A USB identity: the node of the one printer it stands for now.
  if (name.compare(0, 4, "usb:") == 0 || name.find('#') != std::string::npos) {
    const std::string node = ResolveUsbPrinter(name);
    return node.empty() ? std::string() : DevRoot() + node.substr(4);
  }
  std::string lower = ToLower(name);
  if (HasPrefixAndNumber(lower, "lpt")) {
    long number = std::strtol(lower.c_str() + 3, nullptr, 10);
    if (number < 1 || number > 64) return std::string();
    return DevRoot() + "/lp" + std::to_string(number - 1);
  }
  if (name.compare(0, 5, "/dev/") == 0) {
    if (HasParentComponent(name)) return std::string();
    return DevRoot() + name.substr(4);
  }
  if (name.find('/') != std::string::npos || name == "." || name == "..") return std::string();
  return DevRoot() + "/" + name;
}

void SetError(PortError* out, PortError value) {
  if (out) *out = value;
}

}  // namespace

PortHandle OpenPort(const std::string& name, PortError* error) {
  SetError(error, PortError::kNone);
  const std::string path = ResolvePortPath(name);
  if (path.empty()) {
    SetError(error, PortError::kNotFound);
    return kInvalidPort;
  }
  // Non-blocking: a modem line without carrier must not hold the open, and
  // the write loop below waits with its own limits.
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    SetError(error, ErrorFromErrno(errno));
    return kInvalidPort;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
    // A regular file left where a device node belongs is not a printer.
    close(fd);
    SetError(error, PortError::kNotFound);
    return kInvalidPort;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int lockError = errno;
    close(fd);
    SetError(error, lockError == EWOULDBLOCK ? PortError::kInUse : PortError::kOther);
    return kInvalidPort;
  }
  HandleState state;
  // Keeps programs that do not take the lock out of a serial line too.
  if (isatty(fd) && ioctl(fd, TIOCEXCL) == 0) state.exclusiveTty = true;
  {
    std::lock_guard<std::mutex> lock(StatesLock());
    States()[fd] = state;
  }
  return fd;
}

bool WritePort(PortHandle handle, const void* data, std::size_t length,
               std::chrono::milliseconds stallLimit, std::string* errorText, bool* timedOut) {
  using Clock = std::chrono::steady_clock;
  if (timedOut) *timedOut = false;
  auto fail = [errorText, timedOut](int error) {
    if (errorText) *errorText = std::strerror(error);
    if (timedOut) *timedOut = error == ETIMEDOUT;
    return false;
  };
  if (handle < 0) return fail(EBADF);

  const HandleState state = GetState(handle);
  const bool totalLimited = state.writeTotalConstant != 0 || state.writeTotalMultiplier != 0;
  const Clock::time_point start = Clock::now();
  const Clock::time_point totalDeadline =
      start + std::chrono::milliseconds(state.writeTotalConstant +
                                        static_cast<unsigned long long>(state.writeTotalMultiplier) * length);

  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  std::size_t done = 0;
  Clock::time_point lastProgress = start;
  bool readyButRefused = false;  // poll said writable, yet the write took nothing
  while (done < length) {
    ssize_t n = write(handle, bytes + done, length - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      lastProgress = Clock::now();
      readyButRefused = false;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return fail(errno);

    // Nothing taken: wait for room, within both limits.
    Clock::time_point now = Clock::now();
    Clock::time_point deadline = lastProgress + stallLimit;
    if (totalLimited) deadline = std::min(deadline, totalDeadline);
    if (now >= deadline) return fail(ETIMEDOUT);
    if (readyButRefused) {
      // Some drivers (the parallel port) report "writable" from poll while
      // still refusing; pause instead of spinning.
      std::this_thread::sleep_for(std::min<Clock::duration>(deadline - now, std::chrono::milliseconds(10)));
      readyButRefused = false;
      continue;
    }
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    pollfd pfd{handle, POLLOUT, 0};
    int ready = poll(&pfd, 1, static_cast<int>(std::min<long long>(wait, 1000)));
    if (ready < 0 && errno != EINTR) return fail(errno);
    if (ready > 0) {
      if (pfd.revents & POLLNVAL) return fail(EBADF);
      readyButRefused = true;
    }
  }
  return true;
}

bool ReadPort(PortHandle handle, std::size_t want, std::chrono::milliseconds limit, std::string* out) {
  using Clock = std::chrono::steady_clock;
  if (handle < 0) return false;
  const Clock::time_point deadline = Clock::now() + limit;
  std::size_t got = 0;
  while (got < want) {
    char buf[64];
    ssize_t n = read(handle, buf, std::min(sizeof buf, want - got));
    if (n > 0) {
      out->append(buf, static_cast<std::size_t>(n));
      got += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return false;
    if (n == 0 && !isatty(handle)) {
      // End of file on a FIFO without a writer, or a device that has
      // nothing to say: wait a little rather than spin.
      std::this_thread::sleep_for(std::min<Clock::duration>(deadline - now, std::chrono::milliseconds(10)));
      continue;
    }
    pollfd pfd{handle, POLLIN, 0};
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    int ready = poll(&pfd, 1, static_cast<int>(std::min<long long>(wait, 1000)));
    if (ready < 0 && errno != EINTR) return false;
    if (ready > 0 && (pfd.revents & (POLLERR | POLLNVAL))) return false;
    if (ready > 0 && !(pfd.revents & POLLIN)) {
      std::this_thread::sleep_for(std::min<Clock::duration>(deadline - now, std::chrono::milliseconds(10)));
    }
  }
  return true;
}

void DiscardInput(PortHandle handle) {
  if (handle < 0) return;
  if (isatty(handle)) {
    tcflush(handle, TCIFLUSH);
    return;
  }
  char buf[256];
  for (int i = 0; i < 16; ++i) {
    pollfd pfd{handle, POLLIN, 0};
    if (poll(&pfd, 1, 0) <= 0 || !(pfd.revents & POLLIN)) return;
    if (read(handle, buf, sizeof buf) <= 0) return;
  }
}

bool QueryLineStatus(PortHandle handle, int* status) {
  if (handle < 0) return false;
  int value = 0;
  // Answered by usblp and the parallel port driver alike.
  if (ioctl(handle, LPGETSTATUS, &value) != 0) return false;
  *status = value;
  return true;
}

bool ClosePort(PortHandle handle) {
  if (handle < 0) return false;
  HandleState state;
  {
    std::lock_guard<std::mutex> lock(StatesLock());
    auto it = States().find(handle);
    if (it != States().end()) {
      state = it->second;
      States().erase(it);
    }
  }
  // Exclusivity can outlive this descriptor (a pty whose master stays open),
  // so it is given back explicitly.
  if (state.exclusiveTty) ioctl(handle, TIOCNXCL);
  // Linux releases the descriptor even when close reports EINTR.
  return close(handle) == 0 || errno == EINTR;
}

// ---------------------------------------------------------------------------
// 5. serial configuration
// ---------------------------------------------------------------------------

namespace {

bool SpeedConstant(unsigned baudRate, speed_t* speed) {
  static const std::map<unsigned, speed_t> kSpeeds = {
      {1200, B1200},   {2400, B2400},   {4800, B4800},     {9600, B9600},
      {19200, B19200}, {38400, B38400}, {57600, B57600},   {115200, B115200},
  };
  auto it = kSpeeds.find(baudRate);
  if (it == kSpeeds.end()) return false;
  *speed = it->second;
  return true;
}

}  // namespace

bool SetSerialBaudRate(PortHandle handle, unsigned baudRate) {
  speed_t speed;
  if (!SpeedConstant(baudRate, &speed)) return false;
  termios tio;
  if (tcgetattr(handle, &tio) != 0) return false;
  if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0) return false;
  // Binary transfer. The line discipline would otherwise turn every 0x0A of
  // a bit image into 0x0D 0x0A and echo the printer's replies back to it.
  // CSIZE, PARENB, PARODD, CSTOPB, CRTSCTS, IXON and IXOFF are left alone.
  tio.c_oflag &= ~OPOST;
  tio.c_lflag &= ~(ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN);
  tio.c_iflag &= ~(INLCR | IGNCR | ICRNL | ISTRIP | BRKINT | PARMRK);
  if (tcsetattr(handle, TCSANOW, &tio) != 0) return false;
  // tcsetattr succeeds when any part applied; check the part that matters.
  termios check;
  return tcgetattr(handle, &check) == 0 && cfgetospeed(&check) == speed;
}

bool SetSerialTimeouts(PortHandle handle, const SerialTimeouts& timeouts) {
  termios tio;
  if (tcgetattr(handle, &tio) != 0) return false;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = static_cast<cc_t>(std::min(255u, (timeouts.readInterval + 99) / 100));
  if (tcsetattr(handle, TCSANOW, &tio) != 0) return false;
  std::lock_guard<std::mutex> lock(StatesLock());
  auto it = States().find(handle);
  if (it == States().end()) return false;
  it->second.writeTotalMultiplier = timeouts.writeTotalMultiplier;
  it->second.writeTotalConstant = timeouts.writeTotalConstant;
  return true;
}

bool PurgeSerialPort(PortHandle handle) { return tcflush(handle, TCIOFLUSH) == 0; }

}  // namespace pos::platform
