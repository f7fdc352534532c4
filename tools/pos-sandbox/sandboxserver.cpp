// The stand-in platform: start-up, events, commands and the ticking thread.
#include "sandboxserver.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "tool/logging.h"

// posix_spawn in RunBrokerRestart passes this environment to the restart command.
extern char** environ;

namespace sandbox {
namespace {

// mkdir -p
bool MakeDirs(const std::string& path) {
  // Creates each prefix ending at a slash, then the whole path. "a/b/c" makes "a", "a/b" and
  // "a/b/c". Starting at 1 skips the empty prefix of an absolute path.
  for (std::size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    const std::string part = path.substr(0, pos);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  // EEXIST is also returned for an existing file, so the final stat confirms that the path is a
  // directory.
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ResultJson(const EventResult& r) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  w.StartObject();
  w.Key("ok");
  w.Bool(r.ok);
  w.Key("message");
  w.String(r.message.c_str());
  // The order fields appear only for events tied to an order, and message_id only when something
  // was published.
  if (!r.order_id.empty()) {
    w.Key("order_id");
    w.String(r.order_id.c_str());
    w.Key("order_no");
    w.String(r.order_no.c_str());
  }
  if (!r.message_id.empty()) {
    w.Key("message_id");
    w.String(r.message_id.c_str());
  }
  w.EndObject();
  return buffer.GetString();
}

// Only the message is set; the other fields keep the defaults of EventResult.
EventResult Failure(const std::string& message) {
  EventResult r;
  r.message = message;
  return r;
}

}  // namespace

SandboxServer::SandboxServer(SandboxOptions options) : options_(std::move(options)) {
  if (options_.seed == 0)
    options_.seed = static_cast<unsigned>(std::time(nullptr)) ^ static_cast<unsigned>(getpid());
  store_ = std::make_unique<OrderStore>(options_.seed);
  // The chaos generator gets seed+1 so its draws do not repeat the store's.
  chaos_ = std::make_unique<Chaos>(options_.seed + 1);
}

SandboxServer::~SandboxServer() { Stop(); }

bool SandboxServer::Start() {
  started_ = std::time(nullptr);
  // Start runs in dependency order: directory, certificates, history, API, publisher, command
  // channel, url file, ticker. A false return leaves the earlier parts running, and Stop, which
  // checks each one, shuts them down.
  if (!MakeDirs(options_.dir)) {
    POS_LOG("cannot make the sandbox directory " << options_.dir);
    return false;
  }
  if (!EnsureCertificates(options_.dir, options_.api_ip, &certs_)) return false;
  if (options_.history > 0) store_->AddHistory(options_.history, started_);

  api_ = std::make_unique<SandboxApi>(*store_, *chaos_, options_.newest_version);
  if (!api_->Start(options_.api_ip, options_.api_port, certs_)) return false;

  if (!options_.broker.address.empty()) {
    publisher_ = std::make_unique<PushPublisher>(options_.broker);
    if (!publisher_->Start()) return false;
  }
  if (options_.command_channel) {
    channel_ = std::make_unique<CommandChannel>(
        [this](const std::string& command, const FormParams& args, int* status) {
          return HandleCommand(command, args, status);
        });
    if (!channel_->Start(options_.api_ip, options_.dir)) return false;
  }
  {
    std::ofstream out(options_.dir + "/api.url", std::ios::trunc);
    out << api_->BaseUrl() << "\n";
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = true;
    // The first automatic order comes one interval after start.
    next_order_ = started_ + static_cast<std::time_t>(options_.interval);
  }
  ticker_ = std::thread([this] { Tick(); });
  POS_LOG("sandbox running in " << options_.dir << ", seed " << options_.seed);
  return true;
}

void SandboxServer::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
  }
  // The ticker is joined before the channel and publisher are stopped, so no tick publishes
  // through a publisher that has already stopped.
  wake_.notify_all();
  if (ticker_.joinable()) ticker_.join();
  if (channel_) {
    channel_->Stop();
    // The "admin" file under the sandbox directory is removed once the channel has stopped.
    std::remove((options_.dir + "/admin").c_str());
    channel_.reset();
  }
  if (publisher_) publisher_->Stop();
  if (api_) api_->Stop();
}

std::string SandboxServer::BaseUrl() const { return api_ ? api_->BaseUrl() : std::string(); }

