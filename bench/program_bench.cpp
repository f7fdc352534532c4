// program_bench: the real program, whole, under Xvfb against the demo stack
// (scripts/demo-stack.sh on 127.0.17.x, orders only on demand). It prints
//
//   - the start-up's timeline: logging ready, settings opened, fontconfig,
//     first font, skin, X display, login window drawn;
//   - start -> login window drawn, and click on 登 录 -> main window with its
//     orders drawn (times from bench/presentprobe.c, loaded with LD_PRELOAD,
//     which notes when each picture reaches the X server), and the processor
//     time spent until the login window's first picture (by the UI thread,
//     by the whole process: steadier than wall times on a busy machine);
//   - resident memory (VmRSS) at the login window, with the main window and
//     20 orders listed, and after every quarter of ORDERS more pushed orders;
//   - whether an OpenGL stack (libGL, libLLVM, swrast/dri) is mapped;
//   - wake-ups while nothing happens: the context switches of every thread
//     of the program over IDLE seconds, by thread name.
//
// Usage: program_bench [--runs N] [--orders N] [--idle SECONDS] [--env NAME=VALUE]... [--session-bus] [--keep]
// --env adds a variable to the program's environment (to compare settings
// of a library, e.g. MALLOC_ARENA_MAX=2). --session-bus gives the program a
// private D-Bus session bus, as a desktop session has (without one, SDL
// starts dbus-launch --autolaunch while it opens the display). The program is started and logged in RUNS times (default 5; the times
// printed are the medians); the last one stays for the memory and idle
// figures.
// Lines starting with "RESULT" are read by bench/run-all.sh.
//
// The program directory gets automatic confirmation, the new-order voice
// and its 30-second reminder switched off, so the 新订单 page stays full (20
// rows of the newest unconfirmed orders) and no backlog of alert sounds (one
// every 8 s) is still being played when the quiet time is measured.
#include <curl/curl.h>
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/sessionbus.h"
#include "support/xvfb.h"

extern char** environ;

