// CMqttClient: construction, start and stop, the self-deletion after the
// last thread, and the connection to the broker (the connection thread and
// the library's callbacks). The queues and workers are in
// cmqttclient_work.cpp.
//
// Sections:
//   1. process-wide count of live push clients
//   2. construction, Start, Stop, thread bookkeeping
//   3. the connection thread: Run, connect, subscribe, reconnect, disconnect
//   4. the library's callbacks
//   5. the link as the operator sees it
#include "network/cmqttclient.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <sstream>
#include <utility>

#include "network/logincredentials.h"
#include "network/mqtttls.h"
#include "network/noticeboard.h"
#include "network/pushstatus.h"
#include "platform/programdir.h"
#include "tool/logging.h"
#include "tool/workers.h"

using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------
// 1. Live push clients
// ---------------------------------------------------------------------------
namespace {

std::mutex& LiveMutex() {
  static std::mutex m;
  return m;
}

std::condition_variable& LiveChanged() {
  static std::condition_variable cv;
  return cv;
}

int& LiveClients() {
  static int count = 0;
  return count;
}

}  // namespace

int CMqttClient::LiveCount() {
  std::lock_guard<std::mutex> lock(LiveMutex());
  return LiveClients();
}

bool CMqttClient::WaitForAllFinished(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(LiveMutex());
  return LiveChanged().wait_for(lock, limit, [] { return LiveClients() == 0; });
}

// ---------------------------------------------------------------------------
// 2. Construction and lifetime
// ---------------------------------------------------------------------------

class CMqttClient::CallbackScope {
 public:
  explicit CallbackScope(CMqttClient& client) : client_(client) {
    std::lock_guard<std::mutex> lock(client_.callbackMutex_);
    open_ = !client_.callbacksClosed_;
    ++client_.activeCallbacks_;
  }
  ~CallbackScope() {
    // Notified under the lock: the connection thread cannot return from its
    // wait (and let the object be deleted) before this unlock.
    std::lock_guard<std::mutex> lock(client_.callbackMutex_);
    if (--client_.activeCallbacks_ == 0) client_.callbacksIdle_.notify_all();
  }
  CallbackScope(const CallbackScope&) = delete;
  CallbackScope& operator=(const CallbackScope&) = delete;
  bool open() const { return open_; }

 private:
  CMqttClient& client_;
  bool open_ = false;
};

CMqttClient::CMqttClient(pos::platform::WindowHandle mainWnd)
    : CMqttClient(mainWnd, pos::MqttDeploymentFromConfig(), Timing()) {}

CMqttClient::CMqttClient(pos::platform::WindowHandle mainWnd, pos::MqttDeployment deployment,
                         Timing timing, std::string journalPath)
    : serverAddress_(std::move(deployment.host)),
      instanceId_(std::move(deployment.instance_id)),
      topic_("morvanto_windows_pos"),
      accessKeyId_(std::move(deployment.access_key_id)),
      accessKeySecret_(std::move(deployment.access_key_secret)),
      groupId_(deployment.group_id.empty() ? std::string(pos::kDefaultMqttGroupId)
                                           : std::move(deployment.group_id)),
      QoS_(2),
      mainWnd_(mainWnd),
      journalPath_(journalPath.empty() ? pos::platform::GetProgramDir() + "/db/journal.db"
                                       : std::move(journalPath)),
      timing_(timing),
      subscribeQos_(2) {
  connectOptions_.set_keep_alive_interval(60);
  connectOptions_.set_clean_session(false);
  connectOptions_.set_max_inflight(65535);
  connectOptions_.set_connect_timeout(30);
  connectOptions_.set_automatic_reconnect(false);
  // TLS when the host says "ssl://" or the deployment's tls switch is on;
  // the address then carries the scheme and port Run connects to.
  const std::string uri = pos::MqttServerUri(serverAddress_, deployment.tls);
  if (pos::MqttUriUsesTls(uri)) {
    serverAddress_ = uri;
    connectOptions_.set_ssl(pos::MqttTlsOptions(deployment.ca_file));
  }
  std::lock_guard<std::mutex> lock(LiveMutex());
  ++LiveClients();
}

