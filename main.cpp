// Process entry of 墨凡托接单软件: start-up in a fixed order, the message
// loop, shutdown. Returns 0, or 1 when the windows could not be built.
//
//   1. (a crashed instance's reporter run is dispatched first)
//   2. logging (log/pos.log, log/pos_error.log beside the program); the
//      program's folders 0700 and files 0600 (umask 077)
//   3. settings: database, stores, defaults written back
//   4. the HTTP library, initialised once for the whole process
//   5. the toolkit: resource path, skin archive (mainwindows.cpp)
//   6. nothing to initialise for COM on Linux
//   7. the login window, centred, with the focus
//   8. the message loop until a window posts the quit message
//   9. logging shut down
#include <curl/curl.h>
#include <malloc.h>
#include <sys/stat.h>

#include <cstdlib>

#include "mainwindows.h"
#include "network/rememberedpassword.h"
#include "platform/programdir.h"
#include "tool/cexceptiondmp.h"
#include "tool/logging.h"
#include "tool/privatefiles.h"
#include "tool/settingscatalogue.h"

int main(int argc, char** argv) {
  // Two malloc arenas for all threads instead of glibc's one per thread (up
  // to 8 per core): the push, print and fetch workers each kept an arena
  // that grew with the first orders and never gave memory back (about
  // 3 MB more resident after a burst of orders). The workers spend their
  // time waiting: pushing 1000 orders through the program took as long.
  mallopt(M_ARENA_MAX, 2);

  // Whatever the program creates (database, logs, dumps, downloads) is
  // readable by the operator's account alone.
  umask(077);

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
  // Folders and files left by earlier versions get the same modes.
  pos::EnsurePrivateDir(programDir + "/log");
  pos::NarrowFilesIn(programDir + "/log");
  struct stat dumpDir;
  if (stat((programDir + "/dump").c_str(), &dumpDir) == 0) {
    pos::EnsurePrivateDir(programDir + "/dump");
    pos::NarrowFilesIn(programDir + "/dump");
  }
  // libX11 compiles the locale's Compose table for the input method each
  // time a display is opened (some 15 ms of processor time before the login
  // window shows) unless it may keep the result in a cache folder; without
  // one named by the operator, the program keeps it in cache/ beside its
  // other files. libX11 uses such a cache for accounts other than root only,
  // and compiles the table again once a day.
  if (std::getenv("XCOMPOSECACHE") == nullptr && pos::EnsurePrivateDir(programDir + "/cache")) {
    setenv("XCOMPOSECACHE", (programDir + "/cache").c_str(), 0);
  }
  pos::LoadSettings();
  // Plain passwords remembered by earlier versions become their keys.
  pos::ConvertRememberedPasswords();
  curl_global_init(CURL_GLOBAL_ALL);

  const int status = RunWindows();

  pos::ShutdownLogging();
  return status;
}
