// The operating-system side of crash handling: catching the fatal signals,
// describing the machine state of the crashed thread into a dump file, and
// starting the crash reporter. The program's own steps (where dumps go, what
// they are called, what the operator is told) live in tool/cexceptiondmp.
//
// Signals handled: SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT, on an
// alternate signal stack, so a stack overflow of the thread that installed
// them can still be reported. Other threads run their handler on their own
// stack: a stack overflow there ends the process without a dump.
//
// Only one crash is handled. A second thread that crashes while the first
// is being handled writes one line to standard error and waits until the
// process ends; a crash inside the handler itself ends the process at once.
// When the callback returns the process ends with _exit(128 + signal), so the
// system's own crash report (core dump) is not produced.
//
// Threads and timing:
//   InstallCrashSignals, RemoveCrashSignals   any thread, outside a crash;
//                                             not async-signal-safe (they
//                                             prepare what a crash needs).
//   everything else                          async-signal-safe: called on
//                                             the crashed thread inside the
//                                             handler (and usable anywhere).
#pragma once

#include <cstddef>
#include <cstdint>

namespace pos::platform {

// What is known about a crash when the callback runs.
struct CrashFault {
  int signal = 0;
  int code = 0;                 // the signal's code (si_code)
  std::uintptr_t address = 0;   // the faulting address (si_addr)
  long thread_id = 0;           // kernel thread id of the crashed thread
  long sender_pid = 0;          // process that sent the signal, when one did (kill)
  const void* context = nullptr;  // the crashed thread's machine context (opaque)
};

// Runs on the crashed thread inside the signal handler.
using CrashCallback = void (*)(const CrashFault& fault);

// Prepares crash handling and installs `callback` for the fatal signals:
// an alternate stack for the calling thread, the stack unwinder loaded, the
// local time zone's offset taken. False when a handler cannot be installed.
bool InstallCrashSignals(CrashCallback callback);

// Puts the default actions back for the fatal signals.
void RemoveCrashSignals();

// "SIGSEGV", ... ; "signal" for others.
const char* CrashSignalName(int signal);
// "SEGV_MAPERR", "SI_USER", ... ; "" when unknown.
const char* CrashCodeName(int signal, int code);

// Seconds since the Unix epoch, and the local zone's offset from UTC in
// seconds as taken at install time (a change of daylight saving time while
// the program runs is not followed).
long long CrashClockSeconds();
long CrashUtcOffsetSeconds();

// Whether `path` is a directory; otherwise tries to create it (0755).
enum class CrashDirState { kPresent, kCreated, kFailed };
CrashDirState EnsureCrashDirectory(const char* path);

// Creates (or truncates) `path` for writing; -1 when it cannot.
int CreateCrashFile(const char* path);
void CloseCrashFile(int fd);
// Writes all of `data`; false on any failure (a full disk, an I/O error).
bool WriteCrash(int fd, const char* data, std::size_t length);

// Writes the sections "[fault]", "[registers]", "[backtrace]" and
// "[modules]" describing `fault` (format in README.md, "Crash dumps").
// False when any write failed.
bool WriteCrashState(int fd, const CrashFault& fault);

// Starts `argv[0]`'s program — the running executable itself — with `argv`
// and the current environment plus `extraEnv` ("NAME=value"), and waits for
// it. Returns its exit status, 128 + signal when a signal ended it, 127 when
// the program could not be run, -1 when no process could be made. No
// allocation: usable in the crashed process.
int RunSelfAndWait(char* const argv[], const char* extraEnv);

}  // namespace pos::platform