namespace {

const char* const kNet = "127.0.17";

double NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string LoadAverage() {
  std::string l = ReadAll("/proc/loadavg");
  std::istringstream in(l);
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// Polls `done` every 10 ms for at most `limitMs`; on time-out says what was
// awaited on stderr.
bool WaitFor(const std::function<bool()>& done, double limitMs, const std::string& what) {
  const double end = NowMs() + limitMs;
  while (NowMs() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (done()) return true;
  std::fprintf(stderr, "program_bench: waited %.0f s for %s; giving up\n", limitMs / 1000, what.c_str());
  return false;
}

long StatusKb(pid_t pid, const char* field) {
  std::istringstream in(ReadAll("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field) + 1);
  }
  return -1;
}

// User + system ticks of the whole process.
long CpuTicks(pid_t pid) {
  std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
  std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream in(stat.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; in >> field; ++i) {
    if (i == 14) utime = std::atol(field.c_str());
    if (i == 15) {
      stime = std::atol(field.c_str());
      break;
    }
  }
  return utime + stime;
}

// Waits until the process used no processor time for `quietMs` in a row.
bool WaitQuiet(pid_t pid, double quietMs, double limitMs, const std::string& what) {
  long last = CpuTicks(pid);
  double since = NowMs();
  return WaitFor(
      [&] {
        long now = CpuTicks(pid);
        if (now != last) {
          last = now;
          since = NowMs();
        }
        return NowMs() - since >= quietMs;
      },
      limitMs, what + " to go quiet");
}

// "anon A file F shmem S": what the resident memory is made of, in kB
// (malloc and stacks; mapped libraries and fonts; the X server's shared
// window image).
std::string RssParts(pid_t pid) {
  return "anon " + std::to_string(StatusKb(pid, "RssAnon")) + " file " + std::to_string(StatusKb(pid, "RssFile")) +
         " shmem " + std::to_string(StatusKb(pid, "RssShmem"));
}

std::string GlStack(pid_t pid) {
  std::istringstream in(ReadAll("/proc/" + std::to_string(pid) + "/maps"));
  std::string line;
  std::vector<std::string> found;
  while (std::getline(in, line)) {
    for (const char* lib : {"libGL", "libEGL", "libLLVM", "swrast", "_dri.so", "libgallium"}) {
      if (line.find(lib) == std::string::npos) continue;
      std::string name = line.substr(line.rfind('/') + 1);
      if (std::find(found.begin(), found.end(), name) == found.end()) found.push_back(name);
    }
  }
  if (found.empty()) return "none";
  std::string all;
  for (const auto& f : found) all += (all.empty() ? "" : ",") + f;
  return all;
}

struct ThreadCount {
  std::string name;
  long switches = 0;
};

// Context switches (voluntary + involuntary) of each thread, by thread id.
std::map<int, ThreadCount> Switches(pid_t pid) {
  std::map<int, ThreadCount> result;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(dir.c_str());
  if (!d) return result;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::istringstream in(ReadAll(dir + "/" + e->d_name + "/status"));
    std::string line;
    ThreadCount t;
    while (std::getline(in, line)) {
      if (line.rfind("Name:", 0) == 0) t.name = line.substr(line.find_first_not_of(" \t", 5));
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        t.switches += std::atol(line.c_str() + line.find(':') + 1);
    }
    const int tid = std::atoi(e->d_name);
    if (tid == pid) t.name = "UI/" + t.name;  // the main thread runs the UI
    result[tid] = t;
  }
  closedir(d);
  return result;
}

// Context switches per second of all threads of `pid` over `seconds` in
// which nothing happens; with `byName`, one line per thread name too.
double WakeupsPerSecond(pid_t pid, int seconds, bool byName) {
  const auto before = Switches(pid);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const auto after = Switches(pid);
  std::map<std::string, std::pair<long, int>> names;  // switches, threads
  long total = 0;
  for (const auto& [tid, t] : after) {
    auto b = before.find(tid);
    const long d = t.switches - (b == before.end() ? 0 : b->second.switches);
    names[t.name].first += d;
    names[t.name].second += 1;
    total += d;
  }
  if (byName) {
    for (const auto& [name, v] : names)
      std::printf("  %-16s x%d  %6ld  (%.2f/s)\n", name.c_str(), v.second, v.first,
                  static_cast<double>(v.first) / seconds);
  }
  return static_cast<double>(total) / seconds;
}

// The presents the probe noted: time, window size, dark share.
struct Present {
  double ms;
  int w, h;
  long dark;
  double uiCpuMs, cpuMs;  // processor time of the UI thread, of the process
};

std::vector<Present> Presents(const std::string& file) {
  std::vector<Present> list;
  std::istringstream in(ReadAll(file));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    long long ns, uiCpu, cpu;
    Present p{};
    if (!(fields >> ns >> p.w >> p.h >> p.dark >> uiCpu >> cpu)) continue;  // a "mark" line
    p.ms = ns / 1e6;
    p.uiCpuMs = uiCpu / 1e6;
    p.cpuMs = cpu / 1e6;
    list.push_back(p);
  }
  return list;
}

// The start-up milestones the probe noted ("mark <ns> <name> <cpu ns>"), by
// name: when (CLOCK_MONOTONIC ms) and the process's processor time then (ms).
std::map<std::string, std::pair<double, double>> Marks(const std::string& file) {
  std::map<std::string, std::pair<double, double>> marks;
  std::istringstream in(ReadAll(file));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string word, name;
    long long ns = 0, cpu = 0;
    if (fields >> word >> ns >> name >> cpu && word == "mark") marks.emplace(name, std::make_pair(ns / 1e6, cpu / 1e6));
  }
  return marks;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// The sandbox's command channel (DIR/admin: URL, token).
class Sandbox {
 public:
  bool Open(const std::string& dir) {
    std::istringstream in(ReadAll(dir + "/admin"));
    std::getline(in, url_);
    std::getline(in, token_);
    curl_ = curl_easy_init();
    return !url_.empty() && !token_.empty() && curl_;
  }
  ~Sandbox() {
    if (curl_) curl_easy_cleanup(curl_);
  }
  bool Command(const std::string& command) {
    const std::string url = url_ + "/admin/" + command;
    curl_slist* headers = curl_slist_append(nullptr, ("X-Sandbox-Token: " + token_).c_str());
    std::string reply;
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, +[](char* p, size_t s, size_t n, void* u) {
      static_cast<std::string*>(u)->append(p, s * n);
      return s * n;
    });
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &reply);
    const CURLcode rc = curl_easy_perform(curl_);
    curl_slist_free_all(headers);
    if (rc != CURLE_OK || reply.find("\"ok\":true") == std::string::npos) {
      std::fprintf(stderr, "program_bench: sandbox command %s failed: %s %s\n", command.c_str(),
                   curl_easy_strerror(rc), reply.c_str());
      return false;
    }
    return true;
  }

