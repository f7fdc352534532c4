// Chaos: the faults the sandbox serves on demand, so that a tester can watch
// the program ride out a bad platform.
//
// While on, each API request draws one fault: a slow reply (held back
// between slow_min_ms and slow_max_ms, longer than the client waits at the
// upper end), an HTTP 500 error page, or a dropped connection (the headers
// promise a body that never comes); the rest are answered normally. The
// sandbox server also restarts the broker through its hook while chaos is on
// (see SandboxServer). Off, every request is answered normally.
//
// Threads: every method may be called from any thread.
#pragma once

#include <mutex>
#include <random>

namespace sandbox {

struct ChaosMix {
  int slow_percent = 20;
  int error_percent = 15;
  int drop_percent = 10;
  int slow_min_ms = 3000;
  int slow_max_ms = 14000;
};

enum class Fault { kNone, kSlow, kServerError, kDrop };

class Chaos {
 public:
  explicit Chaos(unsigned seed);

  void SetOn(bool on);
  bool On() const;
  void SetMix(const ChaosMix& mix);

  // The fault for the next request; for kSlow `delay_ms` receives the hold.
  Fault Next(int* delay_ms);

 private:
  mutable std::mutex mutex_;
  bool on_ = false;
  ChaosMix mix_;
  std::mt19937 rng_;
};

}  // namespace sandbox