CMqttClient::~CMqttClient() {
  POS_LOG("push client for " << clientId_ << " deleted");
  std::lock_guard<std::mutex> lock(LiveMutex());
  --LiveClients();
  LiveChanged().notify_all();
}

void CMqttClient::Start() {
  {
    std::lock_guard<std::mutex> lock(finishedMutex_);
    started_ = true;
    stopReturned_ = false;
  }
  // A new login starts with no notices of the last one; the journal's own
  // notice (replaced, unwritable) comes right after.
  if (pos::ClearAllWorkNotices()) {
    pos::platform::PostWindowMessage(mainWnd_, pos::platform::WM_WORK_NOTICE, 0, 0);
  }
  pos::ResetPushStatus();
  pos::platform::PostWindowMessage(mainWnd_, pos::platform::WM_PUSH_STATUS, 0, 0);
  lostAlertDue_ = Clock::now() + timing_.push_lost_alert;  // until the first connection
  journal_.Open(journalPath_, pos::GetLoginCredentials().account,
                [this](const std::string& text) { Notice("journal", text, true); });
  running_ = true;
  catchUpWanted_ = true;  // the orders that came while nobody listened

  StartThread("push-mqtt", [this] { Run(); });
  StartThread("push-sound", [this] { SoundLoop(); });
  StartThread("push-confirm", [this] { ConfirmLoop(); });
  static const char* const kFetchNames[] = {"push-ordertask", "push-fetch2", "push-fetch3", "push-fetch4"};
  static_assert(kFetchWorkers >= 1 && kFetchWorkers <= 4, "a name for every order-task worker");
  for (int i = 0; i < kFetchWorkers; ++i) StartThread(kFetchNames[i], [this] { OrderTaskLoop(); });
}

bool CMqttClient::StartThread(const char* name, std::function<void()> body) {
  {
    std::lock_guard<std::mutex> lock(finishedMutex_);
    if (!running_ || stopReturned_) return false;
    ++liveThreads_;
  }
  // StartWorker names the thread and logs an escaping exception or a failed
  // start; our own count is what lets the last thread delete the client.
  struct Finished {
    CMqttClient* client;
    ~Finished() { client->ThreadFinished(); }
  };
  if (pos::StartWorker(name, [this, body = std::move(body)] {
        Finished finished{this};
        body();
      })) {
    return true;
  }
  std::lock_guard<std::mutex> lock(finishedMutex_);
  --liveThreads_;
  return false;
}

void CMqttClient::Stop() {
  bool started = false;
  {
    std::lock_guard<std::mutex> lock(finishedMutex_);
    started = started_;
  }
  if (!started) {
    // No thread runs, so none will delete the object.
    delete this;
    return;
  }

  POS_LOG("Stopping the push client; pending work stays in the order journal");
  {
    // Under the thread mutex: no worker starts once the flag is clear.
    std::lock_guard<std::mutex> lock(finishedMutex_);
    running_ = false;
  }
  {
    std::lock_guard<std::mutex> lock(linkMutex_);
    linkChanged_.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(sleepMutex_);
    sleepWake_.notify_all();
  }
  soundQueue_.Wake();
  confirmLane_.Wake();
  fetchLane_.Wake();
  {
    std::lock_guard<std::mutex> lock(lanesMutex_);
    for (auto& entry : printerLanes_) entry.second->lane.Wake();
  }

  bool deleteNow = false;
  {
    // Notified under the lock: no thread can count itself (and delete the
    // object) before this unlock, the last thing Stop does with the object.
    std::lock_guard<std::mutex> lock(finishedMutex_);
    stopReturned_ = true;
    finishedChanged_.notify_all();
    deleteNow = liveThreads_ == 0;  // no thread was ever started
  }
  if (deleteNow) delete this;
}

