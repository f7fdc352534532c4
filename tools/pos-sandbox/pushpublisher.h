// PushPublisher: the platform's side of the push channel. It publishes the
// order events to the MQTT broker, QoS 2, on the topic the program
// subscribes to, with the sandbox's own broker account.
//
// Payload, one JSON object:
//   {"message_id":"...","timestamp":1797080795,
//    "data":{"msg_type":"1","waimai_order_id":"100061","waimai_order_no":"E..."}}
// msg_type "1" new order, "2" cancelled, "3" refund requested, "0" the
// session is ended by the platform (data carries msg_type alone).
//
// The publisher keeps its connection by itself: a thread of its own connects
// and, when the broker goes away (a restart), connects again every second.
// Its session is persistent and messages published while it is away are
// kept (up to 10000) and sent once it is back, so no event is lost to a
// broker restart.
//
// Threads: Start and Stop from the controlling thread; Publish from any
// thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace mqtt {
class async_client;
class connect_options;
}  // namespace mqtt

namespace sandbox {

struct BrokerOptions {
  std::string address;  // "host:port" or "host" (port 1883)
  std::string user;
  std::string password;
  std::string client_id = "pos-sandbox";
  std::string topic = "morvanto_windows_pos";
};

// The JSON text of one push message; `order_id` and `order_no` are left out
// for msg_type "0".
std::string PushPayload(const std::string& message_id, std::time_t timestamp,
                        const std::string& msg_type, const std::string& order_id,
                        const std::string& order_no);

class PushPublisher {
 public:
  explicit PushPublisher(BrokerOptions options);
  ~PushPublisher();
  PushPublisher(const PushPublisher&) = delete;
  PushPublisher& operator=(const PushPublisher&) = delete;

  // Creates the client and starts connecting in the background. False
  // (logged) when the client cannot be created (a malformed address).
  bool Start();
  void Stop();

  // Hands `payload` to the client for delivery at QoS 2; it goes out at once
  // when connected, or when the connection is back. False (logged) when the
  // client refused it.
  bool Publish(const std::string& payload);

  bool Connected() const;
  const BrokerOptions& options() const { return options_; }

 private:
  void KeepConnected();

  const BrokerOptions options_;
  std::unique_ptr<mqtt::async_client> client_;
  std::unique_ptr<mqtt::connect_options> connect_options_;
  std::thread keeper_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool running_ = false;
};

}  // namespace sandbox