EventResult SandboxServer::Publish(const std::string& msg_type, const Order* order) {
  EventResult r;
  r.ok = true;
  if (order != nullptr) {
    r.order_id = order->id;
    r.order_no = order->order_no;
  }
  std::string payload;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    char serial[16];
    // The serial and the last payload are kept under mutex_, because Publish runs both on the
    // ticker thread and from commands. With started_ 1000 and serial 7 the id is
    // "sbx-1000-000007".
    std::snprintf(serial, sizeof serial, "%06ld", next_message_++);
    r.message_id = "sbx-" + std::to_string(started_) + "-" + serial;
    payload = PushPayload(r.message_id, std::time(nullptr), msg_type, r.order_id, r.order_no);
    last_payload_ = payload;
    last_message_id_ = r.message_id;
  }
  // Without a broker the payload is still saved as the last one, and the result stays ok with no
  // message_id.
  if (!publisher_) {
    r.message_id.clear();
    r.message = "(no broker: nothing published)";
    return r;
  }
  if (!publisher_->Publish(payload)) {
    r.ok = false;
    r.message = "the broker client refused the message";
    return r;
  }
  // Connected is read after the hand-off only to choose the wording; either way the client holds
  // the message.
  r.message = publisher_->Connected() ? "published" : "queued until the broker is back";
  return r;
}

EventResult SandboxServer::NewOrder(const std::string& shop_id) {
  Order order;
  if (!store_->AddOrder(shop_id, std::time(nullptr), &order))
    return Failure("no shop " + shop_id);
  EventResult r = Publish("1", &order);
  r.message = "new order " + order.id + " " + order.order_no + " (#" +
              std::to_string(order.restaurant_number) + " " + order.shop_name + ", " +
              FormatCents(order.price_cents) + "): " + r.message;
  POS_LOG(r.message);
  return r;
}

EventResult SandboxServer::CancelOrder(const std::string& id) {
  Order order;
  std::string error;
  if (!store_->Cancel(id, std::time(nullptr), &order, &error)) return Failure(error);
  EventResult r = Publish("2", &order);
  r.message = "order " + id + " cancelled by the customer: " + r.message;
  POS_LOG(r.message);
  return r;
}

EventResult SandboxServer::RequestRefund(const std::string& id) {
  Order order;
  std::string error;
  if (!store_->RequestRefund(id, std::time(nullptr), &order, &error)) return Failure(error);
  EventResult r = Publish("3", &order);
  r.message = "refund requested for order " + id + " (" + order.first_refund_reason + "): " +
              r.message;
  POS_LOG(r.message);
  return r;
}

EventResult SandboxServer::ForceLogout() {
  EventResult r = Publish("0", nullptr);
  r.message = "forced log-out: " + r.message;
  POS_LOG(r.message);
  return r;
}

EventResult SandboxServer::RepeatLast() {
  std::string payload;
  EventResult r;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    payload = last_payload_;
    r.message_id = last_message_id_;
  }
  // An empty payload means nothing was published yet. Without a broker the saved payload has
  // nowhere to go.
  if (payload.empty()) return Failure("nothing has been published yet");
  if (!publisher_) return Failure("no broker: nothing to repeat");
  // The payload is resent with its original message_id, so the receiver sees a duplicate message.
  r.ok = publisher_->Publish(payload);
  r.message = "message " + r.message_id + " sent again";
  POS_LOG(r.message);
  return r;
}

void SandboxServer::SetChaos(bool on) {
  chaos_->SetOn(on);
  POS_LOG("chaos " << (on ? "on" : "off"));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Setting the time to 0 makes `now >= next_broker_restart_` true at the next tick, so turning
    // chaos on restarts the broker within about 250 ms.
    if (on) next_broker_restart_ = 0;  // restart the broker at the next tick
  }
  wake_.notify_all();
}