void CMqttClient::ThreadFinished() {
  std::unique_lock<std::mutex> lock(finishedMutex_);
  finishedChanged_.wait(lock, [this] { return stopReturned_; });
  const bool last = --liveThreads_ == 0;
  lock.unlock();
  // Only the thread that brought the count to zero touches the object from
  // here on; none can start any more once Stop has returned.
  if (last) delete this;
}

// ---------------------------------------------------------------------------
// 3. The connection thread
// ---------------------------------------------------------------------------

void CMqttClient::Run() {
  clientId_ = pos::MqttClientId(groupId_, pos::GetLoginCredentials().account);
  // The journal's unfinished work first, so that nothing pushed from now on
  // is queued twice.
  Resume();
  try {
    const std::string uri = pos::MqttServerUri(serverAddress_);
    if (uri.empty()) throw mqtt::exception(MQTTASYNC_BAD_PROTOCOL);  // a scheme we do not speak
    client_ = std::make_unique<mqtt::async_client>(uri, clientId_,
                                                   static_cast<mqtt::iclient_persistence*>(nullptr));
  } catch (const mqtt::exception& e) {
    POS_LOG("ERROR: Unable to connect to MQTT server:" << serverAddress_ << e.what());
    ConnectionLoop();  // nothing to connect; wait for Stop
    return;
  }

  connectOptions_.set_clean_session(false);
  password_ = pos::MqttPassword(accessKeySecret_, clientId_);
  userName_ = pos::MqttUserName(accessKeyId_, instanceId_);
  connectOptions_.set_user_name(userName_);
  connectOptions_.set_password(password_);

  bool callbackSet = true;
  try {
    client_->set_callback(*this);
  } catch (const mqtt::exception& e) {
    POS_LOG("ERROR: Unable to connect to MQTT server:" << serverAddress_ << e.what());
    callbackSet = false;
  }
  if (callbackSet) {
    POS_LOG("Connecting to the MQTT server...");
    Connect(true);
  }
  ConnectionLoop();

  Disconnect();
  CloseCallbacks();
  client_.reset();
  CloseCallbacks();  // any callback that began while the client was destroyed
}

void CMqttClient::Connect(bool first) {
  {
    std::lock_guard<std::mutex> lock(linkMutex_);
    linkState_ = LinkState::kConnecting;
  }
  try {
    client_->connect(connectOptions_, nullptr, *this);
  } catch (const mqtt::exception& e) {
    if (first) {
      POS_LOG("ERROR: Unable to connect to MQTT server:" << serverAddress_ << e.what());
    } else {
      POS_LOG("Error: " << e.what());
    }
    {
      std::lock_guard<std::mutex> lock(linkMutex_);
      linkState_ = LinkState::kIdle;
    }
    reconnect();  // a connect call that raises is tried again, too
  }
}

void CMqttClient::reconnect() {
  std::lock_guard<std::mutex> lock(linkMutex_);
  if (!running_ || linkState_ == LinkState::kWaitingReconnect) return;
  linkState_ = LinkState::kWaitingReconnect;
  reconnectDue_ = Clock::now() + timing_.reconnect_delay;
  linkChanged_.notify_all();
}

void CMqttClient::Subscribe(int qos) {
  try {
    client_->subscribe(topic_, qos, nullptr, *this);
  } catch (const mqtt::exception& e) {
    {
      std::lock_guard<std::mutex> lock(linkMutex_);
      if (!subscribePending_) return;
      subscribePending_ = false;
    }
    POS_LOG("Subscription failure, exc:" << e.what());
    ScheduleResubscribe();
  }
}

void CMqttClient::ScheduleResubscribe() {
  int qos = 0;
  {
    std::lock_guard<std::mutex> lock(linkMutex_);
    if (!running_ || linkState_ != LinkState::kConnected) return;
    // The broker may refuse QoS 2 on a persistent session; QoS 1 still
    // delivers every order, and repeats are dropped by message id.
    if (attemptQos_ >= 2) subscribeQos_ = 1;
    qos = subscribeQos_;
    resubscribeWaiting_ = true;
    resubscribeDue_ = Clock::now() + timing_.reconnect_delay;
    linkChanged_.notify_all();
  }
  POS_LOG("Subscription to topic " << topic_ << " is tried again in "
                                   << timing_.reconnect_delay.count() << " ms using QoS" << qos);
}

