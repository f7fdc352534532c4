// WorkQueue<T>: a first-in first-out queue of work for one worker thread,
// with its own mutex and a condition variable that wakes the worker the
// moment work arrives (or when told to look at its stop condition), so no
// element waits for a polling interval.
//
// A producer holds the mutex only to append; the worker only to take the
// front element. No work is ever done under the mutex.
//
// Threads: every method may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

namespace pos {

template <typename T>
class WorkQueue {
 public:
  // Appends `item` and wakes the worker.
  void Push(T item) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      items_.push_back(std::move(item));
    }
    changed_.notify_all();
  }

  // Waits until an element is there, `stop()` holds, or `limit` passed.
  // True with the front element moved into *out; false otherwise. `stop`
  // is evaluated under the queue's mutex, so a Wake() after the condition
  // became true is never missed.
  template <typename Stop>
  bool PopFor(T* out, std::chrono::milliseconds limit, Stop stop) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return !items_.empty() || stop(); });
    if (items_.empty()) return false;
    *out = std::move(items_.front());
    items_.pop_front();
    if (items_.empty()) emptied_.notify_all();
    return true;
  }

  // Waits, with no time limit, until an element is there or `stop()` holds.
  template <typename Stop>
  bool Pop(T* out, Stop stop) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !items_.empty() || stop(); });
    if (items_.empty()) return false;
    *out = std::move(items_.front());
    items_.pop_front();
    if (items_.empty()) emptied_.notify_all();
    return true;
  }

  // Wakes the worker so that it looks at its stop condition now.
  void Wake() {
    std::lock_guard<std::mutex> lock(mutex_);
    changed_.notify_all();
  }

  // Removes and returns every element, oldest first.
  std::deque<T> TakeAll() {
    std::deque<T> all;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      all.swap(items_);
    }
    emptied_.notify_all();
    return all;
  }

  bool Empty() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_.empty();
  }

  std::size_t Size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_.size();
  }

  // Waits until the queue is empty or `deadline` passed; true when empty.
  bool WaitEmptyUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    return emptied_.wait_until(lock, deadline, [&] { return items_.empty(); });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;  // an element arrived, or Wake()
  std::condition_variable emptied_;  // the last element was taken
  std::deque<T> items_;
};

}  // namespace pos
