// WorkerCount: how many detached worker threads of one kind still run, so
// that the program's exit can wait for them (a bounded wait) before the
// process-wide objects they use are destroyed.
//
// Threads: every method from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class WorkerCount {
 public:
  void Enter() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_count;
  }
  void Leave() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (--m_count == 0) m_idle.notify_all();
  }
  // True when none runs (any more) within `limit`.
  bool WaitIdle(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_idle.wait_for(lock, limit, [this] { return m_count == 0; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_idle;
  int m_count = 0;
};