void CMqttClient::ConnectionLoop() {
  std::unique_lock<std::mutex> lock(linkMutex_);
  while (running_) {
    const Clock::time_point now = Clock::now();
    if (client_ && linkState_ == LinkState::kWaitingReconnect && now >= reconnectDue_) {
      lock.unlock();
      Connect(false);
      lock.lock();
      continue;
    }
    if (resubscribeWaiting_ && now >= resubscribeDue_) {
      resubscribeWaiting_ = false;
      if (client_ && linkState_ == LinkState::kConnected) {
        const int qos = subscribeQos_;
        attemptQos_ = qos;
        subscribePending_ = true;
        lock.unlock();
        POS_LOG("Retrying the subscription to topic " << topic_ << " for client " << clientId_
                                                      << " using QoS" << qos);
        Subscribe(qos);
        lock.lock();
      }
      continue;
    }
    // Asleep until an attempt comes due or something changes (Stop, a
    // callback): no wake-up while the link is up.
    Clock::time_point wake = Clock::time_point::max();
    if (linkState_ == LinkState::kWaitingReconnect) wake = std::min(wake, reconnectDue_);
    if (resubscribeWaiting_) wake = std::min(wake, resubscribeDue_);
    if (linkState_ != LinkState::kConnected && now >= lostAlertDue_) {
      lostAlertDue_ = Clock::time_point::max();
      lock.unlock();
      AlertLinkLost();
      lock.lock();
      continue;
    }
    if (linkState_ != LinkState::kConnected) wake = std::min(wake, lostAlertDue_);
    if (wake == Clock::time_point::max()) {
      linkChanged_.wait(lock);
    } else {
      linkChanged_.wait_until(lock, wake);
    }
  }
}

void CMqttClient::Disconnect() {
  if (!client_) return;
  POS_LOG("Disconnecting from the MQTT server...");
  try {
    mqtt::token_ptr token = client_->disconnect();
    if (token->wait_for(timing_.disconnect_wait)) {
      POS_LOG("OK...");
    } else {
      POS_LOG("disconnect error, exc:no answer within " << timing_.disconnect_wait.count()
                                                         << " ms");
    }
  } catch (const mqtt::exception& e) {
    POS_LOG("disconnect error, exc:" << e.what());
  }
}

void CMqttClient::CloseCallbacks() {
  std::unique_lock<std::mutex> lock(callbackMutex_);
  callbacksClosed_ = true;
  callbacksIdle_.wait(lock, [this] { return activeCallbacks_ == 0; });
}

// ---------------------------------------------------------------------------
// 4. Callbacks (the MQTT library's threads). None of them waits.
// ---------------------------------------------------------------------------

void CMqttClient::connected(const std::string& /*cause*/) {
  CallbackScope scope(*this);
  if (!scope.open()) return;
  connectedFlag_ = true;
  int qos = 0;
  {
    std::lock_guard<std::mutex> lock(linkMutex_);
    linkState_ = LinkState::kConnected;
    lostAlertDue_ = Clock::time_point::max();
    resubscribeWaiting_ = false;
    subscribePending_ = true;
    qos = subscribeQos_;
    attemptQos_ = qos;
  }
  POS_LOG("Connection success, nSubscribing to topic " << topic_ << " for client " << clientId_
                                                       << " using QoS" << qos);
  Subscribe(qos);
  ShowLink(static_cast<int>(pos::PushStatus::Link::kConnected));
  if (pos::ClearWorkNotice("push-link")) {
    pos::platform::PostWindowMessage(mainWnd_, pos::platform::WM_WORK_NOTICE, 0, 0);
  }
  // Orders pushed while the link was down may never come: read the list.
  catchUpWanted_ = true;
  fetchLane_.Wake();
}

