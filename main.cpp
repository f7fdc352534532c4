// Process entry of 墨凡托接单软件: start-up in a fixed order, the message
// loop, shutdown. Returns 0 on every path.
//
//   1. (a crashed instance's reporter run is dispatched first)
//   2. logging (log/pos.log, log/pos_error.log beside the program)
//   3. settings: database, stores, defaults written back
//   4. the HTTP library, initialised once for the whole process
//   5. the toolkit: resource path, skin archive (mainwindows.cpp)
//   6. nothing to initialise for COM on Linux
//   7. the login window, centred, with the focus
//   8. the message loop until a window posts the quit message
//   9. logging shut down
#include <curl/curl.h>

#include "mainwindows.h"
#include "platform/programdir.h"
#include "tool/cexceptiondmp.h"
#include "tool/logging.h"
#include "tool/settingscatalogue.h"

int main(int argc, char** argv) {
  // A crashed instance starts the program again as its crash reporter
  // ("--report-crash FILE KEY"): upload the dump, tell the operator, end.
  // Calling into tool/cexceptiondmp also keeps its static initialiser, which
  // installs the crash handler, linked into the program.
  if (pos::IsCrashReporterCall(argc, argv)) {
    PrepareCrashReporterBox();
    return pos::RunCrashReporter(argc, argv);
  }

  const std::string programDir = pos::platform::GetProgramDir();

  pos::InitLogging(programDir);
  pos::LoadSettings();
  curl_global_init(CURL_GLOBAL_ALL);

  RunWindows();

  pos::ShutdownLogging();
  return 0;
}
