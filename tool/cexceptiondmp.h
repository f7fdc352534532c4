// The program's crash handler and its crash reporter.
//
// Before main runs, a static initialiser in cexceptiondmp.cpp installs
// MyUnhandledExceptionFilter for the fatal signals (platform/crash.h) and a
// std::terminate handler that notes the uncaught exception and aborts. It
// also takes, once, what a crash needs later: the program's path, the dump
// directory and the version. A process started as the crash reporter (the
// environment variable POS_CRASH_REPORTER is set) installs nothing, so a
// crash of the reporter cannot start another reporter.
//
// On a crash, on the crashed thread, with async-signal-safe calls only:
//   1. dump/ in the program directory is created when it is missing;
//   2. the dump file dump/YYYY-MM-DD-hh-mm-ss.dmp (local time) is written
//      (format: README.md, "Crash dumps");
//   3. the program is started again as
//        <program> --report-crash <dump file> <object key> [notes]
//      and waited for; the notes say what the crashed process could not
//      log or show itself: --dump-dir-created, --dump-dir-failed,
//      --dump-file-failed, --dump-write-failed;
//   4. the process ends with exit status 128 + signal number.
//
// The reporter (RunCrashReporter) logs the dump directory's creation,
// uploads the dump (UploadDump, tool/ossupload.h) and shows the closing
// message box through platform/messagebox.h; when the dump file could not be
// created it shows "fail to create dump file:<path>" instead and uploads
// nothing.
//
// Threads: SetCrashProgramVersion at start-up, before threads start;
// IsCrashReporterCall and RunCrashReporter on the main thread, as the first
// thing main does; MyUnhandledExceptionFilter only on a crashed thread.
#pragma once

#include "platform/crash.h"

namespace pos {

// The Windows message box flags the crash boxes carry.
inline constexpr unsigned kMbIconHand = 0x10;      // MB_ICONHAND
inline constexpr unsigned kMbSystemModal = 0x1000;  // MB_SYSTEMMODAL

// Handles a crash as described above; returns 1 (the process is to end).
long MyUnhandledExceptionFilter(const platform::CrashFault& fault);

// Replaces the version written into dumps and object keys (the program's
// built-in version by default). An empty version gives keys beginning "/".
void SetCrashProgramVersion(const char* version);

// Whether the command line asks for the crash reporter:
// "--report-crash FILE KEY [notes]".
bool IsCrashReporterCall(int argc, char** argv);

// The crash reporter; returns the process exit status (0).
int RunCrashReporter(int argc, char** argv);

}  // namespace pos
