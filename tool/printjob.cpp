// Unattended print jobs: composing the writes of a job, and sending them to
// the printer of its role with a result instead of a message box.
#include "tool/printjob.h"

#include <cstdlib>

#include "order/cwaimaiorder.h"
#include "tool/cposprinter.h"
#include "tool/escpos.h"
#include "tool/logging.h"
#include "tool/receipts.h"
#include "tool/settingscatalogue.h"
#include "tool/textcodec.h"

namespace pos {

namespace {

struct RoleName {
  PrintRole role;
  const char* name;
};
// The single mapping between roles and their names. PrintRoleName and PrintRoleFromName both scan
// it, so a role missing here has the name "" and cannot be read back.
constexpr RoleName kRoleNames[] = {
    {PrintRole::kShouyin, "shouyin"},
    {PrintRole::kTuikuan, "tuikuan"},
    {PrintRole::kBiaoqian, "biaoqian"},
    {PrintRole::kChufang, "chufang"},
};

// Puts the reprint mark line in front of an ESC/POS document, after its
// opening ESC @ so that the printer is reset before the line.
void MarkReprint(std::string& document) {
  // The mark is converted with ToPrinterText before it is sent. It goes right after a leading ESC
  // @, or at the very start when the document does not open with one.
  const std::string line = ToPrinterText(kReprintMark) + escpos::LineFeed();
  const std::string init = escpos::InitPrinter();
  const std::size_t at = document.compare(0, init.size(), init) == 0 ? init.size() : 0;
  document.insert(at, line);
}

// Opens the cashier printer (receipts and refund receipts) without any box.
// *configured is false when the printer type names no port at all.
bool OpenShouyin(CPosPrinter& printer, bool* configured, std::string* error) {
  // The mode is set to local on every call, so only the wangkou branch switches this printer
  // object to the network.
  printer.SetOutputMode(kOutputModeLocal);
  const std::string leixing = GetParam(kSettingPrinterLeixing);
  // With auto and chuankou, success means the scan found at least one port. Any type not handled
  // below, including an empty one, leaves *configured false but returns true, so callers count the
  // printer as opened and print nothing.
  if (leixing == "auto" || leixing == "chuankou") {
    if (leixing == "auto") {
      printer.InitUsb(kUsbModeReceiptOnly);
    } else {
      printer.InitCom();
    }
    if (!printer.Ports().empty()) return true;
    *error = leixing == "auto" ? "未找到USB打印机" : "未找到可用的串口";
    return false;
  }
  if (leixing == "usb") {
    const std::string path = GetParam(kSettingPrinterUsb);
    if (printer.InitOneUsb(path)) return true;
    *error = "无法打开USB打印机 " + path;
    return false;
  }
  if (leixing == "bingkou") {
    if (printer.InitBingkou()) return true;
    *error = "无法打开并口打印机";
    return false;
  }
  if (leixing == "wangkou") {
    printer.SetOutputMode(kOutputModeNetwork);
    const std::string ip = GetParam(kSettingPrinterWangkouIp);
    std::string why;
    if (printer.ConnectWangkou(ip, &why)) return true;
    *error = "无法连接 " + ip + "：" + why;
    return false;
  }
  *configured = false;
  return true;
}

// The label printer knows only usb and wangkou. Any other type is treated as unconfigured, not as
// a failure.
bool OpenBiaoqian(CPosPrinter& printer, bool* configured, std::string* error) {
  printer.SetOutputMode(kOutputModeLocal);
  const std::string leixing = GetParam(kSettingBiaoqianPrinterLeixing);
  if (leixing == "usb") {
    const std::string path = GetParam(kSettingBiaoqianPrinterUsb);
    if (printer.InitOneUsb(path)) return true;
    *error = "无法打开USB打印机 " + path;
    return false;
  }
  if (leixing == "wangkou") {
    printer.SetOutputMode(kOutputModeNetwork);
    const std::string ip = GetParam(kSettingBiaoqianPrinterWangkouIp);
    std::string why;
    if (printer.ConnectWangkou(ip, &why)) return true;
    *error = "无法连接 " + ip + "：" + why;
    return false;
  }
  *configured = false;
  return true;
}

}  // namespace

const char* PrintRoleName(PrintRole role) {
  for (const RoleName& r : kRoleNames) {
    if (r.role == role) return r.name;
  }
  return "";
}

// On false, *role is left untouched.
bool PrintRoleFromName(const std::string& name, PrintRole* role) {
  for (const RoleName& r : kRoleNames) {
    if (name == r.name) {
      *role = r.role;
      return true;
    }
  }
  return false;
}

std::vector<std::string> ComposePrintJob(PrintRole role, CWaimaiOrder& order,
                                         const ChufangPrinter* kitchen, bool reprint) {
  std::vector<std::string> writes;
  switch (role) {
    case PrintRole::kShouyin:
    case PrintRole::kTuikuan: {
      // strtol gives 0 for text that is not a number, so no copy is made and only the closing
      // reset remains. For example, "2" gives two receipt writes and then one reset write.
      const long copies = std::strtol(GetParam(kSettingPrinterLianshu).c_str(), nullptr, 10);
      for (long copy = 0; copy < copies; ++copy) {
        writes.push_back(receipts::ShouyinCopy(order, role == PrintRole::kTuikuan));
      }
      writes.push_back(escpos::InitPrinter());
      break;
    }
    case PrintRole::kChufang: {
      if (!kitchen) break;
      const std::vector<WaimaiOrderItem> items = receipts::ChufangItems(order, *kitchen);
      if (!items.empty()) writes.push_back(receipts::ChufangTickets(order, *kitchen, items));
      break;
    }
    case PrintRole::kBiaoqian:
      break;
  }
  // Only the first write, which is the first copy, gets the mark.
  if (reprint && !writes.empty()) MarkReprint(writes.front());
  return writes;
}

PrintResult SendPrintJob(PrintRole role, CWaimaiOrder& order, const ChufangPrinter* kitchen,
                         bool reprint, CPosPrinter& printer) {
  const std::vector<std::string> writes = ComposePrintJob(role, order, kitchen, reprint);
  PrintResult result;
  // The printer's write status is reset before anything is sent, so WriteError and BytesWritten
  // describe this job alone.
  printer.ResetWriteStatus();
  bool configured = true;
  std::string error;
  bool opened = false;
  switch (role) {
    case PrintRole::kShouyin:
    case PrintRole::kTuikuan:
      opened = OpenShouyin(printer, &configured, &error);
      break;
    case PrintRole::kBiaoqian:
      opened = OpenBiaoqian(printer, &configured, &error);
      break;
    case PrintRole::kChufang:
      // A deleted kitchen printer returns with opened false and state kUnknown, not kUnreachable.
      if (!kitchen) {
        result.error = "厨房打印机已删除";
        return result;
      }
      // A kitchen printer none of whose categories was ordered gets nothing,
      // not even a connection.
      if (writes.empty()) {
        result.opened = true;
        result.done = true;
        return result;
      }
      printer.SetOutputMode(kOutputModeNetwork);
      opened = printer.ConnectWangkou(kitchen->ip, &error);
      if (!opened) error = "无法连接 " + kitchen->ip + "：" + error;
      break;
  }
  if (!opened) {
    printer.ClosePorts();
    result.error = error;
    result.state = PrinterState::kUnreachable;
    return result;
  }
  result.opened = true;
  // An unconfigured role counts as opened and done, with nothing written.
  if (!configured) {
    POS_LOG("打印机类型未设置，" << PrintRoleName(role) << " 打印任务不打印");
    printer.ClosePorts();
    result.done = true;
    return result;
  }
  const StatusProtocol protocol = role == PrintRole::kBiaoqian ? StatusProtocol::kTspl : StatusProtocol::kEscPos;
  result.state = printer.QueryStatus(protocol);
  // A blocking state found before sending leaves wrote false, so the next attempt is not marked as
  // a reprint.
  if (PrinterStateBlocks(result.state)) {
    printer.ClosePorts();
    result.error = PrinterStateText(result.state);
    return result;
  }
  // After the first failed write the rest of the job is not sent.
  auto write = [&printer](const std::string& bytes) {
    if (!printer.WriteError().empty()) return;
    printer.WriteBuf(reinterpret_cast<const unsigned char*>(bytes.data()),
                     static_cast<int>(bytes.size()));
  };
  if (role == PrintRole::kBiaoqian) {
    // For labels the composed writes are empty. The bytes come from this callback one label at a
    // time, with no reprint mark.
    receipts::ForEachLabel(order, [&write](const receipts::LabelWrites& label) {
      for (const std::string& bytes : label.writes) write(bytes);
    });
  } else {
    for (const std::string& bytes : writes) write(bytes);
  }
  // This is set even when a later write failed, which tells the caller that paper may already
  // carry part of the job.
  result.wrote = printer.BytesWritten() > 0;
  result.error = printer.WriteError();
  if (result.error.empty()) {
    // Bytes taken are not paper printed: a printer that stopped on the way
    // says so now.
    const PrinterState after = printer.QueryStatus(protocol);
    // A silent second answer keeps the state from before the job.
    if (after != PrinterState::kUnknown) result.state = after;
    if (PrinterStateBlocks(after)) {
      // For example, this gives "缺纸（打印中）", with wrote already true and done false.
      result.error = std::string(PrinterStateText(after)) + "（打印中）";
    }
  }
  printer.ClosePorts();
  if (result.state == PrinterState::kPaperNearEnd) result.warning = PrinterStateText(result.state);
  // Done needs both no write error and no blocking state after the job.
  result.done = result.error.empty();
  return result;
}

// Opens the printer as SendPrintJob does, then asks with the second QueryStatus argument set to
// true. A missing kitchen printer gives kUnknown without setting *error, and an unconfigured type
// gives kUnknown without asking.
PrinterState ProbePrinter(PrintRole role, const ChufangPrinter* kitchen, CPosPrinter& printer,
                          std::string* error) {
  bool configured = true;
  std::string why;
  bool opened = false;
  switch (role) {
    case PrintRole::kShouyin:
    case PrintRole::kTuikuan:
      opened = OpenShouyin(printer, &configured, &why);
      break;
    case PrintRole::kBiaoqian:
      opened = OpenBiaoqian(printer, &configured, &why);
      break;
    case PrintRole::kChufang:
      if (!kitchen) return PrinterState::kUnknown;
      printer.SetOutputMode(kOutputModeNetwork);
      opened = printer.ConnectWangkou(kitchen->ip, &why);
      if (!opened) why = "无法连接 " + kitchen->ip + "：" + why;
      break;
  }
  if (!opened) {
    printer.ClosePorts();
    if (error) *error = why;
    return PrinterState::kUnreachable;
  }
  PrinterState state = PrinterState::kUnknown;
  if (configured) {
    state = printer.QueryStatus(role == PrintRole::kBiaoqian ? StatusProtocol::kTspl : StatusProtocol::kEscPos,
                                true);
  }
  printer.ClosePorts();
  return state;
}

std::string PrinterName(PrintRole role, const ChufangPrinter* kitchen) {
  switch (role) {
    case PrintRole::kShouyin:
    case PrintRole::kTuikuan: return "收银打印机";
    case PrintRole::kBiaoqian: return "标签打印机";
    // The kitchen printer's name is appended with no separator; for example, the name 热菜 gives
    // 厨房打印机热菜.
    case PrintRole::kChufang: return kitchen ? "厨房打印机" + kitchen->name : "厨房打印机";
  }
  return "打印机";
}

// A kitchen job gives its IP, or "" once its printer is deleted. Otherwise wangkou gives the IP,
// usb gives the USB path, and any other type gives the type text itself, such as "auto" or
// "bingkou".
std::string PrinterAddress(PrintRole role, const ChufangPrinter* kitchen) {
  const bool shouyin = role == PrintRole::kShouyin || role == PrintRole::kTuikuan;
  if (role == PrintRole::kChufang) return kitchen ? kitchen->ip : std::string();
  const std::string leixing = GetParam(shouyin ? kSettingPrinterLeixing : kSettingBiaoqianPrinterLeixing);
  if (leixing == "wangkou") {
    return GetParam(shouyin ? kSettingPrinterWangkouIp : kSettingBiaoqianPrinterWangkouIp);
  }
  if (leixing == "usb") return GetParam(shouyin ? kSettingPrinterUsb : kSettingBiaoqianPrinterUsb);
  return leixing;
}

}  // namespace pos
