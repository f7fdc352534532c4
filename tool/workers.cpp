// Background workers: counting, naming and guarding every thread the program
// starts (see workers.h).
#include "tool/workers.h"

#include <pthread.h>

#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

#include "tool/logging.h"

namespace pos {
namespace {

struct Registry {
  std::mutex mutex;
  std::condition_variable idle;
  std::map<unsigned long, std::string> running;  // ticket → name
  unsigned long nextTicket = 1;
};

// Never destroyed: a worker may still finish while static objects are being
// torn down after main returned.
Registry& Workers() {
  static Registry* registry = new Registry;
  return *registry;
}

void Finish(unsigned long ticket) {
  Registry& r = Workers();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.running.erase(ticket);
  if (r.running.empty()) r.idle.notify_all();
}

}  // namespace

bool StartWorker(const char* name, std::function<void()> body) {
  const std::string label = name ? name : "worker";
  Registry& r = Workers();
  unsigned long ticket = 0;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    ticket = r.nextTicket++;
    r.running.emplace(ticket, label);
  }
  try {
    std::thread([ticket, label, body = std::move(body)] {
      pthread_setname_np(pthread_self(), label.substr(0, 15).c_str());
      try {
        body();
      } catch (const std::exception& e) {
        POS_LOG("worker " << label << " ended by an exception: " << e.what());
      } catch (...) {
        POS_LOG("worker " << label << " ended by an unknown exception");
      }
      Finish(ticket);
    }).detach();
    return true;
  } catch (const std::system_error& e) {
    POS_LOG("worker " << label << " could not be started: " << e.what());
    Finish(ticket);
    return false;
  }
}

bool WaitForWorkers(std::chrono::milliseconds limit) {
  Registry& r = Workers();
  std::unique_lock<std::mutex> lock(r.mutex);
  if (r.idle.wait_for(lock, limit, [&r] { return r.running.empty(); })) return true;
  std::ostringstream names;
  for (const auto& entry : r.running) names << ' ' << entry.second;
  POS_LOG("workers still running after " << limit.count() << " ms:" << names.str());
  return false;
}

std::vector<std::string> RunningWorkers() {
  Registry& r = Workers();
  std::lock_guard<std::mutex> lock(r.mutex);
  std::vector<std::string> names;
  for (const auto& entry : r.running) names.push_back(entry.second);
  return names;
}

}  // namespace pos
