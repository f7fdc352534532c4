// CPosPrinter: ports, discovery, port choice per role and the byte transport.
//
// Sections
//   1. USB printer kind, serial port list
//   2. construction and destruction
//   3. discovery and local ports (USB, parallel, serial)
//   4. network (connect with a limit, write with a stall limit, close)
//   5. port choice per printer role, closing
//   6. WriteBuf
//   7. status questions
#include "tool/cposprinter.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/system/system_error.hpp>

#include "platform/messagebox.h"
#include "tool/logging.h"
#include "tool/settings.h"
#include "tool/settingscatalogue.h"

namespace pos {

// ---------------------------------------------------------------------------
// 1. USB printer kind, serial port list
// ---------------------------------------------------------------------------

int UsbPrinterKind(const std::string& vid, const std::string& pid) {
  if (vid == "6868" && pid == "0500") return kUsbPrinterLabel;
  // Reserved for a printer family that has no ids yet.
  if (vid == "XXX" && pid == "XXX") return kUsbPrinterReserved;
  return kUsbPrinterReceipt;
}

std::vector<std::string> GetSerialPorts() {
  std::vector<std::string> names;
  if (!platform::ListSerialPorts(&names)) {
    platform::ShowMessageBox(
        "您的计算机的注册表上没有HKEY_LOCAL_MACHINE:Hardware\\DeviceMap\\SerialComm项", "警告",
        platform::kMbOk);
    return {};
  }
  return names;
}

namespace {

// Up to four characters after `key` in a USB identity; "" without the key.
std::string IdAfter(const std::string& path, const std::string& key) {
  std::string::size_type at = path.find(key);
  if (at == std::string::npos) return std::string();
  return path.substr(at + key.size(), 4);
}

std::string ErrorText(const boost::system::error_code& ec, const char* what) {
  return boost::system::system_error(ec, what).what();
}

}  // namespace

// ---------------------------------------------------------------------------
// 2. construction and destruction
// ---------------------------------------------------------------------------

CPosPrinter::CPosPrinter() : socket_(io_) {}

CPosPrinter::~CPosPrinter() {
  for (const PortEntry& entry : ports_) platform::ClosePort(entry.handle);
  ports_.clear();
  if (socket_.is_open()) {
    boost::system::error_code ignored;
    socket_.close(ignored);
  }
}

// ---------------------------------------------------------------------------
// 3. discovery and local ports
// ---------------------------------------------------------------------------

int CPosPrinter::GetDevicePath(int mode) {
  std::vector<platform::UsbPrinterInterface> interfaces;
  if (!platform::ListUsbPrinterInterfaces(&interfaces)) {
    POS_LOG("SetupDiGetClassDevs failed \r\n");
    return 0;
  }
  int count = 0;
  for (const platform::UsbPrinterInterface& iface : interfaces) {
    const std::string& buf = iface.description;
    if (buf != "USB 打印支持" && buf != "USB Printing Support") {
      POS_LOG("not good usb, buf:" << buf);
      continue;
    }
    POS_LOG("good usb, buf:" << buf);
    // No node yet (or no readable ids): nothing to open.
    if (iface.identity.empty()) continue;

    const std::string& path = iface.identity;
    std::string vid = IdAfter(path, "vid_");
    std::string pid = IdAfter(path, "pid_");
    POS_LOG("Vid:" << vid << ", Pid:" << pid);
    if (mode == kUsbModeReceiptOnly && UsbPrinterKind(vid, pid) == kUsbPrinterLabel) {
      POS_LOG("标签打印机，暂时不打印！");
      continue;
    }
    usbDevicePaths_.push_back(path);
    ++count;
    POS_LOG("Cnt = " << count << ",pDetail->DevicePath =" << path);
  }
  return count;
}

void CPosPrinter::InitUsb(int mode) {
  // Paths are UTF-8 throughout, so no locale switch is needed for them.
  int n = GetDevicePath(mode);
  POS_LOG("可用的USB打印机数量：" << n);
  // The devices of this discovery are the last n paths.
  for (std::size_t i = usbDevicePaths_.size() - static_cast<std::size_t>(n); i < usbDevicePaths_.size();
       ++i) {
    const std::string path = usbDevicePaths_[i];
    // The label printer prints labels only, while label printing is on.
    if (GetParam(kSettingIsNewWaimaiBiaoqianPrinter) == "1" &&
        platform::SameUsbPrinter(path, GetParam(kSettingBiaoqianPrinterUsb))) {
      continue;
    }
    POS_LOG("准备打开端口 Port = " << path);
    platform::PortError error = platform::PortError::kNone;
    platform::PortHandle handle = platform::OpenPort(path, &error);
    if (handle == platform::kInvalidPort) {
      POS_LOG("打开USB端口失败， Port = " << path);
      if (error == platform::PortError::kNotFound) {
        POS_LOG("没有找对对应的usb端口");
      } else if (error == platform::PortError::kInUse) {
        POS_LOG("usb端口被占用！");
      }
      continue;
    }
    POS_LOG("打开usb端口成功，准备进行打印机检测！ hPort:" << handle);
    ports_.push_back(PortEntry{handle, kPortKindUsb, path});
  }
}

bool CPosPrinter::InitOneUsb(const std::string& path) {
  if (path.empty()) return false;
  platform::PortError error = platform::PortError::kNone;
  platform::PortHandle handle = platform::OpenPort(path, &error);
  if (handle == platform::kInvalidPort) {
    POS_LOG("打开USB端口失败， Port = " << path);
    if (error == platform::PortError::kNotFound) {
      POS_LOG("没有找对对应的usb端口");
    } else if (error == platform::PortError::kInUse) {
      POS_LOG("usb端口被占用！");
    }
    return false;
  }
  POS_LOG("打开usb端口，准备进行打印机检测！ hPort:" << handle);
  ports_.push_back(PortEntry{handle, kPortKindUsb, path});
  return true;
}

bool CPosPrinter::InitBingkou() {
  const std::string port = "lpt1";
  platform::PortError error = platform::PortError::kNone;
  platform::PortHandle handle = platform::OpenPort(port, &error);
  if (handle == platform::kInvalidPort) {
    POS_LOG("打开并口失败， Port = " << port);
    if (error == platform::PortError::kNotFound) {
      POS_LOG("本机器没有并口！");
    } else if (error == platform::PortError::kInUse) {
      POS_LOG("并口被占用！");
    }
    return false;
  }
  POS_LOG("找到并口，准备进行打印机检测！ hPort:" << handle);
  ports_.push_back(PortEntry{handle, kPortKindBingkou, port});
  return true;
}

void CPosPrinter::InitCom() {
  for (const std::string& name : GetSerialPorts()) {
    platform::PortError error = platform::PortError::kNone;
    platform::PortHandle handle = platform::OpenPort(name, &error);
    if (handle == platform::kInvalidPort) {
      if (error == platform::PortError::kNotFound) {
        POS_LOG("没有找到对应的串口 " << name);
      } else if (error == platform::PortError::kInUse) {
        POS_LOG("串口被占用 " << name);
      }
      continue;
    }
    POS_LOG(name << " success, handle:" << handle);

    // Only the speed changes; byte size, parity, stop bits and flow control
    // stay as the port has them.
    if (!platform::SetSerialBaudRate(handle, 19200)) {
      POS_LOG("set baudRate failed!");
      platform::ClosePort(handle);
      continue;
    }
    platform::SerialTimeouts timeouts;
    timeouts.readInterval = 100;
    timeouts.readTotalMultiplier = 100;
    timeouts.readTotalConstant = 100;
    timeouts.writeTotalMultiplier = 100;
    timeouts.writeTotalConstant = 100;
    platform::SetSerialTimeouts(handle, timeouts);
    // The tty layer sizes its own queues; the port starts empty both ways.
    platform::PurgeSerialPort(handle);
    ports_.push_back(PortEntry{handle, kPortKindChuankou, name});
  }
}

// ---------------------------------------------------------------------------
// 4. network
// ---------------------------------------------------------------------------

bool CPosPrinter::RunFor(std::chrono::milliseconds limit, const bool& completed) {
  io_.restart();
  io_.run_for(limit);
  if (completed) return true;
  // Out of time: closing the socket aborts the pending operation; its
  // handler still runs before we return, so nothing refers to this frame
  // afterwards. Later writes on the closed socket fail at once.
  boost::system::error_code ignored;
  socket_.close(ignored);
  io_.restart();
  io_.run();
  return false;
}

bool CPosPrinter::ConnectWangkou(const std::string& ip, std::string* errorText, unsigned short port) {
  auto fail = [errorText](const boost::system::error_code& ec, const char* what) {
    if (errorText) *errorText = ErrorText(ec, what);
    return false;
  };
  // Strict parse: dotted-quad IPv4 or an IPv6 literal, nothing around it.
  boost::system::error_code ec;
  boost::asio::ip::address address = boost::asio::ip::make_address(ip, ec);
  if (ec) return fail(ec, "make_address");

  if (socket_.is_open()) {
    boost::system::error_code ignored;
    socket_.close(ignored);
  }
  bool completed = false;
  boost::system::error_code result;
  wangkouIp_ = ip;
  socket_.async_connect(boost::asio::ip::tcp::endpoint(address, port),
                        [&completed, &result](const boost::system::error_code& e) {
                          result = e;
                          completed = true;
                        });
  if (!RunFor(connectTimeout_, completed)) result = boost::asio::error::timed_out;
  if (result) {
    boost::system::error_code ignored;
    socket_.close(ignored);
    return fail(result, "connect");
  }
  // A status question right after the job's last bytes must not wait for
  // their acknowledgement (Nagle's algorithm against the printer's delayed
  // ACK costs 40 ms per question).
  boost::system::error_code ignored;
  socket_.set_option(boost::asio::ip::tcp::no_delay(true), ignored);
  return true;
}

bool CPosPrinter::CloseWangkou() {
  if (!socket_.is_open()) return true;
  boost::system::error_code ec;
  socket_.close(ec);
  if (ec) {
    POS_LOG(ErrorText(ec, "close"));
    return false;
  }
  return true;
}

int CPosPrinter::WriteNetwork(const unsigned char* bytes, std::size_t length) {
  // Every byte is sent: a single send may take only part of a large buffer.
  std::size_t done = 0;
  do {
    bool completed = false;
    boost::system::error_code result;
    std::size_t written = 0;
    socket_.async_write_some(boost::asio::buffer(bytes + done, length - done),
                             [&completed, &result, &written](const boost::system::error_code& e,
                                                             std::size_t n) {
                               result = e;
                               written = n;
                               completed = true;
                             });
    if (!RunFor(writeStallTimeout_, completed)) result = boost::asio::error::timed_out;
    if (result) {
      const std::string error = ErrorText(result, "write_some");
      POS_LOG("网口打印机发送消息失败，错误信息：" << error);
      if (writeError_.empty()) writeError_ = error;
      return 1;
    }
    done += written;
    bytesWritten_ += written;
  } while (done < length);
  return 1;
}

// ---------------------------------------------------------------------------
// 5. port choice per printer role, closing
// ---------------------------------------------------------------------------

bool CPosPrinter::OpenWangkouWithNotice(const std::string& ip) {
  outputMode_ = kOutputModeNetwork;
  std::string error;
  if (ConnectWangkou(ip, &error)) return true;
  POS_LOG("网口打印机连接失败，IP地址：" << ip << "，错误信息：" << error);
  platform::ShowMessageBox("网口打印机连接失败，IP地址：" + ip, "打印机连接失败", platform::kMbOk);
  return false;
}

bool CPosPrinter::OpenShouyinPorts() {
  outputMode_ = kOutputModeLocal;
  const std::string leixing = GetParam(kSettingPrinterLeixing);
  if (leixing == "auto") {
    InitUsb(kUsbModeReceiptOnly);
    return true;
  }
  if (leixing == "usb") return InitOneUsb(GetParam(kSettingPrinterUsb));
  if (leixing == "bingkou") return InitBingkou();
  if (leixing == "chuankou") {
    InitCom();
    return true;
  }
  if (leixing == "wangkou") return OpenWangkouWithNotice(GetParam(kSettingPrinterWangkouIp));
  // Any other value reaches no printer; the job writes into nothing.
  return true;
}

bool CPosPrinter::OpenBiaoqianPorts() {
  outputMode_ = kOutputModeLocal;
  const std::string leixing = GetParam(kSettingBiaoqianPrinterLeixing);
  if (leixing == "usb") return InitOneUsb(GetParam(kSettingBiaoqianPrinterUsb));
  if (leixing == "wangkou") return OpenWangkouWithNotice(GetParam(kSettingBiaoqianPrinterWangkouIp));
  return true;
}

bool CPosPrinter::OpenChufangPrinter(const std::string& ip, std::string* errorText) {
  outputMode_ = kOutputModeNetwork;
  return ConnectWangkou(ip, errorText);
}

void CPosPrinter::ClosePorts() {
  for (const PortEntry& entry : ports_) platform::ClosePort(entry.handle);
  ports_.clear();
  stalledPorts_.clear();
  if (outputMode_ == kOutputModeNetwork) CloseWangkou();
}

// ---------------------------------------------------------------------------
// 6. WriteBuf
// ---------------------------------------------------------------------------

int CPosPrinter::WriteLocal(const unsigned char* bytes, std::size_t length) {
  // The job reaches every open port; it failed only when no port took it.
  bool anyWritten = false;
  std::string firstError;
  for (const PortEntry& entry : ports_) {
    bool written = false;
    std::string error = "port stalled";
    if (stalledPorts_.count(entry.handle) == 0) {
      bool timedOut = false;
      written = platform::WritePort(entry.handle, bytes, length, writeStallTimeout_, &error, &timedOut);
      if (timedOut) stalledPorts_.insert(entry.handle);
    }
    if (!written) {
      POS_LOG("WriteFile Failed！, hPort:" << entry.handle << ", type:" << entry.kind);
      if (firstError.empty()) firstError = error.empty() ? "write failed" : error;
    }
    anyWritten = anyWritten || written;
  }
  if (anyWritten) {
    bytesWritten_ += length;
  } else if (writeError_.empty()) {
    writeError_ = ports_.empty() ? "no printer port open" : firstError;
  }
  return 1;
}

int CPosPrinter::WriteBuf(const unsigned char* bytes, int length) {
  // Nothing to send for a negative length or a missing buffer.
  static const unsigned char kNothing = 0;
  std::size_t size = bytes && length > 0 ? static_cast<std::size_t>(length) : 0;
  const unsigned char* data = size > 0 ? bytes : &kNothing;
  if (outputMode_ == kOutputModeNetwork) return WriteNetwork(data, size);
  return WriteLocal(data, size);
}

// ---------------------------------------------------------------------------
// 7. status questions
// ---------------------------------------------------------------------------

bool CPosPrinter::ExchangeNetwork(const std::string& query, std::size_t want, std::string* reply) {
  boost::system::error_code ec;
  // An answer that came too late for an earlier question is not this one's.
  for (std::size_t pending = socket_.available(ec); !ec && pending > 0; pending = socket_.available(ec)) {
    char drop[256];
    if (socket_.read_some(boost::asio::buffer(drop, std::min(pending, sizeof drop)), ec) == 0) break;
  }
  if (ec) return false;
  boost::asio::write(socket_, boost::asio::buffer(query), ec);
  if (ec) return false;
  const auto deadline = std::chrono::steady_clock::now() + statusTimeout_;
  while (reply->size() < want) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    char buf[16];
    bool completed = false;
    std::size_t got = 0;
    boost::system::error_code result;
    socket_.async_read_some(boost::asio::buffer(buf, std::min(sizeof buf, want - reply->size())),
                            [&](const boost::system::error_code& e, std::size_t n) {
                              result = e;
                              got = n;
                              completed = true;
                            });
    io_.restart();
    io_.run_for(left);
    if (!completed) {
      // No answer in time: the read is cancelled, the connection stays for
      // the job.
      socket_.cancel(ec);
      io_.restart();
      io_.run();
      return false;
    }
    if (result) return false;
    reply->append(buf, got);
  }
  return true;
}

