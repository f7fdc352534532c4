// Process entry of 墨凡托接单软件: start-up in a fixed order, the message
// loop, shutdown. Returns 0 on every path.
//
//   1. logging (log/pos.log, log/pos_error.log beside the program)
//   2. settings: database, stores, defaults written back
//   3. the HTTP library, initialised once for the whole process
//   4. (windows and the message loop join here)
//   5. logging shut down
#include <curl/curl.h>

#include "platform/programdir.h"
#include "tool/cexceptiondmp.h"
#include "tool/logging.h"
#include "tool/settingscatalogue.h"

int main(int argc, char** argv) {
  // A crashed instance starts the program again as its crash reporter
  // ("--report-crash FILE KEY"): upload the dump, tell the operator, end.
  // Calling into tool/cexceptiondmp also keeps its static initialiser, which
  // installs the crash handler, linked into the program.
  if (pos::IsCrashReporterCall(argc, argv)) return pos::RunCrashReporter(argc, argv);

  const std::string programDir = pos::platform::GetProgramDir();

  pos::InitLogging(programDir);
  pos::LoadSettings();
  curl_global_init(CURL_GLOBAL_ALL);

  pos::ShutdownLogging();
  return 0;
}
