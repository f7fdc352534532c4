// The windowed part of start-up for the core-only build (no toolkit): the
// crash reporter's box stays a log line and no window is shown.
#include "mainwindows.h"

#include "tool/logging.h"

void PrepareCrashReporterBox() {}

int RunWindows() {
  POS_LOG("built without windows; the program ends after start-up");
  return 0;
}
