// One unattended print job: what it prints (composed once, from the order)
// and sending it to the printer of its role with a result the caller can act
// on. The push client's printer workers use these; they never show a box and
// never wait for anybody: a job that could not be printed comes back with
// the reason, and the worker keeps it for another attempt.
//
//   CPosPrinter printer;
//   PrintResult result = SendPrintJob(role, order, kitchen, reprint, printer);
//   if (!result.done) ... retry later; result.wrote tells whether paper may
//                         already carry part of it
//
// Threads: any thread; nothing is shared between calls.
#pragma once

#include <string>
#include <vector>

#include "tool/printerstatus.h"
#include "tool/settings.h"

class CWaimaiOrder;

namespace pos {

class CPosPrinter;

// The documents a job prints, and so the printer it goes to.
enum class PrintRole {
  kShouyin = 1,   // cashier receipt, on the cashier printer
  kTuikuan = 2,   // refund receipt, on the cashier printer
  kBiaoqian = 3,  // labels, on the label printer
  kChufang = 4,   // kitchen tickets, on one kitchen printer
};

// "shouyin", "tuikuan", "biaoqian", "chufang"; RoleFromName reads them back
// (false for any other text).
const char* PrintRoleName(PrintRole role);
bool PrintRoleFromName(const std::string& name, PrintRole* role);

// The first line of a job printed again after an attempt that may already
// have put part of it on paper.
inline constexpr const char* kReprintMark = "【补打】";

// The bytes of one receipt or kitchen job in the writes the printer
// receives. `kitchen` is the kitchen printer of a kChufang job (ignored
// otherwise). With `reprint` the document opens with the reprint mark line.
// Empty when the job prints nothing (a kitchen printer none of whose
// categories was ordered). Labels are not composed ahead: SendPrintJob
// writes them one by one.
std::vector<std::string> ComposePrintJob(PrintRole role, CWaimaiOrder& order,
                                         const ChufangPrinter* kitchen, bool reprint);

struct PrintResult {
  bool done = false;   // every byte was taken, or the role prints nowhere
  bool opened = false;  // the printer was found and opened (or connected)
  bool wrote = false;  // some bytes reached a printer
  // Why not done, for the log and the operator. When the printer said why,
  // its word comes first: "缺纸", "开盖", "打印机错误", "离线".
  std::string error;
  // What the printer said last: before the job, or after it when it
  // printed; kUnreachable when it could not be opened; kUnknown when it
  // does not answer (it is printed to all the same).
  PrinterState state = PrinterState::kUnknown;
  // Printed, but the operator should know: "纸将尽" (paper near its end).
  std::string warning;
};

// Composes the job for `order` and sends it: opens the ports of the role as
// the settings choose (the kitchen printer's address for kChufang), writes,
// closes. Labels are composed and written one at a time, so a wild quantity
// never builds up in memory; they carry no reprint mark (their layout has
// no free line). A printer that cannot be found, opened, connected or
// written is not done. A role whose printer type names no port at all is
// done without printing, as before.
//
// The printer is asked for its state once it is open (ESC/POS DLE EOT, TSPL
// ESC ! ? for network labels, LPGETSTATUS for USB and parallel; see
// tool/printerstatus.h). Paper out, cover open, an error or off-line: the
// job is not sent and not done, with that reason. After the last byte it is
// asked again: a printer that stopped on the way (paper ran out, cover
// opened) leaves the job not done with `wrote` set, so the next attempt is
// marked as a reprint. A printer that does not answer costs one status
// limit (500 ms) once per process and is printed to as before.
PrintResult SendPrintJob(PrintRole role, CWaimaiOrder& order, const ChufangPrinter* kitchen,
                         bool reprint, CPosPrinter& printer);

// The state of the printer of `role` as it answers now: opened as a job
// opens it, asked (a printer known to stay silent too; an answer makes it
// known again), closed; nothing is printed. kUnreachable when it cannot be
// opened (*error says why), kUnknown when its type names no port or it
// does not answer. Takes up to the printer's connect and status limits.
PrinterState ProbePrinter(PrintRole role, const ChufangPrinter* kitchen, CPosPrinter& printer,
                          std::string* error = nullptr);

// The operator's name of the printer a job goes to ("收银打印机",
// "标签打印机", "厨房打印机热菜") and its address as the settings give it
// (an IP address, a USB identity, or the printer type such as "auto").
std::string PrinterName(PrintRole role, const ChufangPrinter* kitchen);
std::string PrinterAddress(PrintRole role, const ChufangPrinter* kitchen);

}  // namespace pos
