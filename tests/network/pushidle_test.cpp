// A connected push client with nothing to do keeps the machine quiet: none
// of the threads it started (its own, and any its MQTT library started)
// is scheduled while no message comes, the next message is still handled
// at once, and a Stop while connected ends the client promptly, with a
// proper disconnect.
#include <dirent.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "pushtestfixture.h"

namespace pos::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

std::set<int> ThreadIds() {
  std::set<int> ids;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return ids;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ids.insert(std::atoi(entry->d_name));
  }
  closedir(dir);
  return ids;
}

std::string ThreadName(int tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// Times the thread was switched out, voluntarily or not; -1 once it is gone.
long ContextSwitches(int tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/status");
  if (!in) return -1;
  long total = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
      total += std::atol(line.substr(line.find(':') + 1).c_str());
    }
  }
  return total;
}

class PushIdleTest : public PushClientTest {
 protected:
  PushIdleTest() : PushClientTest(190) {}
};

TEST_F(PushIdleTest, ConnectedAndIdleNoThreadWakesAndStopEndsPromptly) {
  SetSwitches(true, false, false, false, false);  // sounds only; the catch-up then reads the list
  const std::set<int> before = ThreadIds();
  StartClient();
  // The catch-up after the connection is the last thing a start does.
  ASSERT_TRUE(WaitFor([&] {
    for (const HttpsRequest& r : server().Requests()) {
      if (r.endpoint == "/order/getopenlist") return true;
    }
    return false;
  }, seconds(10))) << "waited for the catch-up request after the connection\n" << LogText();

  std::map<int, std::string> started;  // the client's threads, and the library's
  for (int tid : ThreadIds()) {
    if (before.count(tid) == 0) started[tid] = ThreadName(tid);
  }
  bool connectionThread = false;
  for (const auto& t : started) connectionThread = connectionThread || t.second == "push-mqtt";
  ASSERT_TRUE(connectionThread) << "the connection thread push-mqtt was not found";

  // Let the answers of the start settle, then watch three quiet seconds.
  std::this_thread::sleep_for(milliseconds(500));
  std::map<int, long> first;
  for (const auto& t : started) first[t.first] = ContextSwitches(t.first);
  std::this_thread::sleep_for(seconds(3));
  long wakeUps = 0;
  std::ostringstream perThread;
  for (const auto& t : started) {
    const long now = ContextSwitches(t.first);
    if (now < 0 || first[t.first] < 0) continue;  // a thread that ended meanwhile
    wakeUps += now - first[t.first];
    perThread << " " << t.second << "=" << now - first[t.first];
  }
  // A thread that sleeps in poll() or on a condition variable with no time
  // limit is switched out not once; one stray switch is allowed each for
  // the log's flush and the like, never a timer of a second or less.
  EXPECT_LE(wakeUps, 2) << "context switches of the push client's threads over 3 idle s:"
                        << perThread.str();

  // Still listening: a message published now is handled.
  const std::string payload = Event("idle-1", "2");
  ASSERT_TRUE(Publish(payload));
  EXPECT_TRUE(WaitFor([&] { return LogCount("Message arrived, ttopic: 'morvanto_windows_pos', payload: '" +
                                            payload) == 1; }, seconds(10)))
      << "waited for the message published after the quiet time\n" << LogText();

  // Stop while connected: the connection thread is woken from its sleep,
  // disconnects and the client is gone well within a second or two.
  const auto stopped = std::chrono::steady_clock::now();
  client_->Stop();
  client_ = nullptr;
  ASSERT_TRUE(CMqttClient::WaitForAllFinished(seconds(5)))
      << "the push client had not deleted itself 5 s after a Stop while connected\n" << LogText();
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, seconds(3));
  const std::string log = LogText();
  EXPECT_NE(log.find("Disconnecting from the MQTT server..."), std::string::npos) << log;
  EXPECT_NE(log.find("OK..."), std::string::npos) << "a disconnect the broker saw\n" << log;
}

}  // namespace
}  // namespace pos::test