PrinterState CPosPrinter::QueryPort(const PortEntry& entry, bool askSilent, bool* asked) {
  // USB and parallel printers answer through the driver, at once.
  if (entry.kind == kPortKindUsb || entry.kind == kPortKindBingkou) {
    int status = 0;
    if (!platform::QueryLineStatus(entry.handle, &status)) return PrinterState::kUnknown;
    *asked = true;
    return StateFromLpStatus(status);
  }
  if (!askSilent && SilentPrinters::IsSilent(entry.name)) return PrinterState::kUnknown;
  *asked = true;
  const std::string query = EscPosStatusQuery();
  platform::DiscardInput(entry.handle);
  std::string error;
  if (!platform::WritePort(entry.handle, query.data(), query.size(), statusTimeout_, &error)) {
    return PrinterState::kUnknown;
  }
  std::string reply;
  if (!platform::ReadPort(entry.handle, 4, statusTimeout_, &reply)) {
    // Silent, or an answer that never completes: either way no later job
    // waits for it again.
    POS_LOG("printer status: no full answer from " << entry.name << " (" << reply.size()
            << " bytes), not asked again");
    SilentPrinters::MarkSilent(entry.name);
    return PrinterState::kUnknown;
  }
  SilentPrinters::Forget(entry.name);
  return StateFromEscPos(reply);
}