 private:
  std::string url_, token_;
  CURL* curl_ = nullptr;
};

double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int Run(int runs, int orders, int idleSeconds, bool keep, bool sessionBus, const std::vector<std::string>& extraEnv) {
  std::printf("program_bench: load average %s at the start\n", LoadAverage().c_str());
  char pattern[] = "/tmp/program-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::string dir = pattern;
  const std::string stack = dir + "/stack";
  const std::string prog = stack + "/program";
  const std::string stackCmd = std::string(POS_SOURCE_DIR) + "/scripts/demo-stack.sh";
  const std::string stackArgs = " --dir " + Quote(stack) + " --build " + Quote(POS_BUILD_DIR) + " --net " + kNet;
  if (std::system((stackCmd + " start" + stackArgs + " --interval 0 >" + Quote(dir + "/stack.out") + " 2>&1").c_str()) !=
      0) {
    std::fprintf(stderr, "program_bench: the demo stack did not start:\n%s\n", ReadAll(dir + "/stack.out").c_str());
    return 1;
  }
  int status = 1;
  pid_t pid = -1;
  {
    uitest::XvfbServer xvfb;
    pos::test::SessionBus bus;
    Sandbox sandbox;
    std::string sql = "INSERT OR REPLACE INTO pos_config(name, value) VALUES "
                      "('setting_is_new_waimai_autoconfirm', '0'), ('setting_is_new_waimai_voice', '0'), "
                      "('setting_is_new_waimai_voice_repeat', '0');";
    if (std::system(("sqlite3 " + Quote(prog + "/db/pos.db") + " " + Quote(sql)).c_str()) != 0) {
      std::fprintf(stderr, "program_bench: cannot change the program's settings\n");
    } else if (!xvfb.Start("1280x800x24")) {
      std::fprintf(stderr, "program_bench: Xvfb did not start\n");
    } else if (sessionBus && !bus.Start()) {
      std::fprintf(stderr, "program_bench: no private session bus (dbus-daemon)\n");
    } else if (!sandbox.Open(stack)) {
      std::fprintf(stderr, "program_bench: no command channel in %s\n", stack.c_str());
    } else {
      // at least 20 new orders waiting for the first page
      bool ok = true;
      for (int i = 0; i < 24 && ok; ++i) ok = sandbox.Command("new-order");
      std::vector<std::string> env;
      for (char** e = environ; *e; ++e) {
        std::string v = *e;
        if (v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0 || v.rfind("POS_", 0) == 0 ||
            v.rfind("LD_PRELOAD=", 0) == 0)
          continue;
        env.push_back(v);
      }
      env.push_back("DISPLAY=" + xvfb.display());
      env.push_back("POS_HOME=" + prog);
      env.push_back("XDG_CONFIG_HOME=" + dir + "/config");
      env.push_back("LD_PRELOAD=" + std::string(POS_PROBE_PATH));
      // without a session bus SDL's D-Bus connection starts dbus-launch
      // --autolaunch, which a desktop session never needs
      if (sessionBus) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus.address());
      env.insert(env.end(), extraEnv.begin(), extraEnv.end());
      auto first = [](const std::string& file, const std::function<bool(const Present&)>& which, double after) {
        for (const Present& p : Presents(file))
          if (p.ms >= after && which(p)) return p.ms;
        return -1.0;
      };
      auto isLogin = [](const Present& p) { return p.w == 420 && p.h == 320; };
      auto isMain = [](const Present& p) { return p.w > 800; };
      auto isList = [](const Present& p) { return p.w > 800 && p.dark >= 8; };
      const std::string log = prog + "/log/pos.log";
      std::vector<double> toLogin, toMain, toList, loginUiCpu, loginCpu, listUiCpu, listCpu;
      std::map<std::string, std::vector<double>> milestones, milestoneCpu;  // from the start
      // `runs` starts and logins; the last program stays for the rest
      for (int run = 1; run <= runs && ok; ++run) {
        const std::string probe = dir + "/presents-" + std::to_string(run) + ".txt";
        std::vector<std::string> runEnv = env;
        runEnv.push_back("POS_PRESENT_PROBE=" + probe);
        const double started = NowMs();
        pid = fork();
        if (pid == 0) {
          freopen((dir + "/program.out").c_str(), "a", stdout);
          freopen((dir + "/program.out").c_str(), "a", stderr);
          std::vector<char*> argv{const_cast<char*>(POS_PROGRAM_PATH), nullptr};
          std::vector<char*> envp;
          for (auto& v : runEnv) envp.push_back(v.data());
          envp.push_back(nullptr);
          execve(POS_PROGRAM_PATH, argv.data(), envp.data());
          _exit(127);
        }
        ok = pid > 0 && WaitFor([&] { return first(probe, isLogin, 0) > 0; }, 30000,
                                "the login window's first picture (probe file " + probe + ")");
        if (!ok) break;
        toLogin.push_back(first(probe, isLogin, 0) - started);
        for (const auto& [name, at] : Marks(probe)) {
          milestones[name].push_back(at.first - started);
          milestoneCpu[name].push_back(at.second);
        }
        for (const Present& p : Presents(probe)) {
          if (!isLogin(p)) continue;
          loginUiCpu.push_back(p.uiCpuMs);
          loginCpu.push_back(p.cpuMs);
          break;
        }
        WaitQuiet(pid, 1000, 15000, "the login window");
        if (run == runs) {
          std::printf("RESULT rss_login_kb %ld  (%s)\n", StatusKb(pid, "VmRSS"), RssParts(pid).c_str());
          std::printf("RESULT gl_stack_login %s\n", GlStack(pid).c_str());
          const int seconds = std::max(1, idleSeconds / 3);
          std::printf("RESULT idle_login_wakeups_per_s %.2f  (%d s)\n", WakeupsPerSecond(pid, seconds, false), seconds);
        }
        // 登 录: 40 px from the left and 184 px from the top of the
        // 420 x 320 window, 340 x 40, centred on the 1280 x 800 screen
        uitest::XInput input;
        ok = input.Open(xvfb.display());
        if (!ok) {
          std::fprintf(stderr, "program_bench: no XTEST input on %s\n", xvfb.display().c_str());
          break;
        }
        input.Move((1280 - 420) / 2 + 210, (800 - 320) / 2 + 204);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const double clicked = NowMs();
        input.Press();
        input.Release();
        ok = WaitFor([&] { return first(probe, isList, clicked) > 0; }, 30000,
                     "the main window with order rows (see " + log + ")");
        if (!ok) break;
        toMain.push_back(first(probe, isMain, clicked) - clicked);
        toList.push_back(first(probe, isList, clicked) - clicked);
        // processor time from the click to the list's picture: from the
        // login window's last picture before the click (nothing runs in
        // between) to the first one with order rows
        Present before{}, list{};
        for (const Present& p : Presents(probe)) {
          if (p.ms < clicked) before = p;
          if (p.ms >= clicked && isList(p)) {
            list = p;
            break;
          }
        }
        listUiCpu.push_back(list.uiCpuMs - before.uiCpuMs);
        listCpu.push_back(list.cpuMs - before.cpuMs);
        std::printf("run %d: start -> login window drawn %.1f ms, click -> main window %.1f ms, with orders %.1f ms "
                    "(load %s)\n",
                    run, toLogin.back(), toMain.back(), toList.back(), LoadAverage().c_str());
        if (run < runs) {
          kill(pid, SIGTERM);
          int st = 0;
          if (!WaitFor([&] { return waitpid(pid, &st, WNOHANG) == pid; }, 30000, "the program to end after SIGTERM")) {
            kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
          }
          pid = -1;
        }
      }
      if (ok) {
        // the start-up's timeline, in the order things happen
        std::vector<std::pair<double, std::string>> timeline;
        for (const auto& [name, list] : milestones) timeline.emplace_back(Median(list), name);
        std::sort(timeline.begin(), timeline.end());
        for (const auto& [ms, name] : timeline)
          std::printf("RESULT start_to_%s_ms %.1f  (median of %zu; processor time by then %.1f ms)\n", name.c_str(), ms,
                      milestones[name].size(), Median(milestoneCpu[name]));
        std::printf("RESULT start_to_login_drawn_ms %.1f  (median of %d)\n", Median(toLogin), runs);
        std::printf("RESULT login_drawn_ui_thread_cpu_ms %.1f  (median of %d)\n", Median(loginUiCpu), runs);
        std::printf("RESULT login_drawn_process_cpu_ms %.1f  (median of %d)\n", Median(loginCpu), runs);
        std::printf("RESULT click_to_main_drawn_ms %.1f  (median of %d)\n", Median(toMain), runs);
        std::printf("RESULT click_to_orders_drawn_ms %.1f  (median of %d)\n", Median(toList), runs);
        std::printf("RESULT click_to_orders_ui_thread_cpu_ms %.1f  (median of %d)\n", Median(listUiCpu), runs);
        std::printf("RESULT click_to_orders_process_cpu_ms %.1f  (median of %d)\n", Median(listCpu), runs);
        status = 0;
      }
      if (status == 0) {
        WaitQuiet(pid, 2000, 30000, "the main window");
        std::printf("RESULT rss_main_20_orders_kb %ld  (%s)\n", StatusKb(pid, "VmRSS"), RssParts(pid).c_str());
        std::printf("RESULT gl_stack_main %s\n", GlStack(pid).c_str());

        // nothing happens for idleSeconds
        std::printf("idle %d s with the main window open: wake-ups by thread name\n", idleSeconds);
        std::printf("RESULT idle_wakeups_per_s %.2f\n", WakeupsPerSecond(pid, idleSeconds, true));

        // ORDERS more orders, in four parts
        std::size_t arrived = Count(ReadAll(log), "Message arrived");
        const double pushStart = NowMs();
        for (int part = 1; part <= 4 && status == 0; ++part) {
          const int n = orders / 4;
          for (int i = 0; i < n; ++i) {
            if (!sandbox.Command("new-order")) {
              status = 1;
              break;
            }
          }
          arrived += n;
          if (status != 0 ||
              !WaitFor([&] { return Count(ReadAll(log), "Message arrived") >= arrived; }, 300000,
                       std::to_string(arrived) + " pushed orders to arrive")) {
            status = 1;
            break;
          }
          WaitQuiet(pid, 2000, 300000, "the program after " + std::to_string(part * n) + " orders");
          std::printf("RESULT rss_after_%d_orders_kb %ld  (%s; %.0f s, load %s)\n", part * n, StatusKb(pid, "VmRSS"),
                      RssParts(pid).c_str(), (NowMs() - pushStart) / 1000, LoadAverage().c_str());
        }
        std::printf("RESULT rss_peak_kb %ld\n", StatusKb(pid, "VmHWM"));
      }
      if (pid > 0) {
        kill(pid, SIGTERM);
        int st = 0;
        if (!WaitFor([&] { return waitpid(pid, &st, WNOHANG) == pid; }, 30000, "the program to end after SIGTERM")) {
          kill(pid, SIGKILL);
          waitpid(pid, &st, 0);
        }
      }
    }
  }
  std::system((stackCmd + " stop" + stackArgs + " >>" + Quote(dir + "/stack.out") + " 2>&1").c_str());
  std::printf("program_bench: load average %s at the end\n", LoadAverage().c_str());
  if (keep || status != 0) {
    std::printf("program_bench: files kept in %s\n", dir.c_str());
  } else {
    std::system(("rm -rf " + Quote(dir)).c_str());
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  int orders = 1000;
  int idle = 30;
  bool keep = false;
  bool sessionBus = false;
  int runs = 5;
  std::vector<std::string> extraEnv;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--orders" && i + 1 < argc) {
      orders = std::max(4, std::atoi(argv[++i]));
    } else if (a == "--idle" && i + 1 < argc) {
      idle = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--env" && i + 1 < argc) {
      extraEnv.push_back(argv[++i]);
    } else if (a == "--session-bus") {
      sessionBus = true;
    } else if (a == "--keep") {
      keep = true;
    } else {
      std::fprintf(stderr, "usage: program_bench [--runs N] [--orders N] [--idle SECONDS] [--env NAME=VALUE]... [--session-bus] [--keep]\n");
      return 2;
    }
  }
  curl_global_init(CURL_GLOBAL_ALL);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  return Run(runs, orders, idle, keep, sessionBus, extraEnv);
}
