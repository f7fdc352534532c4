// CMqttClient, the push client: the connection to the platform's MQTT
// broker, and the queues and worker threads that turn each pushed event
// into alert sounds, automatic confirmations and print jobs with nobody at
// the keyboard.
//
// Life of one object (the main window owns none of it):
//
//   auto* push = new CMqttClient(mainWindowHandle);
//   push->Start();          // seven detached threads
//   ... push->AddOrderTask(2, 1, id, no) for the print buttons ...
//   push->Stop();           // returns within two seconds; do not touch
//                           // the object afterwards
//
// The object deletes itself when the last of its seven threads ends, once
// Stop has returned. Print jobs already queued at Stop are still printed
// before the print threads end; order tasks whose detail was not fetched
// yet, and automatic confirmations not yet sent, are logged as not handled.
//
// The connection thread (Run) connects, and does every later reconnection
// and subscription retry itself: the library's callbacks only record what
// happened and wake it, and never wait. A failed connection attempt, a lost
// connection or a connect call that raises leads to a new attempt after the
// reconnect delay (10 s), for as long as the object runs. A refused
// subscription is retried after the same delay, at QoS 1 after a QoS 2
// refusal, until one is granted. The broker host comes from the deployment
// ([mqtt] host of deploy.ini or the compiled default); a bare host name
// means port 1883, "host:port" names another port.
//
// Pushed messages (HandleMessage) are parsed on the library's callback
// thread, filed into queues, and never wait for the network, a printer or
// a sound. Each queue wakes its worker the moment work arrives; an idle
// worker wakes once per flag-check interval (1 s) to look at the running
// flag. A detail fetch that fails puts its task back with a back-off of
// 1 s doubling up to 30 s, per task, while other tasks are served; among
// the tasks that are due the earliest arrival goes first, and once a fetch
// succeeds again the earlier tasks still backing off get their attempt
// before it is printed, so orders reach each printer in arrival order.
//
// Threads, by method:
//   constructor, Start, Stop        the UI thread
//   AddOrderTask                    the UI thread (print buttons), and the
//                                   push client's own threads
//   HandleMessage                   the MQTT library's callback thread only
//                                   (it keeps the seen message ids unlocked)
//   AddSound, AddShouyinPrint,      the push client's own threads; safe from
//   AddBiaoqianPrint, AddChufangPrint  any thread while the client runs
//   WaitForAllFinished, LiveCount   any thread
//   connected, connection_lost, message_arrived, on_success, on_failure:
//                                   the MQTT library's threads
#pragma once

#include <mqtt/async_client.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "network/mqttcredentials.h"
#include "network/ordertaskqueue.h"
#include "network/workqueue.h"
#include "order/cwaimaiorder.h"
#include "platform/windowmessage.h"

class CMqttClient : public virtual mqtt::callback, public virtual mqtt::iaction_listener {
 public:
  // The waits of the push client. The defaults are the product's; tests
  // shorten them so that nothing sleeps for real.
  struct Timing {
    std::chrono::milliseconds reconnect_delay{10000};    // before a reconnection or subscription retry
    std::chrono::milliseconds sound_spacing{8000};       // after each sound
    std::chrono::milliseconds fetch_retry_first{1000};   // first back-off of a failed detail fetch
    std::chrono::milliseconds fetch_retry_max{30000};    // longest back-off
    std::chrono::milliseconds flag_check{1000};          // an idle worker looks at the running flag
    std::chrono::milliseconds stop_wait{1500};           // Stop waits at most this for the queues
    std::chrono::milliseconds disconnect_wait{5000};     // Run waits at most this for the disconnect
  };

  // Sound codes of the sound queue.
  static constexpr int kSoundNewOrder = 1;
  static constexpr int kSoundNewOrderAutoConfirmed = 2;
  static constexpr int kSoundCancelled = 3;
  static constexpr int kSoundRefundRequested = 4;

  // The broker from the deployment, the default waits.
  explicit CMqttClient(pos::platform::WindowHandle mainWnd);
  CMqttClient(pos::platform::WindowHandle mainWnd, pos::MqttDeployment deployment, Timing timing);
  ~CMqttClient() override;

  CMqttClient(const CMqttClient&) = delete;
  CMqttClient& operator=(const CMqttClient&) = delete;

  // Sets the running flag, empties the table of seen message ids and starts
  // the seven threads: Run, then SoundLoop, ConfirmLoop, OrderTaskLoop,
  // ShouyinPrintLoop, BiaoqianPrintLoop, ChufangPrintLoop. Call once.
  void Start();

  // Clears the running flag, wakes every thread and waits (at most
  // Timing::stop_wait) for the queues to empty, in the order sound,
  // confirmation, order task, cashier, label, kitchen. Returns within two
  // seconds. The object may be deleted as soon as it returns. Stop without
  // Start deletes the object at once.
  void Stop();

  // One pushed payload: drops repeats by message id, then by msg_type
  // queues sounds, the automatic confirmation and order tasks, or posts
  // WM_FORCE_LOGOUT to the main window. Never blocks.
  void HandleMessage(std::string payload);

  void AddSound(int code);
  // source 1 = push, 2 = print button; kind 1 = new order / print, 3 = refund.
  void AddOrderTask(int source, int kind, const std::string& waimai_order_id,
                    const std::string& waimai_order_no);
  void AddShouyinPrint(CWaimaiOrder order);
  void AddBiaoqianPrint(CWaimaiOrder order);
  void AddChufangPrint(CWaimaiOrder order);

