// OrderTask, one order to fetch and route to the printers, and
// OrderTaskQueue, the queue of the order-task worker.
//
// A task whose detail fetch failed comes back with a back-off: it carries
// the earliest time of its next attempt, and the worker serves other tasks
// meanwhile. Each task keeps the number it got when it was first queued
// (its arrival), and among the tasks that are due the worker always takes
// the earliest arrival, so orders are handled in the order they came
// whenever the platform lets them be fetched.
//
// Like WorkQueue, the worker is woken the moment a task is added, and the
// mutex is held only to add or take.
//
// Threads: every method may be called from any thread.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct OrderTask {
  std::string waimai_order_id;
  std::string waimai_order_no;
  int source = 0;  // 1 = pushed by the platform, 2 = a print button
  int kind = 0;    // 1 = new order or print request, 3 = refund request

  // Retry bookkeeping, kept by the queue and the worker.
  std::uint64_t arrival = 0;  // 0 until first queued, then 1, 2, 3, ...
  int failed_fetches = 0;     // detail fetches that failed so far
  std::chrono::steady_clock::time_point not_before{};  // no attempt before this
};

namespace pos {

class OrderTaskQueue {
 public:
  using Clock = std::chrono::steady_clock;

  // Appends `task`; a task queued for the first time gets the next arrival
  // number, a task coming back keeps its own. Wakes the worker.
  void Push(OrderTask task) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (task.arrival == 0) task.arrival = ++lastArrival_;
      items_.push_back(std::move(task));
    }
    changed_.notify_all();
  }

  // Waits until a task is due, `stop()` holds, or `limit` passed. True with
  // the earliest-arrived due task moved into *out.
  template <typename Stop>
  bool PopDueFor(OrderTask* out, std::chrono::milliseconds limit, Stop stop) {
    const Clock::time_point deadline = Clock::now() + limit;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (stop()) return false;
      const Clock::time_point now = Clock::now();
      auto best = items_.end();
      Clock::time_point nextDue = deadline;
      for (auto it = items_.begin(); it != items_.end(); ++it) {
        if (it->not_before <= now) {
          if (best == items_.end() || it->arrival < best->arrival) best = it;
        } else {
          nextDue = std::min(nextDue, it->not_before);
        }
      }
      if (best != items_.end()) {
        *out = std::move(*best);
        items_.erase(best);
        if (items_.empty()) emptied_.notify_all();
        return true;
      }
      if (now >= deadline) return false;
      changed_.wait_until(lock, nextDue);
    }
  }

  // Removes and returns the tasks that arrived before `arrival`, earliest
  // first, whether they are due or not.
  std::vector<OrderTask> TakeArrivedBefore(std::uint64_t arrival) {
    std::vector<OrderTask> taken;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto it = items_.begin(); it != items_.end();) {
        if (it->arrival < arrival) {
          taken.push_back(std::move(*it));
          it = items_.erase(it);
        } else {
          ++it;
        }
      }
      if (items_.empty()) emptied_.notify_all();
    }
    SortByArrival(taken);
    return taken;
  }

  // Removes and returns every task, earliest arrival first.
  std::vector<OrderTask> TakeAll() {
    std::vector<OrderTask> taken;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      taken.assign(std::make_move_iterator(items_.begin()), std::make_move_iterator(items_.end()));
      items_.clear();
      emptied_.notify_all();
    }
    SortByArrival(taken);
    return taken;
  }

  void Wake() {
    std::lock_guard<std::mutex> lock(mutex_);
    changed_.notify_all();
  }

  bool Empty() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_.empty();
  }

  bool WaitEmptyUntil(Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    return emptied_.wait_until(lock, deadline, [&] { return items_.empty(); });
  }

 private:
  static void SortByArrival(std::vector<OrderTask>& tasks) {
    std::sort(tasks.begin(), tasks.end(),
              [](const OrderTask& a, const OrderTask& b) { return a.arrival < b.arrival; });
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::condition_variable emptied_;
  std::deque<OrderTask> items_;
  std::uint64_t lastArrival_ = 0;
};

}  // namespace pos
