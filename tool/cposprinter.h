// CPosPrinter, the printer driver: the ports of one print job, printer
// discovery, the choice of ports per printer role and the byte transport.
//
// One print job owns one CPosPrinter on its own thread:
//
//   CPosPrinter printer;
//   if (!printer.OpenShouyinPorts()) return;   // or OpenBiaoqianPorts(),
//                                              // OpenChufangPrinter(ip, &error)
//   printer.WriteBuf(bytes, length);           // as often as the document needs
//   printer.ClosePorts();
//
// Local ports (USB, parallel, serial) go through platform/ports.h; network
// printers are raw TCP on port 9100 through Boost.Asio. Connecting gives up
// after the connect limit (5 s by default) and a write that makes no
// progress for the write limit (15 s by default) fails; both are settable so
// tests need not wait that long.
//
// What is printed (receipts, kitchen tickets, labels) is built by the
// document members declared at the end of the class and defined in their own
// files; they reach the printer only through the port choice functions,
// WriteBuf and ClosePorts.
//
// Threads: a CPosPrinter is used by the one thread that created it (a print
// worker, or the UI thread for the settings page's discovery); nothing here
// takes a lock. GetSerialPorts may be called from any thread.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "platform/ports.h"
#include "tool/printerstatus.h"

class CWaimaiOrder;

namespace pos {

// Kinds of a local port entry.
inline constexpr int kPortKindUsb = 1;
inline constexpr int kPortKindBingkou = 2;   // parallel
inline constexpr int kPortKindChuankou = 3;  // serial

// Output modes: where WriteBuf sends bytes.
inline constexpr int kOutputModeLocal = 1;    // every entry of the port list
inline constexpr int kOutputModeNetwork = 2;  // the socket

// Printer kinds of a USB device.
inline constexpr int kUsbPrinterReceipt = 1;
inline constexpr int kUsbPrinterLabel = 2;
inline constexpr int kUsbPrinterReserved = 3;

// Discovery modes of GetDevicePath / InitUsb.
inline constexpr int kUsbModeReceiptOnly = 1;  // leave label printers out
inline constexpr int kUsbModeAll = 2;          // any other value keeps them too

// The TCP port of network printers (raw printing).
inline constexpr unsigned short kNetworkPrinterPort = 9100;

// One open local port.
struct PortEntry {
  platform::PortHandle handle;
  int kind;          // kPortKindUsb, kPortKindBingkou or kPortKindChuankou
  std::string name;  // what was opened (identity, "lpt1", "/dev/ttyS0")
};

// How a printer is asked for its state.
enum class StatusProtocol {
  kEscPos,  // DLE EOT on the network and serial lines, LPGETSTATUS on USB and parallel
  kTspl,    // ESC ! ? on the network, LPGETSTATUS on USB
};

// The kind of a USB printer from the texts after "vid_" and "pid_" of its
// identity, compared exactly: "6868"/"0500" is a label printer, the reserved
// "XXX"/"XXX" kind 3, anything else a receipt printer.
int UsbPrinterKind(const std::string& vid, const std::string& pid);

// The machine's serial port names ("/dev/ttyS0", ...). When the list of
// serial devices cannot be read at all, shows the warning box and returns an
// empty list; a machine without serial ports simply gives an empty list.
std::vector<std::string> GetSerialPorts();

class CPosPrinter {
 public:
  static constexpr std::chrono::milliseconds kDefaultConnectTimeout{5000};
  static constexpr std::chrono::milliseconds kDefaultWriteStallTimeout{15000};
  static constexpr std::chrono::milliseconds kDefaultStatusTimeout{500};

  CPosPrinter();
  // Closes every port still open and the socket.
  ~CPosPrinter();
  CPosPrinter(const CPosPrinter&) = delete;
  CPosPrinter& operator=(const CPosPrinter&) = delete;

  // ---- time limits ----
  void SetConnectTimeout(std::chrono::milliseconds limit) { connectTimeout_ = limit; }
  std::chrono::milliseconds ConnectTimeout() const { return connectTimeout_; }
  void SetWriteStallTimeout(std::chrono::milliseconds limit) { writeStallTimeout_ = limit; }
  std::chrono::milliseconds WriteStallTimeout() const { return writeStallTimeout_; }
  void SetStatusTimeout(std::chrono::milliseconds limit) { statusTimeout_ = limit; }

  // ---- status ----
  // Asks the printers open now for their state (tool/printerstatus.h). A
  // printer that gives no answer within the status limit is remembered as
  // silent and not asked again by later jobs (`askSilent` asks it anyway and
  // forgets the verdict when it answers). Several local ports: the state
  // blocks only when every port that answered is blocked. Nothing is
  // counted as written. *asked (when given) tells whether a question went
  // out at all.
  PrinterState QueryStatus(StatusProtocol protocol, bool askSilent = false, bool* asked = nullptr);

