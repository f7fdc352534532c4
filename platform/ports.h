// The printer port seam: the operating-system work behind the printer
// driver's local ports (USB, parallel, serial). What to open, what to log and
// how to react stays with the driver (tool/cposprinter.h); these functions
// open, configure, write, close and enumerate.
//
// Linux mapping
//   USB printers   interfaces on the USB bus bound to the usblp driver
//                  (sysfs bus/usb/devices/<bus-port:cfg.intf>). Each has an
//                  identity that stays with the printer whatever node
//                  (/dev/usb/lpN) the kernel gives it this time: its device
//                  ids and serial number, "usb:vid_0fe6&pid_811e&serial_A1B2",
//                  or, for a printer without a serial number (or one whose
//                  serial number another present printer of the same ids
//                  shares), the USB port it is plugged into,
//                  "usb:vid_0fe6&pid_811e&port_1-1.2" (ids in lower-case hex).
//                  Identities of earlier versions, "/dev/usb/lp0#vid_0fe6&
//                  pid_811e", still open their printer: the one present
//                  printer with those ids wherever it is now, or, when
//                  several have them, the one on that node.
//   "lpt1"         /dev/lp0 ("lptN" is /dev/lp<N-1>)
//   serial ports   /sys/class/tty/<name>/device for ttyS*, ttyUSB*, ttyACM*,
//                  named "/dev/<name>"
//   open           open(O_RDWR | O_NOCTTY | O_NONBLOCK) of a character device
//                  (or a FIFO) plus an exclusive flock, and TIOCEXCL on a tty:
//                  a second open, from this or another job, reports "in use"
//   write          a loop of write + poll until every byte is taken, with a
//                  limit on how long it may go without progress
//
// Both roots move for tests: POS_SYSFS_ROOT replaces "/sys" and POS_DEV_ROOT
// replaces "/dev" (names and identities keep saying "/dev/...").
//
// Threads: every function may be called from any thread. A handle belongs to
// the one thread (print job) that opened it.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace pos::platform {

// An open port: a file descriptor.
using PortHandle = int;
inline constexpr PortHandle kInvalidPort = -1;

// Why an open failed, in the cases callers tell apart.
enum class PortError {
  kNone,
  kNotFound,  // no such port: ENOENT, ENODEV, ENXIO; also a node that is not a device
  kInUse,     // held by someone else or not ours to open: EBUSY, EACCES, EWOULDBLOCK from the lock
  kOther,     // anything else
};

// Opens a port by name for exclusive writing:
//   a USB identity (see above): the node the printer has now; a printer
//     that is unplugged, or an identity that fits several printers, is
//     "not found" rather than another printer;
//   "lptN" (any case): the parallel port /dev/lp<N-1>;
//   "/dev/<path>" or a bare node name ("ttyS0"): that node.
// Any other name (relative paths, "..") is not found.
// Returns kInvalidPort on failure and sets *error (when given).
PortHandle OpenPort(const std::string& name, PortError* error);

// Writes all `length` bytes. Fails when the port reports an error, when
// `stallLimit` passes without a single byte taken, or when the serial write
// limit set by SetSerialTimeouts for this handle passes. *errorText (when
// given) receives the reason; *timedOut (when given) tells a limit that ran
// out from an error the port reported.
bool WritePort(PortHandle handle, const void* data, std::size_t length,
               std::chrono::milliseconds stallLimit, std::string* errorText,
               bool* timedOut = nullptr);

// Reads what the port has to say (a printer's status answer) into *out
// (appended), waiting at most `limit` for `want` bytes in all. True when
// `want` bytes came; false with whatever arrived when the limit passed or
// the port reported an error.
bool ReadPort(PortHandle handle, std::size_t want, std::chrono::milliseconds limit, std::string* out);

// Drops bytes the port has received and nobody read yet (a late answer).
void DiscardInput(PortHandle handle);

// The IEEE 1284 status byte of a usblp or parallel printer (LPGETSTATUS);
// false when the port does not support the request.
bool QueryLineStatus(PortHandle handle, int* status);

// Releases the lock and the descriptor.
bool ClosePort(PortHandle handle);

// ---- serial ports ----

// Sets the line speed (e.g. 19200) and binary transfer: no output
// processing, no echo, no line editing, so every byte reaches the printer as
// written. Byte size, parity, stop bits and flow control stay as they were.
// False when the port refuses (not a tty, unsupported speed).
bool SetSerialBaudRate(PortHandle handle, unsigned baudRate);

// Time-outs in milliseconds, with their Windows meaning.
struct SerialTimeouts {
  unsigned readInterval = 0;          // longest gap between two received bytes
  unsigned readTotalMultiplier = 0;   // per byte asked for
  unsigned readTotalConstant = 0;
  unsigned writeTotalMultiplier = 0;  // per byte written
  unsigned writeTotalConstant = 0;    // a write of n bytes may take constant + n * multiplier
};

// Reads return after the read interval (VMIN 0, VTIME in tenths of a second);
// the write limit is kept for this handle and applied by WritePort.
bool SetSerialTimeouts(PortHandle handle, const SerialTimeouts& timeouts);

// Discards anything queued in either direction.
bool PurgeSerialPort(PortHandle handle);

// The serial ports of the machine as "/dev/<name>", in natural name order
// (ttyACM0, ttyS0, ttyS1, ttyS10, ttyUSB0). ttyS entries whose UART type is
// "0" (no hardware behind the slot) are left out. False when the tty class
// directory cannot be read at all; an empty list with true means the machine
// has no serial port.
bool ListSerialPorts(std::vector<std::string>* names);

// ---- USB printers ----

// One interface bound to the usblp driver.
struct UsbPrinterInterface {
  // "USB Printing Support" for an interface of the printer class (07);
  // otherwise the interface's own string exactly as the device reports it,
  // or "Unknown" when it has none.
  std::string description;
  // "usb:vid_xxxx&pid_xxxx&serial_…" or "…&port_<bus-port>"; empty while
  // the interface has no node or its device ids cannot be read.
  std::string identity;
  std::string node;    // "/dev/usb/lpN"; empty without a node
  std::string vid;     // lower-case hex
  std::string pid;
  std::string serial;  // as the device reports it, blanks and symbols as '_'; may be empty
  std::string port;    // the USB device's bus id, e.g. "1-1.2"
};

// The usblp interfaces present, in natural bus-id order. A machine without a
// USB bus has none (true, empty). False when the bus cannot be read.
bool ListUsbPrinterInterfaces(std::vector<UsbPrinterInterface>* interfaces);

// The node ("/dev/usb/lpN") a USB printer identity, new or old, stands for
// among the printers present now; "" when none or more than one fits.
std::string ResolveUsbPrinter(const std::string& identity);
// True when two identities stand for the same present printer.
bool SameUsbPrinter(const std::string& a, const std::string& b);

// ---- roots ----
std::string SysfsRoot();  // POS_SYSFS_ROOT or "/sys"
std::string DevRoot();    // POS_DEV_ROOT or "/dev"

}  // namespace pos::platform
