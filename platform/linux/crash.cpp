// Crash handling on Linux: signal handlers on an alternate stack, the
// machine state of the crashed thread written with async-signal-safe calls
// only, and the crash reporter started with clone + execve.
//
// Sections of this file:
//   1. state prepared at install time
//   2. the signal handler (one crash only)
//   3. names of signals and codes
//   4. files and the clock
//   5. /proc/self/maps: read once per crash, used for modules and backtrace
//   6. registers, backtrace and the whole state
//   7. starting the reporter
//
// Why backtrace() is safe here: glibc's backtrace() loads libgcc_s with
// dlopen (allocation, loader lock) on its first call only; InstallCrashSignals
// makes that first call, so inside a crash it walks the stack with libgcc's
// unwinder, which on Debian 12 (GCC 12, glibc 2.36) finds unwind tables
// through _dl_find_object, without locks or allocation. Walking frame
// pointers instead would fail in optimised code, which omits them.
//
// Why the time zone offset is taken at install time: localtime() and
// localtime_r() may read /etc/localtime and take a lock, so the crash reads
// the clock with clock_gettime() and adds the offset taken at start.
#include "platform/crash.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "tool/crashtext.h"

extern char** environ;

namespace pos::platform {

// ---------------------------------------------------------------------------
// 1. state prepared at install time
// ---------------------------------------------------------------------------
namespace {

const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// The alternate stack of the installing thread. The handler keeps its big
// buffers in static storage, so the stack needs room for the unwinder only.
constexpr std::size_t kAltStackSize = 64 * 1024;
alignas(16) char g_altStack[kAltStackSize];

std::atomic<CrashCallback> g_callback{nullptr};
std::atomic<long> g_crashOwner{0};  // thread id of the thread handling the crash
long g_utcOffset = 0;

long CurrentThreadId() { return static_cast<long>(syscall(SYS_gettid)); }

// ---------------------------------------------------------------------------
// 2. the signal handler
// ---------------------------------------------------------------------------
void WriteToStderr(const CrashText& text) { WriteCrash(STDERR_FILENO, text.data(), text.size()); }

void OnFatalSignal(int signo, siginfo_t* info, void* context) {
  const long tid = CurrentThreadId();
  long owner = 0;
  if (!g_crashOwner.compare_exchange_strong(owner, tid)) {
    CrashBuffer<160> line;
    if (owner == tid) {
      // The handler itself crashed: no second dump, no second reporter.
      line.Add("crash while handling a crash (").Add(CrashSignalName(signo)).Add("); ending\n");
      WriteToStderr(line);
      _exit(128 + signo);
    }
    line.Add("thread ").Dec(tid).Add(" crashed (").Add(CrashSignalName(signo));
    line.Add(") while another crash is handled; it waits for the process to end\n");
    WriteToStderr(line);
    for (;;) pause();
  }

  CrashFault fault;
  fault.signal = signo;
  fault.thread_id = tid;
  fault.context = context;
  if (info != nullptr) {
    fault.code = info->si_code;
    if (info->si_code <= 0) {
      fault.sender_pid = info->si_pid;  // sent by kill() or raise(): no faulting address
    } else {
      fault.address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    }
  }
  CrashCallback callback = g_callback.load();
  if (callback != nullptr) callback(fault);
  _exit(128 + signo);
}

void PrepareAltStack() {
  stack_t current;
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;  // keep one set up already
  stack_t ours{};
  ours.ss_sp = g_altStack;
  ours.ss_size = sizeof g_altStack;
  ours.ss_flags = 0;
  sigaltstack(&ours, nullptr);
}

}  // namespace

bool InstallCrashSignals(CrashCallback callback) {
  // Load the unwinder now (see the top of this file).
  void* frames[4];
  backtrace(frames, 4);

  tzset();
  const time_t now = time(nullptr);
  struct tm local {};
  if (localtime_r(&now, &local) != nullptr) g_utcOffset = local.tm_gmtoff;

  PrepareAltStack();
  g_callback.store(callback);

  struct sigaction action {};
  action.sa_sigaction = &OnFatalSignal;
  sigemptyset(&action.sa_mask);
  // SA_NODEFER: a fault inside the handler re-enters it and is recognised
  // there, instead of killing the process with a core dump.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  bool ok = true;
  for (int signo : kFatalSignals) {
    if (sigaction(signo, &action, nullptr) != 0) ok = false;
  }
  return ok;
}

void RemoveCrashSignals() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int signo : kFatalSignals) sigaction(signo, &action, nullptr);
  g_callback.store(nullptr);
}

