// Printer health: what a printer says about itself when asked, read from
// the three ways printers answer:
//
//   ESC/POS (receipt and kitchen printers on the network or a serial line)
//     the real-time status requests DLE EOT n, sent together as
//     10 04 01  10 04 02  10 04 03  10 04 04
//     and answered with one byte each: printer, off-line cause, error
//     cause, roll paper sensor. Every valid answer has bits 1 and 4 set and
//     bits 0 and 7 clear ((b & 0x93) == 0x12).
//   TSPL (label printers on the network)
//     ESC ! ? (1B 21 3F), answered with one byte: 0 ready; bit 0 head open,
//     1 paper jam, 2 out of paper, 3 out of ribbon, 4 paused, 5 printing,
//     7 other error.
//   usblp and the parallel port
//     the kernel's LPGETSTATUS ioctl, the IEEE 1284 status lines: 0x08
//     no error (active low), 0x10 selected (on-line), 0x20 paper out. An
//     answer of 0 (what printers that do not report give) is unknown.
//
// Many cheap printers answer none of these. A printer that stays silent
// once is remembered for the rest of the process (SilentPrinters), so no
// later job waits for the answer again; asking from the settings page
// forgets it and asks anew.
//
// Threads: the parsing functions are pure; SilentPrinters takes its own
// lock and may be used from any thread.
#pragma once

#include <string>

namespace pos {

enum class PrinterState {
  kUnknown,      // not asked, no answer, or an answer that makes no sense
  kOnline,       // ready
  kPaperNearEnd, // ready, the roll is nearly used up
  kPaperOut,
  kCoverOpen,
  kError,        // mechanical, cutter, jam, ribbon or unrecoverable error
  kOffline,      // off-line for no reason it names (e.g. the pause key)
  kUnreachable,  // cannot be opened or connected
};

// The operator's word for a state: 未知, 在线, 纸将尽, 缺纸, 开盖, 打印机错误,
// 离线, 无法连接.
const char* PrinterStateText(PrinterState state);

// True for the states in which a job must wait (paper out, cover open,
// error, off-line, unreachable).
bool PrinterStateBlocks(PrinterState state);

// The four DLE EOT requests, n = 1 to 4, in one write.
std::string EscPosStatusQuery();
// TSPL's ESC ! ?.
std::string TsplStatusQuery();

// The state from the answers to EscPosStatusQuery, in order (4 bytes).
// Fewer or more bytes, or a byte that is not a status byte, is kUnknown.
PrinterState StateFromEscPos(const std::string& replies);
// The state from the one byte answering TsplStatusQuery; any other length
// is kUnknown.
PrinterState StateFromTspl(const std::string& reply);
// The state from the LPGETSTATUS status byte.
PrinterState StateFromLpStatus(int status);

// Printers that gave no answer, by key ("tcp:<ip>", a port name).
namespace SilentPrinters {
bool IsSilent(const std::string& key);
void MarkSilent(const std::string& key);
void Forget(const std::string& key);
void ForgetAll();
}  // namespace SilentPrinters

}  // namespace pos
