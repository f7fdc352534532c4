// The process-wide state of the push connection as the operator sees it.
#include "network/pushstatus.h"

#include <mutex>

namespace pos {
namespace {

// Function-local statics are built on first use, so the mutex and the state exist before any
// thread first touches them.
std::mutex& StatusMutex() {
  static std::mutex m;
  return m;
}

PushStatus& Status() {
  static PushStatus status;
  return status;
}

}  // namespace

bool SetPushLink(PushStatus::Link link) {
  std::lock_guard<std::mutex> lock(StatusMutex());
  // A repeat counts as no change only once since is set, so the first kConnecting after start-up
  // still reports a change and gets its time.
  if (Status().link == link && Status().since != 0) return false;
  Status().link = link;
  Status().since = std::time(nullptr);
  return true;
}

void NotePushOrder() {
  std::lock_guard<std::mutex> lock(StatusMutex());
  Status().lastOrder = std::time(nullptr);
}

PushStatus GetPushStatus() {
  std::lock_guard<std::mutex> lock(StatusMutex());
  return Status();
}

void ResetPushStatus() {
  std::lock_guard<std::mutex> lock(StatusMutex());
  Status() = PushStatus();
  Status().since = std::time(nullptr);
}

}  // namespace pos