// ---------------------------------------------------------------------------
// 3. names of signals and codes
// ---------------------------------------------------------------------------
const char* CrashSignalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

const char* CrashCodeName(int signal, int code) {
  switch (code) {  // codes of signals sent by a process, the same for every signal
    case SI_USER: return "SI_USER";
    case SI_QUEUE: return "SI_QUEUE";
    case SI_TKILL: return "SI_TKILL";
    default: break;
  }
  if (signal == SIGSEGV) {
    switch (code) {
      case SEGV_MAPERR: return "SEGV_MAPERR";
      case SEGV_ACCERR: return "SEGV_ACCERR";
      default: return "";
    }
  }
  if (signal == SIGBUS) {
    switch (code) {
      case BUS_ADRALN: return "BUS_ADRALN";
      case BUS_ADRERR: return "BUS_ADRERR";
      case BUS_OBJERR: return "BUS_OBJERR";
      default: return "";
    }
  }
  if (signal == SIGFPE) {
    switch (code) {
      case FPE_INTDIV: return "FPE_INTDIV";
      case FPE_INTOVF: return "FPE_INTOVF";
      case FPE_FLTDIV: return "FPE_FLTDIV";
      case FPE_FLTOVF: return "FPE_FLTOVF";
      case FPE_FLTUND: return "FPE_FLTUND";
      case FPE_FLTRES: return "FPE_FLTRES";
      case FPE_FLTINV: return "FPE_FLTINV";
      case FPE_FLTSUB: return "FPE_FLTSUB";
      default: return "";
    }
  }
  if (signal == SIGILL) {
    switch (code) {
      case ILL_ILLOPC: return "ILL_ILLOPC";
      case ILL_ILLOPN: return "ILL_ILLOPN";
      case ILL_ILLADR: return "ILL_ILLADR";
      case ILL_ILLTRP: return "ILL_ILLTRP";
      case ILL_PRVOPC: return "ILL_PRVOPC";
      case ILL_PRVREG: return "ILL_PRVREG";
      case ILL_COPROC: return "ILL_COPROC";
      case ILL_BADSTK: return "ILL_BADSTK";
      default: return "";
    }
  }
  return "";
}

// ---------------------------------------------------------------------------
// 4. files and the clock
// ---------------------------------------------------------------------------
long long CrashClockSeconds() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<long long>(now.tv_sec);
}

long CrashUtcOffsetSeconds() { return g_utcOffset; }

CrashDirState EnsureCrashDirectory(const char* path) {
  struct stat st {};
  if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) return CrashDirState::kPresent;
  // Dumps hold memory of the program (orders, accounts): the operator's own.
  if (mkdir(path, 0700) == 0) return CrashDirState::kCreated;
  if (errno == EEXIST && stat(path, &st) == 0 && S_ISDIR(st.st_mode)) return CrashDirState::kPresent;
  return CrashDirState::kFailed;
}

