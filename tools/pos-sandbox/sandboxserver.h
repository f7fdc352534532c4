// SandboxServer: the whole stand-in platform in one object: the HTTPS API,
// the order store, the push publisher, the command channel and the clock
// that makes orders and moves them on.
//
// Start, in this order: the certificates under DIR/tls, the orders of the
// past hours (`history`), the API, the publisher (when a broker is given),
// the command channel (DIR/admin), then DIR/api.url (the API base URL, one
// line) and the ticking thread. The ticking thread, once a second:
//   - lets the platform move orders on (couriers, refunds in progress);
//   - every `interval` seconds (0 = never) makes a new order and publishes
//     it, and now and then also a cancellation of an unconfirmed order
//     (15 %), a refund request on a confirmed one (15 %), or the last
//     message again with its message id (10 %);
//   - while chaos is on, runs the broker restart command at once and then
//     every `broker_restart_every` seconds.
// Message ids are "sbx-<start time>-<serial>", unique across restarts.
//
// Threads: Start and Stop from the controlling thread; the event methods
// and SetChaos from any thread (the command channel calls them on its pool
// threads, tests on theirs).
#pragma once

#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "orderstore.h"
#include "pushpublisher.h"
#include "commandchannel.h"
#include "sandboxapi.h"
#include "sandboxcerts.h"
#include "chaos.h"

namespace sandbox {

struct SandboxOptions {
  std::string dir = "sandbox";
  std::string api_ip = "127.0.0.1";
  int api_port = 8443;  // 0: chosen by the system (see DIR/api.url)
  BrokerOptions broker;  // address "" = nothing is published
  int interval = 15;  // seconds between generated orders; 0 = none
  int history = 60;      // orders made at start, in every state
  unsigned seed = 0;     // 0: from the clock
  std::string newest_version;  // the newest client version announced
  int courier_delay = 30;      // seconds; 0 = orders never move by themselves
  std::string broker_restart_command;  // run by /bin/sh while chaos is on
  int broker_restart_every = 60;
  bool command_channel = true;
};

// The outcome of an event, as the command channel reports it.
struct EventResult {
  bool ok = false;
  std::string message;     // for the tester
  std::string order_id;
  std::string order_no;
  std::string message_id;  // "" when nothing was published
};

class SandboxServer {
 public:
  explicit SandboxServer(SandboxOptions options);
  ~SandboxServer();
  SandboxServer(const SandboxServer&) = delete;
  SandboxServer& operator=(const SandboxServer&) = delete;

  // False (logged) when a part could not start; Stop undoes what started.
  bool Start();
  void Stop();

  // Customer and platform events; each changes the order and publishes the
  // matching push message. `shop_id` "" picks the shops by turns.
  EventResult NewOrder(const std::string& shop_id = std::string());
  EventResult CancelOrder(const std::string& id);
  EventResult RequestRefund(const std::string& id);
  EventResult ForceLogout();
  // The last message published, again with the same message id.
  EventResult RepeatLast();

  void SetChaos(bool on);
  // {"api":..., "broker":..., "broker_connected":..., "chaos":..., "orders":{...}}
  std::string StatusJson() const;

  OrderStore& store() { return *store_; }
  Chaos& chaos() { return *chaos_; }
  std::string BaseUrl() const;
  const CertificateFiles& certificates() const { return certs_; }
  const SandboxOptions& options() const { return options_; }

 private:
  EventResult Publish(const std::string& msg_type, const Order* order);
  std::string HandleCommand(const std::string& command, const FormParams& args, int* status);
  void Tick();
  void RunBrokerRestart();

  SandboxOptions options_;
  CertificateFiles certs_;
  std::unique_ptr<OrderStore> store_;
  std::unique_ptr<Chaos> chaos_;
  std::unique_ptr<SandboxApi> api_;
  std::unique_ptr<PushPublisher> publisher_;
  std::unique_ptr<CommandChannel> channel_;
  std::thread ticker_;

  mutable std::mutex mutex_;  // guards the members below
  std::condition_variable wake_;
  bool running_ = false;
  long next_message_ = 1;
  std::string last_payload_;
  std::string last_message_id_;
  std::time_t next_order_ = 0;
  std::time_t next_broker_restart_ = 0;
  std::time_t started_ = 0;
};

}  // namespace sandbox
