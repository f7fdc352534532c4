// WorkLane: the in-memory queue of one push worker, a cache of the journal
// rows that worker owns (network/orderjournal.h). Each entry carries its
// arrival number and the earliest time of its next attempt.
//
// Two orders of service:
//   kInOrder   a printer's jobs: always the oldest; while it waits out a
//              back-off every later job waits behind it
//   kDueFirst  fetches and confirmations, independent of each other: the
//              oldest of the entries that are due; one that backs off does
//              not hold up the rest
//
// The worker sleeps until an entry is due, new work arrives or it is told
// to look at its stop condition: no polling, no wake-up while idle.
//
// Threads: every method may be called from any thread; the mutex is held
// only to add or take.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "network/orderjournal.h"

namespace pos {

class WorkLane {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Order { kInOrder, kDueFirst };

  struct Entry {
    JournalJob job;
    Clock::time_point due{};
    std::uint64_t arrival = 0;  // given at the first Push
    int refusals = 0;           // the platform's refusals so far
    bool earlyTried = false;    // had its one early retry after a success
  };

  explicit WorkLane(Order order) : order_(order) {}

  // Adds `entry` (a new one at the back; one coming back from an attempt
  // keeps its arrival) and wakes the worker. An entry whose job was removed
  // while its worker held it is dropped.
  void Push(Entry entry) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (entry.job.id != 0 && removed_.erase(entry.job.id) != 0) return;
      if (entry.arrival == 0) entry.arrival = ++lastArrival_;
      // Kept sorted by arrival, so the front is always the oldest.
      auto at = std::upper_bound(items_.begin(), items_.end(), entry.arrival,
                                 [](std::uint64_t a, const Entry& e) { return a < e.arrival; });
      items_.insert(at, std::move(entry));
    }
    changed_.notify_all();
  }

  // Waits until an entry is due or `stop()` holds. True with the entry
  // moved into *out. `stop` is evaluated under the lane's mutex, so a
  // Wake() after it became true is never missed.
  template <typename Stop>
  bool Take(Entry* out, Stop stop) {
    return Take(out, stop, [](const Entry&) { return false; });
  }

  // As above; when `hold(entry)` is true, the taken entry's arrival stays
  // visible to TakeEarlyRetries until Handed() is called for it: its taker
  // has it but has not yet said that it works on it.
  template <typename Stop, typename Hold>
  bool Take(Entry* out, Stop stop, Hold hold) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (stop()) return false;
      const Clock::time_point now = Clock::now();
      auto pick = items_.end();
      Clock::time_point nextDue = Clock::time_point::max();
      if (order_ == Order::kInOrder) {
        if (!items_.empty()) {
          if (items_.front().due <= now) {
            pick = items_.begin();
          } else {
            nextDue = items_.front().due;
          }
        }
      } else {
        for (auto it = items_.begin(); it != items_.end(); ++it) {
          if (it->due <= now) {
            pick = it;
            break;  // sorted by arrival: the first due is the oldest due
          }
          nextDue = std::min(nextDue, it->due);
        }
      }
      if (pick != items_.end()) {
        *out = std::move(*pick);
        items_.erase(pick);
        if (hold(*out)) inHand_.insert(out->arrival);
        return true;
      }
      if (nextDue == Clock::time_point::max()) {
        changed_.wait(lock);
      } else {
        changed_.wait_until(lock, nextDue);
      }
    }
  }

  // Ends the hold of an entry taken with a true `hold`.
  void Handed(std::uint64_t arrival) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = inHand_.find(arrival);
    if (it != inHand_.end()) inHand_.erase(it);
  }

  // Takes the entries that arrived before `arrival` and wait for another
  // attempt after a transient failure (backing off, or due and not yet
  // taken) without an early retry so far: once the platform answers again
  // they get one attempt before later work. *earlierInHand tells whether
  // an earlier entry was just taken and is still held by its taker.
  std::vector<Entry> TakeEarlyRetries(std::uint64_t arrival, bool* earlierInHand = nullptr) {
    std::vector<Entry> taken;
    std::lock_guard<std::mutex> lock(mutex_);
    if (earlierInHand != nullptr) {
      *earlierInHand = !inHand_.empty() && *inHand_.begin() < arrival;
    }
    for (auto it = items_.begin(); it != items_.end() && it->arrival < arrival;) {
      if (it->job.attempts > 0 && !it->earlyTried && it->refusals == 0) {
        it->earlyTried = true;
        taken.push_back(std::move(*it));
        it = items_.erase(it);
      } else {
        ++it;
      }
    }
    return taken;
  }

  // Takes the entry of journal job `id` out of the lane. When the worker
  // holds it right now, it is dropped when it comes back. True when it was
  // waiting in the lane.
  bool Remove(std::int64_t id) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = std::find_if(items_.begin(), items_.end(), [id](const Entry& e) { return e.job.id == id; });
      if (it == items_.end()) {
        removed_.insert(id);
        return false;
      }
      items_.erase(it);
    }
    // The worker may be waiting for the removed entry's retry time.
    changed_.notify_all();
    return true;
  }

  // Makes the entry of journal job `id` (every entry when `id` is 0) due
  // now, with its back-off started afresh (attempts counted from zero),
  // and wakes the worker. Returns how many entries it changed.
  int MakeDueNow(std::int64_t id) {
    int changed = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const Clock::time_point now = Clock::now();
      for (Entry& e : items_) {
        if (id != 0 && e.job.id != id) continue;
        e.due = now;
        e.job.attempts = 0;
        e.job.next_at_ms = 0;
        e.earlyTried = false;
        ++changed;
      }
    }
    if (changed != 0) changed_.notify_all();
    return changed;
  }

  // True when journal job `id` waits in the lane.
  bool Contains(std::int64_t id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& e : items_) {
      if (e.job.id == id) return true;
    }
    return false;
  }

  void Wake() {
    std::lock_guard<std::mutex> lock(mutex_);
    changed_.notify_all();
  }

  std::size_t Size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_.size();
  }

 private:
  const Order order_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Entry> items_;
  std::uint64_t lastArrival_ = 0;
  std::set<std::int64_t> removed_;  // jobs removed while their worker held them
  std::multiset<std::uint64_t> inHand_;  // held arrivals, not yet Handed()
};

}  // namespace pos
