// Background workers: the one way this program starts a thread.
//
// StartWorker runs `body` on a new detached thread named `name` (at most 15
// characters show in top/gdb). A task worker is counted from before the
// thread exists until its body has returned and everything the body holds
// (its captures) is destroyed, so WaitForWorkers can tell when none runs any
// more and nothing of theirs is left to touch what the caller destroys next.
// A thread that cannot be created and an exception that escapes the body are
// logged with the worker's name, never thrown at the caller and never
// allowed to end the process.
//
// A process worker (WorkerLife::kProcess) is an event loop that lives as
// long as the process (the D-Bus threads of notifications and the tray): it
// is named and guarded the same way but never counted, as nobody ends it.
//
// WaitForWorkers is what the program's exit and every UI-test teardown call
// before destroying what the workers use (settings stores, the journal,
// windows). It waits at most `limit` and logs the names of the workers still
// running when the limit passes.
//
// Threads: every function from any thread. A worker must not wait for
// workers itself (it would wait for itself).
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace pos {

enum class WorkerLife {
  kTask,     // ends by itself; counted and waited for
  kProcess,  // runs until the process ends; not counted
};

// False when the thread could not be created (logged); the body then never
// runs and the worker is not counted.
bool StartWorker(const char* name, std::function<void()> body, WorkerLife life = WorkerLife::kTask);

// True when no task worker runs (any more) within `limit`. Otherwise the
// names of those still running are logged and, with `stillRunning`, given
// back (one entry per worker, oldest first).
bool WaitForWorkers(std::chrono::milliseconds limit, std::vector<std::string>* stillRunning = nullptr);

// The same for the task workers called one of `names` only (a window's own
// workers at its close), waiting on the same signal as WaitForWorkers.
bool WaitForWorkersNamed(const std::vector<std::string>& names, std::chrono::milliseconds limit,
                         std::vector<std::string>* stillRunning = nullptr);

// The names of the task workers running now, one entry per worker, oldest
// first.
std::vector<std::string> RunningWorkers();

}  // namespace pos
