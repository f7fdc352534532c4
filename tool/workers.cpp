// Background workers: counting, naming and guarding every thread the program
// starts (see workers.h).
#include "tool/workers.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "tool/logging.h"

namespace pos {
namespace {

struct Registry {
  std::mutex mutex;
  std::condition_variable changed;  // a worker ended
  std::map<unsigned long, std::string> running;  // ticket → name, oldest first
  unsigned long nextTicket = 1;
};

// Never destroyed: a worker may still finish while static objects are being
// torn down after main returned.
Registry& Workers() {
  static Registry* registry = new Registry;
  return *registry;
}

// Ticket 0: a process worker, never counted.
void Finish(unsigned long ticket) {
  if (ticket == 0) return;
  Registry& r = Workers();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.running.erase(ticket);
  r.changed.notify_all();
}

// With `only`, the names among it; otherwise every name.
std::vector<std::string> NamesLocked(const Registry& r, const std::vector<std::string>* only = nullptr) {
  std::vector<std::string> names;
  for (const auto& entry : r.running) {
    if (only && std::find(only->begin(), only->end(), entry.second) == only->end()) continue;
    names.push_back(entry.second);
  }
  return names;
}

bool WaitFor(const std::vector<std::string>* only, std::chrono::milliseconds limit,
             std::vector<std::string>* stillRunning) {
  Registry& r = Workers();
  std::unique_lock<std::mutex> lock(r.mutex);
  if (stillRunning) stillRunning->clear();
  if (r.changed.wait_for(lock, limit, [&] { return NamesLocked(r, only).empty(); })) return true;
  const std::vector<std::string> names = NamesLocked(r, only);
  lock.unlock();
  std::ostringstream text;
  for (const std::string& name : names) text << ' ' << name;
  POS_LOG("workers still running after " << limit.count() << " ms:" << text.str());
  if (stillRunning) *stillRunning = names;
  return false;
}

// The thread's whole life. `body` is taken by value so that what it captured
// is destroyed here, before the worker stops being counted: a waiter that
// saw the count reach zero never races with a capture's destructor.
void RunWorker(unsigned long ticket, const std::string& label, std::function<void()> body) {
  pthread_setname_np(pthread_self(), label.substr(0, 15).c_str());
  try {
    body();
  } catch (const std::exception& e) {
    POS_LOG("worker " << label << " ended by an exception: " << e.what());
  } catch (...) {
    POS_LOG("worker " << label << " ended by an unknown exception");
  }
  try {
    body = nullptr;
  } catch (...) {
    POS_LOG("worker " << label << ": a destructor of what it held threw");
  }
  Finish(ticket);
}

}  // namespace

bool StartWorker(const char* name, std::function<void()> body, WorkerLife life) {
  const std::string label = name && *name ? name : "worker";
  Registry& r = Workers();
  unsigned long ticket = 0;
  if (life == WorkerLife::kTask) {
    std::lock_guard<std::mutex> lock(r.mutex);
    ticket = r.nextTicket++;
    r.running.emplace(ticket, label);
  }
  try {
    std::thread(RunWorker, ticket, label, std::move(body)).detach();
    return true;
  } catch (const std::exception& e) {  // std::system_error, or no memory for the thread's state
    POS_LOG("worker " << label << " could not be started: " << e.what());
    Finish(ticket);
    return false;
  }
}

bool WaitForWorkers(std::chrono::milliseconds limit, std::vector<std::string>* stillRunning) {
  return WaitFor(nullptr, limit, stillRunning);
}

bool WaitForWorkersNamed(const std::vector<std::string>& names, std::chrono::milliseconds limit,
                         std::vector<std::string>* stillRunning) {
  return WaitFor(&names, limit, stillRunning);
}

std::vector<std::string> RunningWorkers() {
  Registry& r = Workers();
  std::lock_guard<std::mutex> lock(r.mutex);
  return NamesLocked(r);
}

}  // namespace pos