  // Push clients alive in this process (constructed and not yet deleted).
  static int LiveCount();
  // Waits until every push client of the process has deleted itself, at
  // most `limit`; true when none is left. The program's exit uses it so
  // that queued print jobs finish.
  static bool WaitForAllFinished(std::chrono::milliseconds limit);

 private:
  // State of the link to the broker, under linkMutex_.
  enum class LinkState {
    kIdle,              // before the first attempt, or after the last
    kConnecting,        // a connect request is outstanding
    kConnected,         // between connected() and connection_lost()
    kWaitingReconnect,  // the next attempt is due at reconnectDue_
  };

  // ---- mqtt::callback ----
  void connected(const std::string& cause) override;
  void connection_lost(const std::string& cause) override;
  void message_arrived(mqtt::const_message_ptr msg) override;
  // ---- mqtt::iaction_listener ----
  void on_failure(const mqtt::token& tok) override;
  void on_success(const mqtt::token& tok) override;

  // ---- connection (cmqttclient.cpp) ----
  void Run();
  // Schedules the next connection attempt one reconnect delay from now; the
  // connection thread waits and connects. Repeated calls for the same
  // failure schedule one attempt.
  void reconnect();
  // One connect call with the kept options; a call that raises is logged
  // and leads to the next attempt after the reconnect delay.
  void Connect(bool first);
  // One subscribe call at `qos`; a call that raises counts as a refusal.
  void Subscribe(int qos);
  // After a refusal: the next subscription one reconnect delay from now,
  // at QoS 1 when QoS 2 was refused.
  void ScheduleResubscribe();
  // Waits for the running flag to clear while doing the reconnections and
  // subscription retries that come due.
  void ConnectionLoop();
  void Disconnect();
  // Stops callbacks from doing anything and waits for those running.
  void CloseCallbacks();

  // ---- work (cmqttclient_work.cpp) ----
  void SoundLoop();
  void ConfirmLoop();
  void OrderTaskLoop();
  void ShouyinPrintLoop();
  void BiaoqianPrintLoop();
  void ChufangPrintLoop();
  void PrintLoop(pos::WorkQueue<CWaimaiOrder>& queue, void (*print)(CWaimaiOrder&));
  // Fetches and routes one task; a failed fetch puts it back with back-off.
  void ServeOrderTask(OrderTask task);
  // Puts a task whose fetch failed back into the queue with its back-off.
  void RetryLater(OrderTask task);
  // Waits `duration`, or less when the running flag clears.
  void SleepWhileRunning(std::chrono::milliseconds duration);

  // ---- lifetime ----
  // Runs `body` as one of the seven threads and counts it as finished.
  void RunThread(void (CMqttClient::*body)());
  // Counts the calling thread as finished; the seventh deletes the object.
  void ThreadFinished();

  static constexpr int kThreadCount = 7;

  // Fields in the order of the push connection's description.
  std::string serverAddress_;  // the broker's host[:port] as deployed
  std::string instanceId_;
  std::string topic_;
  std::string accessKeyId_;
  std::string accessKeySecret_;
  std::string groupId_;
  std::string clientId_;
  int QoS_;
  std::string userName_;
  std::string password_;
  std::unique_ptr<mqtt::async_client> client_;
  mqtt::connect_options connectOptions_;
  std::atomic<bool> connectedFlag_{false};
  std::atomic<bool> running_{false};
  std::mutex finishedMutex_;
  std::condition_variable finishedChanged_;
  int finishedThreads_ = 0;
  bool started_ = false;
  bool stopReturned_ = false;  // under finishedMutex_; threads end only after it

  pos::WorkQueue<int> soundQueue_;
  pos::WorkQueue<std::string> confirmQueue_;
  pos::OrderTaskQueue orderTaskQueue_;
  pos::WorkQueue<CWaimaiOrder> shouyinQueue_;
  pos::WorkQueue<CWaimaiOrder> biaoqianQueue_;
  pos::WorkQueue<CWaimaiOrder> chufangQueue_;
  std::atomic<bool> orderTaskLoopDone_{false};  // no more print jobs can come

  pos::platform::WindowHandle mainWnd_;
  std::map<std::string, std::string> seenMessageIds_;

  Timing timing_;

  // Link state, subscription bookkeeping and the connection thread's wake-up.
  std::mutex linkMutex_;
  std::condition_variable linkChanged_;
  LinkState linkState_ = LinkState::kIdle;
  std::chrono::steady_clock::time_point reconnectDue_{};
  bool subscribePending_ = false;    // a subscribe request is outstanding
  bool resubscribeWaiting_ = false;  // a retry is due at resubscribeDue_
  std::chrono::steady_clock::time_point resubscribeDue_{};
  int subscribeQos_;                 // QoS of the next subscription
  int attemptQos_ = 0;               // QoS of the outstanding request

  // Callbacks running now; CloseCallbacks waits for them.
  std::mutex callbackMutex_;
  std::condition_variable callbacksIdle_;
  int activeCallbacks_ = 0;
  bool callbacksClosed_ = false;

  // Wakes sleeps (sound spacing) when the running flag clears.
  std::mutex sleepMutex_;
  std::condition_variable sleepWake_;

  // Marks one callback as running for its scope; `open` is false once the
  // connection thread has closed the callbacks, and the callback then does
  // nothing.
  class CallbackScope;
};