void CMqttClient::connection_lost(const std::string& cause) {
  CallbackScope scope(*this);
  if (!scope.open()) return;
  connectedFlag_ = false;
  {
    std::lock_guard<std::mutex> lock(linkMutex_);
    // A repeated report of the same loss schedules nothing more.
    if (linkState_ != LinkState::kConnected && linkState_ != LinkState::kConnecting) return;
    linkState_ = LinkState::kIdle;
    subscribePending_ = false;
    resubscribeWaiting_ = false;
    lostAlertDue_ = Clock::now() + timing_.push_lost_alert;
  }
  ShowLink(static_cast<int>(pos::PushStatus::Link::kReconnecting));
  POS_LOG("Connection lost" << (cause.empty() ? std::string() : ", cause: " + cause)
                            << ",Reconnecting...");
  reconnect();
}

void CMqttClient::message_arrived(mqtt::const_message_ptr msg) {
  CallbackScope scope(*this);
  if (!scope.open() || !msg) return;
  std::string payload = msg->to_string();
  POS_LOG("Message arrived, ttopic: '" << msg->get_topic() << "', payload: '" << pos::LogExcerpt(payload));
  if (!running_) {
    POS_LOG("push client stopping, message not handled: " << pos::LogExcerpt(payload));
    return;
  }
  HandleMessage(std::move(payload));
}

void CMqttClient::on_success(const mqtt::token& tok) {
  CallbackScope scope(*this);
  if (!scope.open()) return;
  // A connect request's success is handled by connected().
  if (tok.get_type() != mqtt::token::Type::SUBSCRIBE) return;
  {
    std::lock_guard<std::mutex> lock(linkMutex_);
    if (!subscribePending_) return;  // reported already
    subscribePending_ = false;
  }
  std::ostringstream line;
  line << "Subscription success";
  if (tok.get_message_id() != 0) line << " for token: [" << tok.get_message_id() << "]";
  mqtt::const_string_collection_ptr topics = tok.get_topics();
  if (topics && !topics->empty()) line << ",token topic: '" << (*topics)[0] << "', ...";
  POS_LOG(line.str());
}

void CMqttClient::on_failure(const mqtt::token& tok) {
  CallbackScope scope(*this);
  if (!scope.open()) return;
  if (tok.get_type() == mqtt::token::Type::SUBSCRIBE) {
    {
      std::lock_guard<std::mutex> lock(linkMutex_);
      if (!subscribePending_) return;  // reported already
      subscribePending_ = false;
    }
    std::ostringstream line;
    line << "Subscription failure";
    if (tok.get_message_id() != 0) line << " for token: [" << tok.get_message_id() << "]";
    POS_LOG(line.str());
    ScheduleResubscribe();
    return;
  }
  if (tok.get_type() == mqtt::token::Type::CONNECT) {
    {
      std::lock_guard<std::mutex> lock(linkMutex_);
      if (linkState_ != LinkState::kConnecting) return;  // reported already
      linkState_ = LinkState::kIdle;
    }
    POS_LOG("Connection attempt failed");
    ShowLink(static_cast<int>(pos::PushStatus::Link::kReconnecting));
    reconnect();
  }
}

// ---------------------------------------------------------------------------
// 5. The link as the operator sees it
// ---------------------------------------------------------------------------

void CMqttClient::ShowLink(int link) {
  if (pos::SetPushLink(static_cast<pos::PushStatus::Link>(link))) {
    pos::platform::PostWindowMessage(mainWnd_, pos::platform::WM_PUSH_STATUS, 0, 0);
  }
}

void CMqttClient::AlertLinkLost() {
  const pos::PushStatus status = pos::GetPushStatus();
  char since[16] = "";
  std::tm local{};
  localtime_r(&status.since, &local);
  std::strftime(since, sizeof since, "%H:%M", &local);
  POS_LOG("push connection down since " << since << ": alerting the operator");
  Notice("push-link", std::string("订单推送已断开（") + since + " 起），正在重连，新订单可能无法及时收到", false);
  AddSound(kSoundPushLost);
}