PrinterState CPosPrinter::QueryStatus(StatusProtocol protocol, bool askSilent, bool* asked) {
  bool askedAny = false;
  PrinterState state = PrinterState::kUnknown;
  if (outputMode_ == kOutputModeNetwork) {
    const std::string key = "tcp:" + wangkouIp_;
    if (socket_.is_open() && (askSilent || !SilentPrinters::IsSilent(key))) {
      askedAny = true;
      const bool tspl = protocol == StatusProtocol::kTspl;
      std::string reply;
      if (!ExchangeNetwork(tspl ? TsplStatusQuery() : EscPosStatusQuery(), tspl ? 1 : 4, &reply)) {
        POS_LOG("printer status: no full answer from " << wangkouIp_ << " (" << reply.size()
                << " bytes), not asked again");
        SilentPrinters::MarkSilent(key);
      } else {
        SilentPrinters::Forget(key);
        state = tspl ? StateFromTspl(reply) : StateFromEscPos(reply);
      }
    }
  } else {
    // Every port gets the job: it waits only when none of those that
    // answered could print it.
    bool anyBlocked = false;
    PrinterState blocked = PrinterState::kUnknown;
    bool nearEnd = false;
    bool online = false;
    for (const PortEntry& entry : ports_) {
      bool portAsked = false;
      const PrinterState s = QueryPort(entry, askSilent, &portAsked);
      askedAny = askedAny || portAsked;
      if (PrinterStateBlocks(s)) {
        if (!anyBlocked) blocked = s;
        anyBlocked = true;
      }
      nearEnd = nearEnd || s == PrinterState::kPaperNearEnd;
      online = online || s == PrinterState::kOnline;
    }
    if (nearEnd) {
      state = PrinterState::kPaperNearEnd;
    } else if (online) {
      state = PrinterState::kOnline;
    } else if (anyBlocked) {
      state = blocked;
    }
  }
  if (asked) *asked = askedAny;
  return state;
}

}  // namespace pos
