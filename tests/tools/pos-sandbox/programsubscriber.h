// ProgramSubscriber: an MQTT client that logs in to the broker the way the
// program does (client id group@@@account, "Signature|..." user name and
// the HMAC password) and subscribes to the push topic at QoS 2, so a test
// sees exactly what the program would receive.
//
// With a persistent session (clean = false) the broker keeps the
// subscription and queues messages while the subscriber is away, as it does
// for the program.
//
// Every method is called from the test thread.
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace mqtt {
class async_client;
}

class ProgramSubscriber {
 public:
  // `host` is "ip" (port 1883) or "ip:port".
  ProgramSubscriber(const std::string& host, std::string clientId, std::string user,
                    std::string password, bool clean);
  ~ProgramSubscriber();
  ProgramSubscriber(const ProgramSubscriber&) = delete;
  ProgramSubscriber& operator=(const ProgramSubscriber&) = delete;

  // Connects and subscribes to "morvanto_windows_pos" at QoS 2; false (and a
  // gtest failure when `expectSuccess`) when the broker refuses.
  bool Connect(bool expectSuccess = true);
  void Disconnect();

  struct Message {
    std::string topic;
    std::string payload;
    int qos = -1;
  };
  // The next message, or false when none comes within `timeout`.
  bool Next(Message* message, std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  std::string client_id_;
  std::string user_;
  std::string password_;
  bool clean_;
  std::unique_ptr<mqtt::async_client> client_;
};
