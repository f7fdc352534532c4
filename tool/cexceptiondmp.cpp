// The crash handler installed before main, the dump file it writes, and the
// crash reporter that uploads the dump and tells the operator.
#include "tool/cexceptiondmp.h"

#include <curl/curl.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <string>
#include <typeinfo>

#include "buildconfig.h"
#include "platform/messagebox.h"
#include "platform/programdir.h"
#include "platform/programversion.h"
#include "tool/crashtext.h"
#include "tool/logging.h"
#include "tool/ossupload.h"

namespace pos {
namespace {

// argv[1] of a self-run marks it as the crash reporter, and IsCrashReporterCall looks for it
// there.
const char* const kReporterArgument = "--report-crash";
// Given to the reporter's environment. The static constructor below sees POS_CRASH_REPORTER and
// installs no handlers in that process.
const char* const kReporterEnvironment = "POS_CRASH_REPORTER=1";
// Each of these notes is appended after the dump path and key to tell the reporter what went wrong
// while the dump was being made.
const char* const kNoteDirCreated = "--dump-dir-created";
const char* const kNoteDirFailed = "--dump-dir-failed";
const char* const kNoteFileFailed = "--dump-file-failed";
const char* const kNoteWriteFailed = "--dump-write-failed";

const char* const kClosingText =
    "程序遇到问题需要关闭,\n\n我们对此引起的不便表示抱歉，\n\n请重新运行软件。\n\n";
const char* const kClosingCaption = "墨凡托接单软件异常报告";

// --- taken at install time, read by the crashed thread ---
char g_programPath[PATH_MAX];
// Fixed arrays filled through CrashText, so the crash path reaches them without allocating.
char g_dumpDir[PATH_MAX];
char g_version[128];

// --- filled by the crash ---
char g_dumpPath[PATH_MAX + 64];
char g_objectKey[256];
char g_terminateNote[1024];
// Set only after the note is complete. WriteDump adds the [terminate] section only when it is
// true.
std::atomic<bool> g_terminateNoted{false};
// The handler that set_terminate replaced, put back by UninstallCrashHandler.
std::terminate_handler g_previousTerminate = nullptr;

void CopyText(char* target, std::size_t capacity, const char* text) {
  CrashText out(target, capacity);
  out.Add(text);
}

// An uncaught exception (or another call of std::terminate): note what is
// known for the dump, then abort, which the signal handler catches.
[[noreturn]] void OnTerminate() {
  CrashText note(g_terminateNote, sizeof g_terminateNote);
  // current_exception is non-null only when terminate runs while an exception is active.
  if (std::exception_ptr current = std::current_exception()) {
    note.Add("uncaught exception");
    if (const std::type_info* type = abi::__cxa_current_exception_type())
      note.Add(" of type ").Add(type->name());
    // Rethrowing is the only way to get at what(). Exceptions not derived from std::exception keep
    // just their type name, and catch (...) stops them from escaping.
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      note.Add(": ").Add(e.what());
    } catch (...) {
    }
  } else {
    note.Add("std::terminate called without an active exception");
  }
  g_terminateNoted.store(true);
  std::abort();
}

// Adapts the signal callback to the exported filter, whose return value is discarded here.
void OnCrash(const platform::CrashFault& fault) { MyUnhandledExceptionFilter(fault); }

// The head of the dump, the machine state, the end marker. False when a
// write failed.
bool WriteDump(int fd, const platform::CrashFault& fault, const CivilTime& t, long utcOffset) {
  // A failed write clears ok, but the remaining lines are still attempted, so as much of the dump
  // as possible reaches the file.
  bool ok = true;
  auto put = [&](const CrashText& text) {
    if (!platform::WriteCrash(fd, text.data(), text.size())) ok = false;
  };
  CrashBuffer<PATH_MAX + 64> line;
  line.Add("MORVANTO-POS CRASH DUMP 1\n");
  put(line);
  line.Clear();
  line.Add("version: ").Add(g_version).Add('\n');
  put(line);
  line.Clear();
  // Sign and size are split: an offset of -19800 s gives 330 minutes, written as "-05:30" (330 /
  // 60 = 5, 330 % 60 = 30).
  const long offsetMinutes = (utcOffset < 0 ? -utcOffset : utcOffset) / 60;
  line.Add("time: ").Dec(t.year).Add('-').Dec(t.month, 2).Add('-').Dec(t.day, 2);
  line.Add(' ').Dec(t.hour, 2).Add(':').Dec(t.minute, 2).Add(':').Dec(t.second, 2);
  line.Add(' ').Add(utcOffset < 0 ? '-' : '+').Dec(offsetMinutes / 60, 2).Add(':').Dec(offsetMinutes % 60, 2);
  line.Add('\n');
  put(line);
  line.Clear();
  line.Add("key: ").Add(g_objectKey).Add('\n');
  put(line);
  line.Clear();
  line.Add("program: ").Add(g_programPath).Add('\n');
  put(line);
  line.Clear();
  line.Add("pid: ").Dec(static_cast<long long>(getpid())).Add('\n');
  put(line);
  if (g_terminateNoted.load()) {
    line.Clear();
    line.Add("[terminate]\nreason: ").Add(g_terminateNote).Add('\n');
    put(line);
  }
  if (!platform::WriteCrashState(fd, fault)) ok = false;
  line.Clear();
  line.Add("[end]\n");
  put(line);
  return ok;
}

// Writes to file descriptor 2, standard error.
void WriteStderrLine(const CrashText& text) {
  platform::WriteCrash(2, text.data(), text.size());
}

// The static initialiser: the handler is in place before main runs.
class CExceptionDmp {
 public:
  // Runs during static initialisation of g_exceptionDmp, before main. The program path, dump
  // folder and version are copied now, so the crash path does not have to look them up.
  CExceptionDmp() {
    if (std::getenv("POS_CRASH_REPORTER") != nullptr) return;  // this process is a reporter
    const std::string programDir = platform::GetProgramDir();
    CopyText(g_programPath, sizeof g_programPath, platform::GetProgramPath().c_str());
    CopyText(g_dumpDir, sizeof g_dumpDir, (programDir + "/dump").c_str());
    // The one version the program shows everywhere (four parts).
    CopyText(g_version, sizeof g_version, platform::GetProgramVersion().c_str());
    g_previousTerminate = std::set_terminate(&OnTerminate);
    platform::InstallCrashSignals(&OnCrash);
  }
};

CExceptionDmp g_exceptionDmp;

// Removes the signal handlers and restores the terminate handler, so a crash in the reporter ends
// it without starting another reporter.
void UninstallCrashHandler() {
  platform::RemoveCrashSignals();
  if (g_previousTerminate != nullptr) std::set_terminate(g_previousTerminate);
}

}  // namespace

