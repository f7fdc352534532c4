// pos-crashprog: links the crash handler and crashes on purpose.
//
//   pos-crashprog [--version=TEXT] MODE
//   pos-crashprog --report-crash FILE KEY [notes]   (started by the handler)
//
// The crash modes:
//   null         writes through a null pointer on the main thread (SIGSEGV)
//   abort        calls std::abort (SIGABRT)
//   terminate    lets an exception escape main (std::terminate, then SIGABRT)
//   fpe          divides an integer by zero (SIGFPE)
//   ill          executes an undefined instruction (SIGILL)
//   bus          reads a mapped page past the end of its file (SIGBUS)
//   stack-overflow  recurses until the main thread's stack is used up
//   worker-null  writes through a null pointer on a second thread
//   two-threads  the main thread writes through a null pointer; a second
//                thread waits until the dump file exists and then does the
//                same, so it crashes while the first crash is handled
// --version=TEXT replaces the version in the dump and the object key
// (--version= gives the empty version of a build without one).
//
// As reporter it runs the real one (pos::RunCrashReporter), with message
// boxes recorded instead of shown when CRASHPROG_BOX_LOG names a file: each
// box appends one line "caption|type|text" with line breaks in the text
// written as "\n". Test controls, read from the environment:
//   CRASHPROG_BOX_WAIT_FILE, CRASHPROG_BOX_WAIT_TEXT
//       the box waits (at most 60 s) until that file contains that text
//   CRASHPROG_CRASH_IN_REPORTER=1
//       the box crashes the reporter (a null write) instead of recording
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/messagebox.h"
#include "platform/programdir.h"
#include "tool/cexceptiondmp.h"

// Kept out of line and named, so a dump's backtrace can be checked for them.
extern "C" {
__attribute__((noinline, no_sanitize("undefined"))) void CrashprogNullWrite() {
  // Both volatile: the compiler can neither see the null nor drop the store.
  volatile int* volatile target = nullptr;
  *target = 42;
}

__attribute__((noinline)) void CrashprogIllegalInstruction() { __builtin_trap(); }

// A page mapped from an empty file: reading it is a bus error.
__attribute__((noinline)) int CrashprogBusError(const char* path) {
  const int fd = open(path, O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return 3;
  void* page = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
  if (page == MAP_FAILED) return 4;
  return *static_cast<volatile char*>(page);
}

volatile int g_recursionLimit = 1 << 30;  // never reached; keeps the recursion finite to the compiler

// Each call keeps a kilobyte on the stack until the stack is used up.
__attribute__((noinline)) int CrashprogRecurse(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth >= g_recursionLimit) return frame[0];
  return CrashprogRecurse(depth + 1) + frame[0];
}

__attribute__((noinline, no_sanitize("undefined"))) int CrashprogDivideByZero() {
  volatile int dividend = 1;  // both volatile: a real division instruction
  volatile int zero = 0;
  return dividend / zero;
}
}

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool DumpFileExists() {
  const std::string dir = pos::platform::GetProgramDir() + "/dump";
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  bool found = false;
  while (dirent* entry = readdir(d)) {
    const std::string name = entry->d_name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dmp") == 0) found = true;
  }
  closedir(d);
  return found;
}

void WaitUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

int RecordBox(const std::string& text, const std::string& caption, unsigned type) {
  const char* crash = std::getenv("CRASHPROG_CRASH_IN_REPORTER");
  if (crash != nullptr && std::strcmp(crash, "1") == 0) CrashprogNullWrite();

  const char* waitFile = std::getenv("CRASHPROG_BOX_WAIT_FILE");
  const char* waitText = std::getenv("CRASHPROG_BOX_WAIT_TEXT");
  if (waitFile != nullptr && waitText != nullptr) {
    WaitUntil([&] { return ReadAll(waitFile).find(waitText) != std::string::npos; });
  }

  std::string escaped;
  for (char c : text) {
    if (c == '\n') escaped += "\\n";
    else escaped += c;
  }
  std::ofstream log(std::getenv("CRASHPROG_BOX_LOG"), std::ios::app | std::ios::binary);
  log << caption << "|" << type << "|" << escaped << "\n";
  return pos::platform::kIdOk;
}

}  // namespace

int main(int argc, char** argv) {
  if (pos::IsCrashReporterCall(argc, argv)) {
    if (std::getenv("CRASHPROG_BOX_LOG") != nullptr) pos::platform::SetMessageBoxHandler(&RecordBox);
    return pos::RunCrashReporter(argc, argv);
  }

  int arg = 1;
  if (arg < argc && std::strncmp(argv[arg], "--version=", 10) == 0) {
    pos::SetCrashProgramVersion(argv[arg] + 10);
    ++arg;
  }
  const std::string mode = arg < argc ? argv[arg] : "";

  if (mode == "null") {
    CrashprogNullWrite();
  } else if (mode == "abort") {
    std::abort();
  } else if (mode == "terminate") {
    throw std::runtime_error("crashprog: nobody catches this");
  } else if (mode == "fpe") {
    return CrashprogDivideByZero();
  } else if (mode == "ill") {
    CrashprogIllegalInstruction();
  } else if (mode == "bus") {
    return CrashprogBusError((pos::platform::GetProgramDir() + "/empty.bin").c_str());
  } else if (mode == "stack-overflow") {
    return CrashprogRecurse(0);
  } else if (mode == "worker-null") {
    std::thread worker(&CrashprogNullWrite);
    worker.join();
  } else if (mode == "two-threads") {
    std::thread second([] {
      WaitUntil(&DumpFileExists);
      CrashprogNullWrite();
    });
    second.detach();
    CrashprogNullWrite();
  } else {
    std::fprintf(stderr, "unknown mode: %s\n", mode.c_str());
    return 2;
  }
  return 0;  // not reached after a crash
}
