// The program's view of the push channel, for tests.
#include "programsubscriber.h"

#include <gtest/gtest.h>
#include <mqtt/async_client.h>

ProgramSubscriber::ProgramSubscriber(const std::string& host, std::string clientId,
                                     std::string user, std::string password, bool clean)
    : client_id_(std::move(clientId)),
      user_(std::move(user)),
      password_(std::move(password)),
      clean_(clean) {
  const std::string uri =
      "tcp://" + host + (host.find(':') == std::string::npos ? ":1883" : "");
  // The cast picks the constructor overload that takes a persistence pointer.
  client_ = std::make_unique<mqtt::async_client>(uri, client_id_,
                                                 static_cast<mqtt::iclient_persistence*>(nullptr));
  // Consuming starts before any connect, so messages that arrive once subscribed land in the queue
  // that Next reads.
  client_->start_consuming();
}

// Disconnect swallows client exceptions, so the destructor never throws from here.
ProgramSubscriber::~ProgramSubscriber() { Disconnect(); }

bool ProgramSubscriber::Connect(bool expectSuccess) {
  try {
    mqtt::connect_options options;
    options.set_user_name(user_);
    options.set_password(password_);
    options.set_clean_session(clean_);
    options.set_connect_timeout(5);
    options.set_mqtt_version(MQTTVERSION_3_1_1);  // no fallback to 3.1 on refusal
    // A refused connect makes the token wait throw, which the catch below turns into false.
    client_->connect(options)->wait_for(std::chrono::seconds(10));
    // The wait can also run out with the connection still pending; that counts as a failure too,
    // but without a gtest failure.
    if (!client_->is_connected()) return false;
    client_->subscribe("morvanto_windows_pos", 2)->wait_for(std::chrono::seconds(10));
    return true;
  } catch (const mqtt::exception& e) {
    if (expectSuccess) ADD_FAILURE() << "the subscriber cannot connect: " << e.what();
    return false;
  }
}

void ProgramSubscriber::Disconnect() {
  try {
    if (client_->is_connected()) client_->disconnect()->wait_for(std::chrono::seconds(5));
  } catch (const mqtt::exception&) {
  }
}

bool ProgramSubscriber::Next(Message* message, std::chrono::milliseconds timeout) {
  mqtt::const_message_ptr m;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The consumer queue also carries an empty pointer when the connection
  // drops; keep waiting for a real message until the deadline.
  while (std::chrono::steady_clock::now() < deadline) {
    // False once the deadline passes with the queue still empty.
    if (!client_->try_consume_message_until(&m, deadline)) return false;
    if (m) {
      message->topic = m->get_topic();
      message->payload = m->to_string();
      message->qos = m->get_qos();
      return true;
    }
  }
  return false;
}