long MyUnhandledExceptionFilter(const platform::CrashFault& fault) {
  // 1. the dump directory
  const platform::CrashDirState dirState = platform::EnsureCrashDirectory(g_dumpDir);

  // 2. and 3. one reading of the clock names both the file and the object
  const long utcOffset = platform::CrashUtcOffsetSeconds();
  // File name and object key come from the same time value, so the two always match.
  const CivilTime t = CivilTimeFromUnix(platform::CrashClockSeconds(), utcOffset);
  CrashText path(g_dumpPath, sizeof g_dumpPath);
  path.Add(g_dumpDir).Add('/');
  AddDumpFileName(path, t);
  CrashText key(g_objectKey, sizeof g_objectKey);
  AddDumpObjectKey(key, g_version, t);

  // 4. and 5. the dump file
  const int fd = path.overflowed() ? -1 : platform::CreateCrashFile(g_dumpPath);
  bool written = false;
  if (fd >= 0) {
    written = WriteDump(fd, fault, t, utcOffset);
    platform::CloseCrashFile(fd);
  }

  // 6. and 7. the reporter uploads and tells the operator
  char* argv[8];
  int argc = 0;
  argv[argc++] = g_programPath;
  argv[argc++] = const_cast<char*>(kReporterArgument);
  argv[argc++] = g_dumpPath;
  argv[argc++] = g_objectKey;
  if (dirState == platform::CrashDirState::kCreated) argv[argc++] = const_cast<char*>(kNoteDirCreated);
  if (dirState == platform::CrashDirState::kFailed) argv[argc++] = const_cast<char*>(kNoteDirFailed);
  if (fd < 0) argv[argc++] = const_cast<char*>(kNoteFileFailed);
  else if (!written) argv[argc++] = const_cast<char*>(kNoteWriteFailed);
  argv[argc] = nullptr;
  // The crashed process waits for the reporter. Only a non-zero status is reported, on standard
  // error, together with the dump path.
  const int status = platform::RunSelfAndWait(argv, kReporterEnvironment);
  if (status != 0) {
    CrashBuffer<PATH_MAX + 128> line;
    line.Add("crash reporter ended with status ").Dec(status).Add("; dump: ").Add(g_dumpPath).Add('\n');
    WriteStderrLine(line);
  }
  // Always 1, whatever happened to the dump or the reporter.
  return 1;
}

void SetCrashProgramVersion(const char* version) {
  // A null version is stored as the empty string.
  CopyText(g_version, sizeof g_version, version != nullptr ? version : "");
}

bool IsCrashReporterCall(int argc, char** argv) {
  // Needs the program name, the flag, the dump path and the key.
  return argc >= 4 && std::strcmp(argv[1], kReporterArgument) == 0;
}

int RunCrashReporter(int argc, char** argv) {
  // A crash from here on ends this process the ordinary way.
  UninstallCrashHandler();
  if (!IsCrashReporterCall(argc, argv)) return 2;

  const std::string dumpPath = argv[2];
  const std::string key = argv[3];
  bool dirCreated = false, dirFailed = false, fileFailed = false, writeFailed = false;
  // The notes after the key are matched in any order, and unknown arguments are ignored.
  for (int i = 4; i < argc; ++i) {
    dirCreated = dirCreated || std::strcmp(argv[i], kNoteDirCreated) == 0;
    dirFailed = dirFailed || std::strcmp(argv[i], kNoteDirFailed) == 0;
    fileFailed = fileFailed || std::strcmp(argv[i], kNoteFileFailed) == 0;
    writeFailed = writeFailed || std::strcmp(argv[i], kNoteWriteFailed) == 0;
  }

  InitLogging(platform::GetProgramDir());
  if (dirCreated) POS_LOG("新建 dump 目录成功！");
  if (dirFailed) POS_LOG("新建 dump 目录失败！");

  // Without a dump file there is nothing to upload. The operator sees the path in a system-modal
  // box and the reporter ends with 0.
  if (fileFailed) {
    platform::ShowMessageBox("fail to create dump file:" + dumpPath, "dump",
                             kMbIconHand | kMbSystemModal);
    ShutdownLogging();
    return 0;
  }
  if (writeFailed) POS_LOG("dump file incomplete, writing it failed: " << dumpPath);

  // The reporter is a fresh process, so curl is initialised here before UploadDump uses it.
  curl_global_init(CURL_GLOBAL_ALL);
  UploadDump(dumpPath, key);
  platform::ShowMessageBox(kClosingText, kClosingCaption, kMbIconHand | kMbSystemModal);
  ShutdownLogging();
  return 0;
}

}  // namespace pos
