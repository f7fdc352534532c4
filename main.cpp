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
#include "tool/logging.h"
#include "tool/settingscatalogue.h"

int main(int argc, char** argv) {
  const std::string programDir = pos::platform::GetProgramDir();

  pos::InitLogging(programDir);
  pos::LoadSettings();
  curl_global_init(CURL_GLOBAL_ALL);

  pos::ShutdownLogging();
  return 0;
}
