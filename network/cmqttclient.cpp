// CMqttClient: construction, start and stop, the self-deletion after the
// last thread, and the connection to the broker (the connection thread).
// The queues and workers are in cmqttclient_work.cpp.
//
// Sections:
//   1. process-wide count of live push clients
//   2. construction, Start, Stop, thread bookkeeping
//   3. the MQTT library's protocol trace
//   4. the connection thread: Run, connect, subscribe, read, reconnect,
//      disconnect
//   5. the link as the operator sees it
#include "network/cmqttclient.h"

#include <MQTTClient.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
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
  // TLS when the host says "ssl://" or the deployment's tls switch is on;
  // the address then carries the scheme and port Run connects to.
  const std::string uri = pos::MqttServerUri(serverAddress_, deployment.tls);
  if (pos::MqttUriUsesTls(uri)) {
    serverAddress_ = uri;
    tls_ = true;
    trustStore_ = pos::MqttTlsOptions(deployment.ca_file).trustStore;
  }
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) {
    POS_LOG("push client: no wake-up descriptor (" << std::strerror(errno)
                                                   << "); the connection thread looks for Stop every 200 ms");
  }
  std::lock_guard<std::mutex> lock(LiveMutex());
  ++LiveClients();
}

CMqttClient::~CMqttClient() {
  POS_LOG("push client for " << clientId_ << " deleted");
  if (wakeFd_ >= 0) close(wakeFd_);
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
  if (wakeFd_ >= 0) {
    const std::uint64_t one = 1;
    // Cannot block (non-blocking, and the counter never nears its limit);
    // should it fail, the connection thread ends at its next due time.
    if (write(wakeFd_, &one, sizeof one) < 0) POS_LOG("push client: wake-up failed: " << std::strerror(errno));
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
// 3. The MQTT library's protocol trace
// ---------------------------------------------------------------------------
//
// The library's interface tells neither which socket a connection uses nor
// when it last sent or read a packet, and the connection thread needs both:
// it polls the socket itself, and wakes for the keep-alive only when the
// library will want to send a ping. The library's protocol trace says both,
// one line per packet, from within the call that sends or reads it (so on
// the connection thread):
//   "20261213 121531.297 3 <client id> -> CONNECT version 4 clean: 0 (0)"
//   "20261213 121531.297 3 <client id> -> SUBSCRIBE msgid: 1 (0)"
//   "20261213 121531.297 3 <client id> <- SUBACK msgid: 1"
// (date, time, socket, client id, direction, packet). The callback is one
// for the whole process; it records into the Traffic of the calling thread
// and ignores threads that set none. The library's error lines go to our
// log.

thread_local CMqttClient::Traffic* CMqttClient::tracing_ = nullptr;

void CMqttClient::OnLibraryTrace(int level, const char* message) {
  if (message == nullptr) return;
  if (level >= MQTTCLIENT_TRACE_ERROR) POS_LOG("MQTT library: " << message);
  Traffic* traffic = tracing_;
  if (traffic == nullptr) return;
  int socket = -1;
  int consumed = 0;
  if (std::sscanf(message, "%*s %*s %d%n", &socket, &consumed) != 1) return;  // not a packet line
  const std::string rest(message + consumed);
  const std::string sent = " " + traffic->clientId + " -> ";
  const std::string read = " " + traffic->clientId + " <- ";
  const Clock::time_point now = Clock::now();
  if (rest.compare(0, sent.size(), sent) == 0) {
    const char* packet = rest.c_str() + sent.size();
    traffic->lastSent = now;
    if (std::strncmp(packet, "CONNECT ", 8) == 0) {
      traffic->socket = socket;
      traffic->pingOutstanding = false;
    } else if (std::strncmp(packet, "PINGREQ", 7) == 0) {
      traffic->pingOutstanding = true;
      traffic->lastPing = now;
    } else if (std::strncmp(packet, "SUBSCRIBE msgid: ", 17) == 0) {
      traffic->subscribeId = std::atoi(packet + 17);
    }
  } else if (rest.compare(0, read.size(), read) == 0) {
    traffic->lastReceived = now;
    ++traffic->received;
    if (std::strncmp(rest.c_str() + read.size(), "PINGRESP", 8) == 0) traffic->pingOutstanding = false;
  }
}

// ---------------------------------------------------------------------------
// 4. The connection thread
// ---------------------------------------------------------------------------

namespace {

// Wake-ups in a row by a ready socket with no packet read, after which the
// connection counts as broken (see ConnectionLoop). Far more than the
// pieces one pushed message arrives in.
constexpr int kIdleReadyLimit = 1000;

std::string LibraryError(int rc) {
  std::ostringstream text;
  const char* what = MQTTClient_strerror(rc);
  if (rc > 0 && rc <= 5) {
    // CONNACK return codes of MQTT 3.1.1.
    static const char* const kRefusals[] = {"", "unacceptable protocol version", "identifier rejected",
                                            "server unavailable", "bad user name or password",
                                            "not authorized"};
    what = kRefusals[rc];
  }
  text << (what != nullptr ? what : "error") << " (" << rc << ")";
  return text.str();
}

// Connect results that are the library refusing the call itself (bad
// options), rather than an attempt that failed on the way or at the broker.
bool CallRefused(int rc) {
  return rc < 0 && rc != MQTTCLIENT_FAILURE && rc != MQTTCLIENT_DISCONNECTED;
}

}  // namespace

void CMqttClient::Run() {
  clientId_ = pos::MqttClientId(groupId_, pos::GetLoginCredentials().account);
  // The journal's unfinished work first, so that nothing pushed from now on
  // is queued twice.
  Resume();

  static std::once_flag traceInstalled;
  std::call_once(traceInstalled, [] {
    MQTTClient_setTraceCallback([](enum MQTTCLIENT_TRACE_LEVELS level, char* message) {
      OnLibraryTrace(static_cast<int>(level), message);
    });
    MQTTClient_setTraceLevel(MQTTCLIENT_TRACE_PROTOCOL);
  });
  traffic_ = Traffic();
  traffic_.clientId = clientId_;
  tracing_ = &traffic_;

  password_ = pos::MqttPassword(accessKeySecret_, clientId_);
  userName_ = pos::MqttUserName(accessKeyId_, instanceId_);
  const std::string uri = pos::MqttServerUri(serverAddress_);
  if (uri.empty()) {
    POS_LOG("ERROR: Unable to connect to MQTT server:" << serverAddress_
                                                       << " (a scheme other than tcp:// or ssl://)");
  } else {
    const int rc = MQTTClient_create(&client_, uri.c_str(), clientId_.c_str(), MQTTCLIENT_PERSISTENCE_NONE,
                                     nullptr);
    if (rc != MQTTCLIENT_SUCCESS) {
      POS_LOG("ERROR: Unable to connect to MQTT server:" << serverAddress_ << " " << LibraryError(rc));
      client_ = nullptr;
    }
  }
  if (client_ != nullptr) {
    POS_LOG("Connecting to the MQTT server...");
    Connect(true);
  }
  ConnectionLoop();  // until Stop; without a client only the lost-link alert

  Disconnect();
  if (client_ != nullptr) MQTTClient_destroy(&client_);
  CloseSocket();
  tracing_ = nullptr;
}

void CMqttClient::Connect(bool first) {
  linkState_ = LinkState::kConnecting;
  MQTTClient_connectOptions options = MQTTClient_connectOptions_initializer;
  options.keepAliveInterval = kKeepAliveSeconds;
  options.cleansession = 0;
  options.username = userName_.c_str();
  options.password = password_.c_str();
  options.connectTimeout = kConnectTimeoutSeconds;
  // 3.1.1 only: the library would otherwise try 3.1 after any failed
  // attempt, doubling how long a broker that does not answer holds us.
  options.MQTTVersion = MQTTVERSION_3_1_1;
  MQTTClient_SSLOptions ssl = MQTTClient_SSLOptions_initializer;
  if (tls_) {
    // The same verification as network/mqtttls.h describes: the chain to a
    // trusted CA, and the host name (or IP address) in the certificate.
    ssl.enableServerCertAuth = 1;
    ssl.verify = 1;
    ssl.trustStore = trustStore_.empty() ? nullptr : trustStore_.c_str();
    // OpenSSL's reasons (an untrusted issuer, say) go to our
    // log; the connect result alone says only that the attempt failed.
    ssl.ssl_error_cb = [](const char* text, size_t length, void*) {
      POS_LOG("MQTT TLS: " << std::string(text, length > 0 && text[length - 1] == '\n' ? length - 1 : length));
      return 0;
    };
    options.ssl = &ssl;
  }
  traffic_.socket = -1;
  const int rc = MQTTClient_connect(client_, &options);
  if (rc == MQTTCLIENT_SUCCESS) {
    Connected();
    return;
  }
  if (CallRefused(rc)) {
    if (first) {
      POS_LOG("ERROR: Unable to connect to MQTT server:" << serverAddress_ << " " << LibraryError(rc));
    } else {
      POS_LOG("Error: " << LibraryError(rc));
    }
  } else {
    POS_LOG("Connection attempt failed: " << LibraryError(rc));
    ShowLink(static_cast<int>(pos::PushStatus::Link::kReconnecting));
  }
  linkState_ = LinkState::kIdle;
  reconnect();
}

void CMqttClient::Connected() {
  // Our own descriptor of the socket: the library may close its own while
  // it reads (a lost connection), and the number could then be taken by a
  // file another thread opens before we poll again.
  struct stat st {};
  if (traffic_.socket >= 0 && fstat(traffic_.socket, &st) == 0 && S_ISSOCK(st.st_mode)) {
    socketFd_ = fcntl(traffic_.socket, F_DUPFD_CLOEXEC, 0);
  }
  if (socketFd_ < 0) {
    POS_LOG("push connection: its socket is unknown; looking for messages every second");
  }
  linkState_ = LinkState::kConnected;
  lostAlertDue_ = Clock::time_point::max();
  resubscribeWaiting_ = false;
  const int qos = subscribeQos_;
  POS_LOG("Connection success, nSubscribing to topic " << topic_ << " for client " << clientId_
                                                       << " using QoS" << qos);
  ShowLink(static_cast<int>(pos::PushStatus::Link::kConnected));
  if (pos::ClearWorkNotice("push-link")) {
    pos::platform::PostWindowMessage(mainWnd_, pos::platform::WM_WORK_NOTICE, 0, 0);
  }
  // Orders pushed while the link was down may never come: read the list.
  catchUpWanted_ = true;
  fetchLane_.Wake();
  Subscribe(qos);
  // Messages the broker kept for the session may have come with the answers.
  if (linkState_ == LinkState::kConnected) Pump();
}

void CMqttClient::ConnectionLost(const std::string& cause) {
  CloseSocket();
  if (linkState_ != LinkState::kConnected) return;
  linkState_ = LinkState::kIdle;
  resubscribeWaiting_ = false;
  lostAlertDue_ = Clock::now() + timing_.push_lost_alert;
  ShowLink(static_cast<int>(pos::PushStatus::Link::kReconnecting));
  POS_LOG("Connection lost" << (cause.empty() ? std::string() : ", cause: " + cause) << ",Reconnecting...");
  reconnect();
}

void CMqttClient::CloseSocket() {
  if (socketFd_ >= 0) close(socketFd_);
  socketFd_ = -1;
}

void CMqttClient::reconnect() {
  if (!running_ || linkState_ == LinkState::kWaitingReconnect) return;
  linkState_ = LinkState::kWaitingReconnect;
  reconnectDue_ = Clock::now() + timing_.reconnect_delay;
}

void CMqttClient::Subscribe(int qos) {
  attemptQos_ = qos;
  traffic_.subscribeId = 0;
  // Blocks until the broker answers (the library waits at most 10 s);
  // messages read meanwhile wait in the library for Pump.
  const int rc = MQTTClient_subscribe(client_, topic_.c_str(), qos);
  if (rc == MQTTCLIENT_SUCCESS) {
    std::ostringstream line;
    line << "Subscription success";
    if (traffic_.subscribeId != 0) line << " for token: [" << traffic_.subscribeId << "]";
    line << ",token topic: '" << topic_ << "', ...";
    POS_LOG(line.str());
  } else if (rc == MQTT_BAD_SUBSCRIBE) {
    std::ostringstream line;
    line << "Subscription failure";
    if (traffic_.subscribeId != 0) line << " for token: [" << traffic_.subscribeId << "]";
    POS_LOG(line.str());
    ScheduleResubscribe();
  } else {
    POS_LOG("Subscription failure, exc:" << LibraryError(rc));
    if (MQTTClient_isConnected(client_)) {
      ScheduleResubscribe();
    } else {
      ConnectionLost(LibraryError(rc));
    }
  }
}

void CMqttClient::ScheduleResubscribe() {
  if (!running_ || linkState_ != LinkState::kConnected) return;
  // The broker may refuse QoS 2 on a persistent session; QoS 1 still
  // delivers every order, and repeats are dropped by message id.
  if (attemptQos_ >= 2) subscribeQos_ = 1;
  const int qos = subscribeQos_;
  resubscribeWaiting_ = true;
  resubscribeDue_ = Clock::now() + timing_.reconnect_delay;
  POS_LOG("Subscription to topic " << topic_ << " is tried again in " << timing_.reconnect_delay.count()
                                   << " ms using QoS" << qos);
}

void CMqttClient::ConnectionLoop() {
  while (running_) {
    const Clock::time_point now = Clock::now();
    if (client_ != nullptr && linkState_ == LinkState::kWaitingReconnect && now >= reconnectDue_) {
      Connect(false);
      continue;
    }
    if (resubscribeWaiting_ && now >= resubscribeDue_) {
      resubscribeWaiting_ = false;
      if (linkState_ == LinkState::kConnected) {
        const int qos = subscribeQos_;
        POS_LOG("Retrying the subscription to topic " << topic_ << " for client " << clientId_
                                                      << " using QoS" << qos);
        Subscribe(qos);
      }
      continue;
    }
    if (linkState_ != LinkState::kConnected && now >= lostAlertDue_) {
      lostAlertDue_ = Clock::time_point::max();
      AlertLinkLost();
      continue;
    }
    // Asleep until the socket has something, a due time comes or Stop.
    Clock::time_point wake = Clock::time_point::max();
    if (linkState_ == LinkState::kWaitingReconnect) wake = std::min(wake, reconnectDue_);
    if (resubscribeWaiting_) wake = std::min(wake, resubscribeDue_);
    if (linkState_ != LinkState::kConnected) wake = std::min(wake, lostAlertDue_);
    if (linkState_ == LinkState::kConnected) {
      wake = std::min(wake, KeepAliveDue());
      if (socketFd_ < 0) wake = std::min(wake, now + std::chrono::seconds(1));
    }
    const bool socketReady = WaitForEvent(wake);
    if (!running_) break;
    // Readable socket, or a keep-alive due: the library reads, answers and
    // pings within Pump.
    if (linkState_ == LinkState::kConnected && (socketReady || Clock::now() >= wake)) {
      const unsigned before = traffic_.received;
      Pump();
      // A packet may come in pieces, each waking us with nothing complete;
      // a socket that goes on reporting ready with nothing ever read is
      // broken in a way the library does not see, and would keep this
      // thread spinning: end that connection and make a new one.
      traffic_.idleReady = socketReady && traffic_.received == before ? traffic_.idleReady + 1 : 0;
      if (linkState_ == LinkState::kConnected && traffic_.idleReady >= kIdleReadyLimit) {
        traffic_.idleReady = 0;
        MQTTClient_disconnect(client_, 0);
        ConnectionLost("the socket reports data the library never reads");
      }
    }
  }
}

Clock::time_point CMqttClient::KeepAliveDue() const {
  const Clock::duration keepAlive = std::chrono::seconds(kKeepAliveSeconds);
  // The library checks its times in whole milliseconds; half a second more
  // finds the interval surely passed, and the broker waits 1.5 intervals.
  const Clock::duration margin = std::chrono::milliseconds(500);
  Clock::time_point due;
  if (traffic_.pingOutstanding) {
    due = traffic_.lastPing + keepAlive + margin;  // the library gives up on the ping then
  } else {
    due = std::min(traffic_.lastSent, traffic_.lastReceived) + keepAlive + margin;
  }
  // Due and already looked at (the library keeps other times than its trace
  // showed): look again after a quarter interval rather than spin.
  if (due <= traffic_.pumped) due = traffic_.pumped + keepAlive / 4;
  return due;
}

bool CMqttClient::WaitForEvent(Clock::time_point wake) {
  pollfd fds[2] = {};
  nfds_t count = 0;
  if (wakeFd_ >= 0) fds[count++] = pollfd{wakeFd_, POLLIN, 0};
  const nfds_t socketAt = count;
  if (linkState_ == LinkState::kConnected && socketFd_ >= 0) fds[count++] = pollfd{socketFd_, POLLIN, 0};
  int timeout = -1;
  if (wakeFd_ < 0) wake = std::min(wake, Clock::now() + std::chrono::milliseconds(200));
  if (wake != Clock::time_point::max()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now()).count();
    timeout = static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
  }
  const int n = poll(fds, count, timeout);
  if (n <= 0) return false;  // the time came, or a signal
  if (wakeFd_ >= 0 && (fds[0].revents & POLLIN) != 0) {
    std::uint64_t value = 0;
    if (read(wakeFd_, &value, sizeof value) < 0) {
      // Nothing to read after all; the running flag says what to do.
    }
  }
  return socketAt < count && fds[socketAt].revents != 0;
}

void CMqttClient::Pump() {
  traffic_.pumped = Clock::now();
  for (;;) {
    const unsigned before = traffic_.received;
    char* topic = nullptr;
    int topicLength = 0;
    MQTTClient_message* message = nullptr;
    // No wait: the library reads what the socket (or its TLS layer) holds,
    // answers it, sends a ping when one is due, and returns.
    const int rc = MQTTClient_receive(client_, &topic, &topicLength, &message, 0);
    if (message != nullptr) {
      std::string name;
      if (topic != nullptr) name.assign(topic, topicLength > 0 ? topicLength : std::strlen(topic));
      std::string payload(static_cast<const char*>(message->payload),
                          static_cast<std::size_t>(message->payloadlen));
      MQTTClient_freeMessage(&message);
      MQTTClient_free(topic);
      MessageArrived(name, std::move(payload));
      continue;
    }
    if (topic != nullptr) MQTTClient_free(topic);
    if ((rc != MQTTCLIENT_SUCCESS && rc != MQTTCLIENT_TOPICNAME_TRUNCATED) || !MQTTClient_isConnected(client_)) {
      // The library's -1 here: the socket failed or the broker closed it.
      ConnectionLost(rc == MQTTCLIENT_FAILURE   ? std::string("the connection broke or the broker closed it")
                     : rc != MQTTCLIENT_SUCCESS ? LibraryError(rc)
                                                : std::string("no answer to the keep-alive ping"));
      return;
    }
    // A call that read no packet found nothing more waiting; one that did
    // may have left another in the TLS layer, which poll() cannot see.
    if (traffic_.received == before) return;
  }
}

void CMqttClient::MessageArrived(const std::string& topic, std::string payload) {
  POS_LOG("Message arrived, ttopic: '" << topic << "', payload: '" << pos::LogExcerpt(payload));
  if (!running_) {
    POS_LOG("push client stopping, message not handled: " << pos::LogExcerpt(payload));
    return;
  }
  HandleMessage(std::move(payload));
}

void CMqttClient::Disconnect() {
  if (client_ == nullptr) return;
  POS_LOG("Disconnecting from the MQTT server...");
  if (!MQTTClient_isConnected(client_)) {
    // Nothing to say goodbye on (the library answers success all the same).
    POS_LOG("disconnect error, exc:not connected");
    CloseSocket();
    return;
  }
  // Waits up to disconnect_wait for exchanges in progress (a QoS 2 message
  // half received) to finish, then sends DISCONNECT and closes.
  const int rc = MQTTClient_disconnect(client_, static_cast<int>(timing_.disconnect_wait.count()));
  if (rc == MQTTCLIENT_SUCCESS) {
    POS_LOG("OK...");
  } else {
    POS_LOG("disconnect error, exc:" << LibraryError(rc));
  }
  CloseSocket();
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
