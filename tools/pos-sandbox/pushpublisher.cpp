// Publishing order events to the broker with Paho MQTT C++.
#include "pushpublisher.h"

#include <mqtt/async_client.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <chrono>

#include "tool/logging.h"

namespace sandbox {
namespace {

// QoS 2 asks the broker for exactly-once delivery.
constexpr int kQos = 2;

std::string ServerUri(const std::string& address) {
  if (address.find(':') != std::string::npos) return "tcp://" + address;
  return "tcp://" + address + ":1883";
}

}  // namespace

std::string PushPayload(const std::string& message_id, std::time_t timestamp,
                        const std::string& msg_type, const std::string& order_id,
                        const std::string& order_no) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  w.StartObject();
  w.Key("message_id");
  w.String(message_id.c_str());
  w.Key("timestamp");
  w.Int64(static_cast<int64_t>(timestamp));
  w.Key("data");
  w.StartObject();
  w.Key("msg_type");
  w.String(msg_type.c_str());
  // Message type "0" carries no order; every other type names the order by id and number.
  if (msg_type != "0") {
    w.Key("waimai_order_id");
    w.String(order_id.c_str());
    w.Key("waimai_order_no");
    w.String(order_no.c_str());
  }
  w.EndObject();
  w.EndObject();
  return buffer.GetString();
}

PushPublisher::PushPublisher(BrokerOptions options) : options_(std::move(options)) {}

PushPublisher::~PushPublisher() { Stop(); }

bool PushPublisher::Start() {
  try {
    // The client buffers up to 10000 messages. With send-while-disconnected on at any time,
    // publishes before the first connect or during an outage are queued rather than refused.
    mqtt::create_options create(MQTTVERSION_DEFAULT, 10000);
    create.set_send_while_disconnected(true, true);
    client_ = std::make_unique<mqtt::async_client>(ServerUri(options_.address),
                                                   options_.client_id, create);
  } catch (const mqtt::exception& e) {
    POS_LOG("cannot create the MQTT client for " << options_.address << ": " << e.what());
    return false;
  }
  connect_options_ = std::make_unique<mqtt::connect_options>();
  // A persistent session keeps QoS 2 state across reconnects. Automatic reconnect is off because
  // KeepConnected reconnects itself.
  connect_options_->set_clean_session(false);
  connect_options_->set_keep_alive_interval(30);
  connect_options_->set_connect_timeout(5);
  connect_options_->set_automatic_reconnect(false);
  connect_options_->set_user_name(options_.user);
  connect_options_->set_password(options_.password);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set before the thread starts so KeepConnected's loop sees it on its first check.
    running_ = true;
  }
  keeper_ = std::thread([this] { KeepConnected(); });
  return true;
}

void PushPublisher::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns early when Start never succeeded or Stop already ran, so the destructor never
    // touches a missing client.
    if (!running_) return;
    running_ = false;
  }
  wake_.notify_all();
  // The keeper is joined before disconnecting so it cannot start a new connect afterwards.
  if (keeper_.joinable()) keeper_.join();
  try {
    if (client_->is_connected()) client_->disconnect()->wait_for(std::chrono::seconds(5));
  } catch (const mqtt::exception& e) {
    POS_LOG("disconnect from the broker failed: " << e.what());
  }
}

void PushPublisher::KeepConnected() {
  bool wasConnected = false;
  bool failureLogged = false;  // one line per outage, not one per attempt
  std::unique_lock<std::mutex> lock(mutex_);
  while (running_) {
    const bool connected = client_->is_connected();
    if (!connected) {
      if (wasConnected) POS_LOG("lost the broker " << options_.address << ", connecting again");
      // The lock is released during the blocking connect so Stop can clear `running_` meanwhile.
      lock.unlock();
      std::string failure;
      try {
        // The connect options bound the wait (connect time-out).
        client_->connect(*connect_options_)->wait_for(std::chrono::seconds(10));
      } catch (const mqtt::exception& e) {
        failure = e.what();  // the broker is not there (yet); try again shortly
      }
      lock.lock();
      if (client_->is_connected()) {
        POS_LOG("connected to the broker " << options_.address);
        failureLogged = false;
      } else if (!failureLogged) {
        POS_LOG("cannot connect to the broker " << options_.address << " as \""
                                                << options_.user << "\" (" << failure
                                                << "); trying again every second");
        failureLogged = true;
      }
    }
    wasConnected = client_->is_connected();
    // Checks the link about once a second; the predicate lets Stop's notify end the wait at once.
    wake_.wait_for(lock, std::chrono::seconds(1), [this] { return !running_; });
  }
}

// Runs without the lock. True means the message was handed to the client or its buffer, not that
// the broker received it.
bool PushPublisher::Publish(const std::string& payload) {
  if (!client_) return false;
  try {
    client_->publish(options_.topic, payload.data(), payload.size(), kQos, false);
  } catch (const mqtt::exception& e) {
    POS_LOG("publishing to " << options_.topic << " failed: " << e.what());
    return false;
  }
  POS_LOG("published to " << options_.topic << ": " << payload);
  return true;
}

bool PushPublisher::Connected() const { return client_ && client_->is_connected(); }

}  // namespace sandbox