int CreateCrashFile(const char* path) {
  int fd;
  do {
    fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

void CloseCrashFile(int fd) {
  if (fd >= 0) close(fd);
}

bool WriteCrash(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

// ---------------------------------------------------------------------------
// 5. /proc/self/maps
// ---------------------------------------------------------------------------
namespace {

struct Mapping {
  std::uintptr_t start;
  std::uintptr_t end;
  std::uintptr_t offset;  // offset of the mapping in its file
  char read;             // 'r' when readable
  const char* path;      // into g_maps, not terminated
  std::size_t path_length;
};

// Large enough for the maps of the program and of a sanitizer build; what
// does not fit is still copied into the dump, only not used for lookups.
constexpr std::size_t kMapsCapacity = 1024 * 1024;
constexpr std::size_t kMaxMappings = 8192;
char g_maps[kMapsCapacity];
std::size_t g_mapsSize = 0;
Mapping g_mappings[kMaxMappings];
std::size_t g_mappingCount = 0;

std::uintptr_t ParseHex(const char*& p, const char* end) {
  std::uintptr_t value = 0;
  for (; p < end; ++p) {
    const char c = *p;
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else break;
    value = value * 16 + static_cast<std::uintptr_t>(digit);
  }
  return value;
}

const char* SkipField(const char* p, const char* end) {
  while (p < end && *p != ' ') ++p;
  while (p < end && *p == ' ') ++p;
  return p;
}

// One line: "start-end perms offset dev inode   path".
void ParseMapsLine(const char* p, const char* end) {
  if (g_mappingCount >= kMaxMappings) return;
  Mapping m{};
  m.start = ParseHex(p, end);
  if (p >= end || *p != '-') return;
  ++p;
  m.end = ParseHex(p, end);
  while (p < end && *p == ' ') ++p;
  m.read = p < end ? *p : '-';
  p = SkipField(p, end);  // perms
  m.offset = ParseHex(p, end);
  p = SkipField(p, end);  // offset
  p = SkipField(p, end);  // dev
  p = SkipField(p, end);  // inode
  m.path = p;
  m.path_length = static_cast<std::size_t>(end - p);
  g_mappings[g_mappingCount++] = m;
}

// Reads as much of /proc/self/maps as fits; returns the open file (to copy
// the rest later) or -1.
int LoadMaps() {
  g_mapsSize = 0;
  g_mappingCount = 0;
  int fd;
  do {
    fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  while (g_mapsSize < kMapsCapacity) {
    const ssize_t n = read(fd, g_maps + g_mapsSize, kMapsCapacity - g_mapsSize);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    g_mapsSize += static_cast<std::size_t>(n);
  }
  const char* line = g_maps;
  const char* end = g_maps + g_mapsSize;
  for (const char* p = g_maps; p < end; ++p) {
    if (*p != '\n') continue;
    ParseMapsLine(line, p);
    line = p + 1;
  }
  return fd;
}

bool SamePath(const Mapping& a, const Mapping& b) {
  return a.path_length == b.path_length && std::memcmp(a.path, b.path, a.path_length) == 0;
}

// The address a developer gives addr2line for `address` in `m`: relative to
// the module's first mapping for a shared object or position-independent
// program, the address itself for a program linked at a fixed address.
std::uintptr_t ModuleAddress(const Mapping& m, std::uintptr_t address) {
  const Mapping* first = &m;
  for (std::size_t i = 0; i < g_mappingCount; ++i) {
    if (SamePath(g_mappings[i], m)) {
      first = &g_mappings[i];
      break;
    }
  }
  // Only a file mapped from its start holds an ELF header; special mappings
  // such as [vvar] may fault when read.
  if (first->path_length > 0 && first->path[0] == '/' && first->offset == 0 &&
      first->read == 'r' && first->end - first->start >= 18) {
    const unsigned char* header = reinterpret_cast<const unsigned char*>(first->start);
    const bool elf = header[0] == 0x7F && header[1] == 'E' && header[2] == 'L' && header[3] == 'F';
    const unsigned elfType = header[16] | (header[17] << 8);  // e_type, little-endian hosts
    if (elf && elfType == 2) return address;                  // ET_EXEC
  }
  return address - first->start;
}

const Mapping* FindMapping(std::uintptr_t address) {
  for (std::size_t i = 0; i < g_mappingCount; ++i) {
    if (g_mappings[i].start <= address && address < g_mappings[i].end) return &g_mappings[i];
  }
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// 6. registers, backtrace and the whole state
// ---------------------------------------------------------------------------
namespace {

struct Writer {
  int fd;
  bool ok = true;
  void Put(const CrashText& text) {
    if (!WriteCrash(fd, text.data(), text.size())) ok = false;
  }
  void Put(const char* text) {
    std::size_t n = 0;
    while (text[n] != '\0') ++n;
    if (!WriteCrash(fd, text, n)) ok = false;
  }
};

void PutRegister(Writer& out, const char* name, std::uint64_t value) {
  CrashBuffer<64> line;
  line.Add(name).Add(' ').Hex(value, 16).Add('\n');
  out.Put(line);
}

// The program counter of the crashed thread, 0 when unknown.
std::uintptr_t ContextPc(const void* context) {
  if (context == nullptr) return 0;
  const ucontext_t* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
  (void)uc;
  return 0;
#endif
}

void PutRegisters(Writer& out, const void* context) {
  out.Put("[registers]\n");
  if (context == nullptr) return;
  const ucontext_t* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  static const struct {
    const char* name;
    int index;
  } kRegisters[] = {
      {"rax", REG_RAX}, {"rbx", REG_RBX},   {"rcx", REG_RCX},       {"rdx", REG_RDX},
      {"rsi", REG_RSI}, {"rdi", REG_RDI},   {"rbp", REG_RBP},       {"rsp", REG_RSP},
      {"r8", REG_R8},   {"r9", REG_R9},     {"r10", REG_R10},       {"r11", REG_R11},
      {"r12", REG_R12}, {"r13", REG_R13},   {"r14", REG_R14},       {"r15", REG_R15},
      {"rip", REG_RIP}, {"eflags", REG_EFL}, {"csgsfs", REG_CSGSFS}, {"err", REG_ERR},
      {"trapno", REG_TRAPNO}, {"cr2", REG_CR2},
  };
  for (const auto& r : kRegisters)
    PutRegister(out, r.name, static_cast<std::uint64_t>(uc->uc_mcontext.gregs[r.index]));
#elif defined(__aarch64__)
  for (int i = 0; i < 31; ++i) {
    CrashBuffer<8> name;
    name.Add('x').Dec(i);
    PutRegister(out, name.data(), uc->uc_mcontext.regs[i]);
  }
  PutRegister(out, "sp", uc->uc_mcontext.sp);
  PutRegister(out, "pc", uc->uc_mcontext.pc);
  PutRegister(out, "pstate", uc->uc_mcontext.pstate);
  PutRegister(out, "fault_address", uc->uc_mcontext.fault_address);
#else
  (void)uc;
  out.Put("(not recorded on this architecture)\n");
#endif
}

void PutFrame(Writer& out, int index, std::uintptr_t address) {
  CrashBuffer<512> line;
  line.Add('#').Dec(index).Add(' ').Hex(address, 16);
  const Mapping* m = FindMapping(address);
  if (m != nullptr && m->path_length > 0) {
    line.Add(' ').Add(m->path, m->path_length).Add('+').Hex(ModuleAddress(*m, address));
  } else {
    line.Add(" ?");
  }
  line.Add('\n');
  out.Put(line);
}

void PutBacktrace(Writer& out, const void* context) {
  out.Put("[backtrace]\n");
  constexpr int kMaxFrames = 128;
  static void* frames[kMaxFrames];
  const int count = backtrace(frames, kMaxFrames);
  const std::uintptr_t pc = ContextPc(context);

  // The walk starts inside this handler; the crashed code begins at the
  // frame whose address is the program counter saved in the context.
  int first = -1;
  for (int i = 0; i < count; ++i) {
    if (reinterpret_cast<std::uintptr_t>(frames[i]) == pc) {
      first = i;
      break;
    }
  }
  int index = 0;
  if (first < 0) {
    if (pc != 0) PutFrame(out, index++, pc);
    first = 0;  // the handler's own frames are kept rather than losing the walk
  }
  for (int i = first; i < count; ++i) PutFrame(out, index++, reinterpret_cast<std::uintptr_t>(frames[i]));
}

void PutModules(Writer& out, int mapsFd) {
  out.Put("[modules]\n");
  if (!WriteCrash(out.fd, g_maps, g_mapsSize)) out.ok = false;
  if (mapsFd < 0) return;
  char chunk[4096];
  for (;;) {  // the rest of a maps file larger than the buffer
    const ssize_t n = read(mapsFd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (!WriteCrash(out.fd, chunk, static_cast<std::size_t>(n))) out.ok = false;
  }
}

}  // namespace

bool WriteCrashState(int fd, const CrashFault& fault) {
  Writer out{fd};
  const int mapsFd = LoadMaps();

  CrashBuffer<256> line;
  out.Put("[fault]\n");
  line.Add("signal: ").Dec(fault.signal).Add(' ').Add(CrashSignalName(fault.signal)).Add('\n');
  out.Put(line);
  line.Clear();
  line.Add("code: ").Dec(fault.code);
  const char* codeName = CrashCodeName(fault.signal, fault.code);
  if (*codeName != '\0') line.Add(' ').Add(codeName);
  line.Add('\n');
  out.Put(line);
  line.Clear();
  line.Add("address: ").Hex(fault.address, 16).Add('\n');
  out.Put(line);
  line.Clear();
  line.Add("thread: ").Dec(fault.thread_id).Add('\n');
  out.Put(line);
  if (fault.sender_pid != 0) {
    line.Clear();
    line.Add("sender: ").Dec(fault.sender_pid).Add('\n');
    out.Put(line);
  }

  PutRegisters(out, fault.context);
  PutBacktrace(out, fault.context);
  PutModules(out, mapsFd);
  if (mapsFd >= 0) close(mapsFd);
  return out.ok;
}

// ---------------------------------------------------------------------------
// 7. starting the reporter
// ---------------------------------------------------------------------------
namespace {

constexpr std::size_t kMaxEnvironment = 1024;
char* g_childEnvironment[kMaxEnvironment];

bool SameVariable(const char* entry, const char* assignment) {
  for (; *assignment != '\0'; ++entry, ++assignment) {
    if (*entry != *assignment) return false;
    if (*assignment == '=') return true;
  }
  return false;
}

}  // namespace

int RunSelfAndWait(char* const argv[], const char* extraEnv) {
  std::size_t count = 0;
  for (char** e = environ; e != nullptr && *e != nullptr && count + 2 < kMaxEnvironment; ++e) {
    if (extraEnv == nullptr || !SameVariable(*e, extraEnv)) g_childEnvironment[count++] = *e;
  }
  if (extraEnv != nullptr) g_childEnvironment[count++] = const_cast<char*>(extraEnv);
  g_childEnvironment[count] = nullptr;

  // An ignored SIGCHLD would make the kernel reap the reporter unseen.
  struct sigaction childDefault {};
  childDefault.sa_handler = SIG_DFL;
  sigemptyset(&childDefault.sa_mask);
  sigaction(SIGCHLD, &childDefault, nullptr);

  // The bare clone system call, as fork() does it but without the C
  // library's part: fork() runs the atfork handlers and takes malloc's
  // locks, which a crash may hold. vfork() would share this stack, which
  // here is the alternate signal stack, with the child; sanitizers cannot
  // follow that. The child only resets its signal mask and execs.
  const pid_t pid = static_cast<pid_t>(syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0));
  if (pid == 0) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve("/proc/self/exe", argv, g_childEnvironment);  // the running program, even if replaced on disk
    execve(argv[0], argv, g_childEnvironment);
    _exit(127);
  }
  if (pid < 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace pos::platform