std::string SandboxServer::StatusJson() const {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  w.StartObject();
  w.Key("ok");
  w.Bool(true);
  w.Key("api");
  w.String(BaseUrl().c_str());
  w.Key("broker");
  w.String(options_.broker.address.c_str());
  w.Key("broker_connected");
  w.Bool(publisher_ && publisher_->Connected());
  w.Key("chaos");
  w.Bool(chaos_->On());
  w.Key("interval");
  w.Int(options_.interval);
  w.Key("requests");
  w.Int64(api_ ? api_->RequestCount() : 0);
  w.Key("refused");
  w.Int64(api_ ? api_->RefusedCount() : 0);
  w.Key("orders");
  w.StartObject();
  // One key per order state, with the counts reported by the store.
  for (const auto& [state, count] : store_->Counts()) {
    w.Key(state.c_str());
    w.Int(count);
  }
  w.EndObject();
  w.EndObject();
  return buffer.GetString();
}

std::string SandboxServer::HandleCommand(const std::string& command, const FormParams& args,
                                         int* status) {
  if (command == "new-order") return ResultJson(NewOrder(FormValue(args, "shop")));
  if (command == "cancel") return ResultJson(CancelOrder(FormValue(args, "id")));
  if (command == "refund") return ResultJson(RequestRefund(FormValue(args, "id")));
  if (command == "force-logout") return ResultJson(ForceLogout());
  if (command == "repeat") return ResultJson(RepeatLast());
  if (command == "status") return StatusJson();
  if (command == "chaos") {
    const std::string state = FormValue(args, "state");
    if (state != "on" && state != "off") return ResultJson(Failure("chaos on or chaos off"));
    SetChaos(state == "on");
    EventResult r;
    r.ok = true;
    r.message = "chaos " + state;
    return ResultJson(r);
  }
  *status = 404;
  return ResultJson(Failure("unknown command " + command));
}

void SandboxServer::RunBrokerRestart() {
  POS_LOG("chaos: restarting the broker: " << options_.broker_restart_command);
  // The command (and the broker it starts) must not inherit the signal mask
  // of `serve`, which blocks SIGINT and SIGTERM, or the broker could not be
  // stopped with SIGTERM afterwards.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  // The child resets SIGINT, SIGTERM and SIGPIPE to their default actions and starts with an empty
  // mask.
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::string shell = "/bin/sh";
  std::string flag = "-c";
  std::string command = options_.broker_restart_command;
  // posix_spawn takes non-const char* arguments, so the strings are copied into locals whose
  // data() can be passed.
  char* argv[] = {shell.data(), flag.data(), command.data(), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, "/bin/sh", nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    POS_LOG("chaos: cannot run the broker restart command: " << std::strerror(rc));
    return;
  }
  int status = 0;
  // The ticker thread blocks until the command ends, so no order is made during a broker restart.
  // The wait is retried when a signal interrupts it.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  POS_LOG("chaos: the broker restart command ended with status " << status);
}

// The lock is held only while the schedules are read and advanced. It is released for the store
// and publishing work, because Publish takes mutex_ itself and would block on it otherwise.
void SandboxServer::Tick() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (running_) {
    // The tick wakes every 250 ms, or at once on Stop or SetChaos.
    wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return !running_; });
    if (!running_) break;
    const std::time_t now = std::time(nullptr);
    const bool makeOrder = options_.interval > 0 && now >= next_order_;
    if (makeOrder) next_order_ = now + options_.interval;
    const bool restart = chaos_->On() && !options_.broker_restart_command.empty() &&
                         now >= next_broker_restart_;
    // max(1, ...) keeps restarts at least one second apart even when broker_restart_every is zero
    // or negative.
    if (restart) next_broker_restart_ = now + std::max(1, options_.broker_restart_every);
    lock.unlock();

    // The store advances order states on every tick, whether or not a new order is due.
    store_->Advance(now, options_.courier_delay);
    if (makeOrder) {
      const EventResult made = NewOrder();
      // Each new order may be followed by a cancellation of an open order and a refund request on
      // a confirmed one. Both are skipped when PickOrder finds none.
      if (store_->Chance(15)) {
        const std::string id = store_->PickOrder(OrderState::kOpen, made.order_id);
        if (!id.empty()) CancelOrder(id);
      }
      if (store_->Chance(15)) {
        const std::string id = store_->PickOrder(OrderState::kConfirmed);
        if (!id.empty()) RequestRefund(id);
      }
      // Sometimes the last message is resent, so the receiver also sees duplicate deliveries.
      if (store_->Chance(10)) RepeatLast();
    }
    if (restart) RunBrokerRestart();
    lock.lock();
  }
}

}  // namespace sandbox
