// Background workers: the one way this program starts a thread.
//
// StartWorker runs `body` on a new detached thread named `name` (at most 15
// characters show in top/gdb). Every worker is counted from before the thread
// exists until its body has returned, so WaitForWorkers can tell when none
// runs any more. A thread that cannot be created and an exception that
// escapes the body are logged with the worker's name, never thrown at the
// caller and never allowed to end the process.
//
// WaitForWorkers is what the program's exit and every test teardown call
// before destroying what the workers use (settings stores, the journal,
// windows). It waits at most `limit` and logs the names of the workers still
// running when the limit passes.
//
// Threads: every function from any thread. A worker must not wait for
// workers itself.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace pos {

// False when the thread could not be created (logged); the body then never runs.
bool StartWorker(const char* name, std::function<void()> body);

// True when no worker runs (any more) within `limit`.
bool WaitForWorkers(std::chrono::milliseconds limit);

// The names of the workers running now, one entry per worker.
std::vector<std::string> RunningWorkers();

}  // namespace pos
