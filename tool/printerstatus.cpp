// Printer health: parsing the answers of ESC/POS, TSPL and usblp printers,
// and the printers known to stay silent.
#include "tool/printerstatus.h"

#include <mutex>
#include <set>

namespace pos {

const char* PrinterStateText(PrinterState state) {
  switch (state) {
    case PrinterState::kUnknown: return "未知";
    case PrinterState::kOnline: return "在线";
    case PrinterState::kPaperNearEnd: return "纸将尽";
    case PrinterState::kPaperOut: return "缺纸";
    case PrinterState::kCoverOpen: return "开盖";
    case PrinterState::kError: return "打印机错误";
    case PrinterState::kOffline: return "离线";
    case PrinterState::kUnreachable: return "无法连接";
  }
  return "未知";
}

// The near-end, online and unknown states fall to false, so a printer that does not answer is
// still printed to.
bool PrinterStateBlocks(PrinterState state) {
  switch (state) {
    case PrinterState::kPaperOut:
    case PrinterState::kCoverOpen:
    case PrinterState::kError:
    case PrinterState::kOffline:
    case PrinterState::kUnreachable:
      return true;
    default:
      return false;
  }
}

// The four three-byte DLE EOT requests back to back, n = 1 to 4, so one write draws the four reply
// bytes that StateFromEscPos expects in this order.
std::string EscPosStatusQuery() { return std::string("\x10\x04\x01\x10\x04\x02\x10\x04\x03\x10\x04\x04", 12); }

std::string TsplStatusQuery() { return std::string("\x1b!?", 3); }

// Each byte's fixed bits are checked before any flag is read, so an echo or line noise gives
// kUnknown instead of a made-up state; for example, four bytes of 0x12 pass that check, have no
// flag set, and give kOnline.
PrinterState StateFromEscPos(const std::string& replies) {
  if (replies.size() != 4) return PrinterState::kUnknown;
  unsigned char b[4];
  for (int i = 0; i < 4; ++i) {
    b[i] = static_cast<unsigned char>(replies[static_cast<std::size_t>(i)]);
    // Fixed bits: 0 and 7 clear, 1 and 4 set.
    if ((b[i] & 0x93) != 0x12) return PrinterState::kUnknown;
  }
  const bool offline = (b[0] & 0x08) != 0;
  const bool coverOpen = (b[1] & 0x04) != 0;
  const bool paperStop = (b[1] & 0x20) != 0;
  const bool errorStop = (b[1] & 0x40) != 0;
  const bool anyError = (b[2] & 0x6C) != 0;  // mechanical, cutter, unrecoverable, auto-recoverable
  const bool paperEnd = (b[3] & 0x60) != 0;
  const bool nearEnd = (b[3] & 0x0C) != 0;
  // The checks run in priority order: cover open, then paper out, then error, then off-line, then
  // near end; for example, a printer reporting both an open cover and paper end gives kCoverOpen.
  if (coverOpen) return PrinterState::kCoverOpen;
  if (paperStop || paperEnd) return PrinterState::kPaperOut;
  if (errorStop || anyError) return PrinterState::kError;
  if (offline) return PrinterState::kOffline;
  if (nearEnd) return PrinterState::kPaperNearEnd;
  return PrinterState::kOnline;
}

// The bits are tested in priority order; for example, 0x05 (head open and out of paper) gives
// kCoverOpen, and 0x20 (printing) alone matches no test and gives kOnline.
PrinterState StateFromTspl(const std::string& reply) {
  if (reply.size() != 1) return PrinterState::kUnknown;
  const unsigned char b = static_cast<unsigned char>(reply[0]);
  if (b & 0x01) return PrinterState::kCoverOpen;  // print head opened
  if (b & 0x04) return PrinterState::kPaperOut;
  if (b & (0x02 | 0x08 | 0x80)) return PrinterState::kError;  // jam, ribbon, other
  if (b & 0x10) return PrinterState::kOffline;                // paused
  return PrinterState::kOnline;                               // ready or printing
}

// The no-error and selected lines are active-high here, so a clear bit means trouble; for example,
// 0x18 gives kOnline, 0x10 gives kError, and 0x38 gives kPaperOut because paper out is tested
// first.
PrinterState StateFromLpStatus(int status) {
  // All lines low says nothing: cheap USB printers answer 0 whatever their
  // state, and holding every job for it would stop them printing at all.
  if (status <= 0 || status > 0xFF) return PrinterState::kUnknown;
  if (status & 0x20) return PrinterState::kPaperOut;
  if (!(status & 0x08)) return PrinterState::kError;
  if (!(status & 0x10)) return PrinterState::kOffline;
  return PrinterState::kOnline;
}

namespace SilentPrinters {
namespace {
// The mutex and the set are function-local statics, built on first use. Every SilentPrinters call
// takes this one lock around its access to the set.
std::mutex& Lock() {
  static std::mutex m;
  return m;
}
std::set<std::string>& Keys() {
  static std::set<std::string> keys;
  return keys;
}
}  // namespace

// Keys match as exact strings. Marking a key twice stores it once, and forgetting an unknown key
// does nothing.
bool IsSilent(const std::string& key) {
  std::lock_guard<std::mutex> lock(Lock());
  return Keys().count(key) != 0;
}
void MarkSilent(const std::string& key) {
  std::lock_guard<std::mutex> lock(Lock());
  Keys().insert(key);
}
void Forget(const std::string& key) {
  std::lock_guard<std::mutex> lock(Lock());
  Keys().erase(key);
}
void ForgetAll() {
  std::lock_guard<std::mutex> lock(Lock());
  Keys().clear();
}
}  // namespace SilentPrinters

}  // namespace pos