  // ---- port choice per printer role (each print job calls one) ----
  // All set the output mode to local first. False means: end the job
  // without printing.
  //
  // Cashier receipt and refund receipt, by setting_printer_leixing:
  //   "auto" InitUsb(receipt only), true even when nothing opened;
  //   "usb" InitOneUsb(setting_printer_usb); "bingkou" InitBingkou();
  //   "chuankou" InitCom(), true; "wangkou" network to
  //   setting_printer_wangkou_ip (a failure is logged and shown in a box);
  //   any other value opens nothing, true.
  bool OpenShouyinPorts();
  // Label printer, by setting_biaoqian_printer_leixing: "usb"
  // InitOneUsb(setting_biaoqian_printer_usb); "wangkou" network to
  // setting_biaoqian_printer_wangkou_ip (logged and shown on failure); any
  // other value opens nothing, true.
  bool OpenBiaoqianPorts();
  // One kitchen printer: network output to ip:9100. Logs and shows nothing;
  // on failure *errorText (when given) says why, for the kitchen job's own
  // messages.
  bool OpenChufangPrinter(const std::string& ip, std::string* errorText);
  // End of a job: closes and removes every port entry, and the socket when
  // the output mode is network.
  void ClosePorts();

  // ---- bytes ----
  // Sends `length` bytes to the current output; failures are logged and the
  // job goes on. Always returns 1.
  int WriteBuf(const unsigned char* bytes, int length);

  // What the writes since construction (or the last ResetWriteStatus)
  // achieved: the bytes taken by at least one printer, and the first
  // failure (empty when none). A print job is done only when no write
  // failed.
  std::size_t BytesWritten() const { return bytesWritten_; }
  const std::string& WriteError() const { return writeError_; }
  void ResetWriteStatus() {
    bytesWritten_ = 0;
    writeError_.clear();
  }

  // ---- discovery and local ports ----
  // Appends the present USB printers to the device paths and returns how
  // many; mode kUsbModeReceiptOnly leaves label printers out.
  int GetDevicePath(int mode);
  // Discovery, then opens every printer found except the configured label
  // printer while label printing is on.
  void InitUsb(int mode);
  // Opens one USB printer by identity; "" is false without an attempt.
  bool InitOneUsb(const std::string& path);
  // Opens the parallel port "lpt1".
  bool InitBingkou();
  // Opens and configures every serial port (19200 baud, 100 ms time-outs).
  void InitCom();
  // A copy of the USB device paths found so far.
  std::vector<std::string> GetUsbDevicePaths() const { return usbDevicePaths_; }

  // ---- network ----
  // Connects the socket to ip:port (IPv4 or IPv6 by the form of the text).
  // An address that does not parse fails before any attempt. On failure the
  // socket is closed and *errorText (when given) holds the error text.
  bool ConnectWangkou(const std::string& ip, std::string* errorText,
                      unsigned short port = kNetworkPrinterPort);
  // Closes the socket if it is open; false (and a log line) on failure.
  bool CloseWangkou();
  bool IsWangkouOpen() const { return socket_.is_open(); }

  // ---- state ----
  int OutputMode() const { return outputMode_; }
  void SetOutputMode(int mode) { outputMode_ = mode; }
  const std::vector<PortEntry>& Ports() const { return ports_; }

  // ---- documents ----
  // The printed documents are members declared here and defined in their
  // own source files, built on the port choice functions, WriteBuf and
  // ClosePorts above.
  // Each takes the job's own copy of the order (a receipt masks the phone
  // in it); defined in tool/cposprinter_documents.cpp.
  void PrintWaimaiOrderShouyin(CWaimaiOrder& order);   // cashier receipt, all copies
  void PrintWaimaiOrderChufang(CWaimaiOrder& order);   // kitchen tickets, every kitchen printer
  void PrintWaimaiOrderBiaoqian(CWaimaiOrder& order);  // one label per unit ordered
  void PrintWaimaiOrderTuikuan(CWaimaiOrder& order);   // refund receipt, all copies

 private:
  // Network output to `ip` for the cashier and label roles: logs the failure
  // and shows the "打印机连接失败" box.
  bool OpenWangkouWithNotice(const std::string& ip);
  // Waits (at most `limit`) for the pending socket operation; cancels it on
  // time-out. True when it completed in time.
  bool RunFor(std::chrono::milliseconds limit, const bool& completed);
  int WriteNetwork(const unsigned char* bytes, std::size_t length);
  int WriteLocal(const unsigned char* bytes, std::size_t length);
  // One status question on the socket: late answers dropped, `query`
  // written, up to `want` bytes read within the status limit. The socket
  // stays open when no answer comes.
  bool ExchangeNetwork(const std::string& query, std::size_t want, std::string* reply);
  PrinterState QueryPort(const PortEntry& entry, bool askSilent, bool* asked);

  std::vector<PortEntry> ports_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  int outputMode_ = kOutputModeLocal;
  std::vector<std::string> usbDevicePaths_;

  std::chrono::milliseconds connectTimeout_ = kDefaultConnectTimeout;
  std::chrono::milliseconds writeStallTimeout_ = kDefaultWriteStallTimeout;
  std::chrono::milliseconds statusTimeout_ = kDefaultStatusTimeout;
  std::string wangkouIp_;  // the printer the socket was last connected to
  // Local ports whose write ran out of time: later writes fail at once
  // instead of waiting the full limit again.
  std::set<platform::PortHandle> stalledPorts_;

  std::size_t bytesWritten_ = 0;
  std::string writeError_;
};

}  // namespace pos
