// CMqttClient, the push client: the connection to the platform's MQTT
// broker, and the queues and worker threads that turn each pushed event
// into alert sounds, automatic confirmations and print jobs with nobody at
// the keyboard.
//
// Life of one object (the main window owns none of it):
//
//   auto* push = new CMqttClient(mainWindowHandle);
//   push->Start();          // detached threads: connection, sound,
//                           // confirmation, order tasks (4), one per printer
//   ... push->AddOrderTask(2, 1, id, no) for the print buttons ...
//   push->Stop();           // returns at once; do not touch the object
//                           // afterwards
//
// The object deletes itself when the last of its threads ends, once Stop
// has returned.
//
// The connection thread (Run) first takes up the work an earlier session
// of the same account left in the order journal (network/orderjournal.h),
// then owns the connection to the broker alone: it creates the MQTT
// library's synchronous client (Paho C, no threads of its own), connects,
// subscribes, reads every pushed message and hands it to HandleMessage on
// its own thread, and makes every later reconnection and subscription
// retry. Between packets it sleeps in poll() on the broker's socket and on
// a wake-up descriptor that Stop writes, with a time-out only for its own
// due times: the next keep-alive ping (60 s after the last traffic), a
// reconnection, a subscription retry, the lost-link alert. A connected,
// quiet client therefore wakes no thread except for the ping and its
// answer. A failed connection attempt, a lost connection or a connect call
// the library refuses leads to a new attempt after the reconnect delay
// (10 s), for as long as the object runs. A refused subscription is retried
// after the same delay, at QoS 1 after a QoS 2 refusal, until one is
// granted. The broker host comes from the deployment ([mqtt] host of
// deploy.ini or the compiled default); a bare host name means plain TCP on
// port 1883, "host:port" names another port, and "ssl://host[:port]" (or
// [mqtt] tls = 1) means TLS, on 8883 unless a port is named, verified
// against the system store plus [mqtt] ca_file (network/mqtttls.h).
//
// Unattended work is durable. HandleMessage writes a pushed message and the
// work it causes (an order to fetch, an automatic confirmation) to the
// journal before it returns, and the connection thread reads the next
// message only then. (The library acknowledges a message to the broker as
// it reads it, a moment before HandleMessage: a crash in that moment loses
// it; the catch-up after the next login finds a new order so lost.) A
// repeated message id, or a new order already known, is dropped, also
// after a restart. Each unit of work has its worker:
//   confirmation  sends automatic confirmations; a network failure, an HTTP
//                 error or an unreadable reply is retried with back-off
//                 (2 s doubling to 60 s), and before a retry the order's state
//                 is read, so a confirmation that went through is not sent
//                 twice; the platform's refusal is final and shown
//   order task    kFetchWorkers worker(s) fetch orders and turn them
//                 into print jobs, handed to the printers in the orders'
//                 arrival order; a failed fetch is retried with the same
//                 back-off while other orders are served; an order the
//                 platform refuses three times is given up, logged and shown
//   one per printer  the cashier printer (receipts and refund receipts), the
//                 label printer and each kitchen printer print their jobs in
//                 arrival order; a printer that cannot be opened, connected
//                 or written keeps its job and retries it with back-off while
//                 later jobs wait behind it, and other printers go on. The
//                 outage shows as a notice (network/noticeboard.h) and a
//                 sound now and then, and clears when the printer prints. A
//                 job is done only after its last byte was written; one that
//                 may be on paper in part is printed again under "【补打】".
//   sound         plays the alert sounds one by one, spaced. With
//                 confirmation by hand the new-order sound comes again every
//                 30 s while the platform lists new orders (a setting).
// After the login and after every (re)connection the order-task worker also
// reads the platform's list of new orders and takes up any order the
// journal has not seen, as if it had been pushed. Workers sleep until work
// or a retry time comes; nothing polls. Stop leaves pending work in the
// journal for the next login.
//
// Threads, by method:
//   constructor, Start, Stop        the UI thread
//   AddOrderTask                    the UI thread (print buttons), and the
//                                   push client's own threads
//   HandleMessage                   the connection thread (Run)
//   AddSound                        any thread while the client runs
//   WaitForAllFinished, LiveCount   any thread
// Everything about the link (the library's client, the socket, the link
// state and due times) belongs to the connection thread; Stop only clears
// the running flag and writes the wake-up descriptor. The connection's
// state for the main window (network/pushstatus.h) is set from the
// connection thread; a link down for a minute raises a notice and a sound.
//
// Blocking library calls on the connection thread, each bounded: a connect
// attempt (kConnectTimeoutSeconds), a subscription (the library's 10 s wait
// for the broker's answer) and the final disconnect
// (Timing::disconnect_wait). A Stop that comes during one of them takes
// effect when it returns.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "network/mqttcredentials.h"
#include "network/orderjournal.h"
#include "network/workqueue.h"
#include "network/worklane.h"
#include "tool/printjob.h"
#include "platform/windowmessage.h"

class CMqttClient {
 public:
  // The waits of the push client. The defaults are the product's; tests
  // shorten them so that nothing sleeps for long.
  struct Timing {
    std::chrono::milliseconds reconnect_delay{10000};   // before a reconnection or subscription retry
    std::chrono::milliseconds sound_spacing{8000};      // after each sound
    std::chrono::milliseconds retry_first{2000};        // first back-off of failed work
    std::chrono::milliseconds retry_max{60000};         // longest back-off
    std::chrono::milliseconds printer_alert{180000};    // alert sound while a printer cannot print
    std::chrono::milliseconds others_wait{30000};       // an earlier client's jobs in progress
    std::chrono::milliseconds reminder{30000};          // new-order sound again while orders wait
    std::chrono::milliseconds push_lost_alert{60000};   // no connection this long: notice and sound
    std::chrono::milliseconds disconnect_wait{5000};    // Run waits at most this for the disconnect
  };

  // Sound codes of the sound queue (tool/alertsounds.h has their files).
  static constexpr int kSoundNewOrder = 1;
  static constexpr int kSoundNewOrderAutoConfirmed = 2;
  static constexpr int kSoundCancelled = 3;
  static constexpr int kSoundRefundRequested = 4;
  static constexpr int kSoundPrinterFault = 5;
  static constexpr int kSoundPushLost = 6;

  // Refusals of a detail fetch after which the order is given up.
  static constexpr int kFetchRefusalLimit = 3;
  // Order-task workers fetching order details at once; the routing below
  // hands the fetched orders to the printers in arrival order all the same.
  static constexpr int kFetchWorkers = 4;

  // The broker from the deployment, the default waits, the journal at
  // db/journal.db below the program directory.
  explicit CMqttClient(pos::platform::WindowHandle mainWnd);
  // `journalPath` empty means the default place.
  CMqttClient(pos::platform::WindowHandle mainWnd, pos::MqttDeployment deployment, Timing timing,
              std::string journalPath = std::string());
  virtual ~CMqttClient();

  CMqttClient(const CMqttClient&) = delete;
  CMqttClient& operator=(const CMqttClient&) = delete;

  // Opens the journal for the logged-in account, sets the running flag and
  // starts the threads: Run, SoundLoop, ConfirmLoop, kFetchWorkers of
  // OrderTaskLoop, and one
  // printer worker for each printer that gets work. Call once.
  void Start();

  // Clears the running flag and wakes every thread; returns at once. Work
  // in progress (a print job, a request) ends by itself; pending work stays
  // in the journal. The object may be deleted as soon as it returns. Stop
  // without Start deletes the object at once.
  void Stop();

  // One pushed payload: drops repeats by message id (and new orders already
  // known), records the work in the journal, then queues sounds, the
  // automatic confirmation and order tasks, or posts WM_FORCE_LOGOUT to the
  // main window. Never waits for the network, a printer or a sound.
  void HandleMessage(std::string payload);

  void AddSound(int code);
  // source 1 = push, 2 = print button; kind 1 = new order / print, 3 = refund.
  void AddOrderTask(int source, int kind, const std::string& waimai_order_id,
                    const std::string& waimai_order_no);

  // Push clients alive in this process (constructed and not yet deleted).
  static int LiveCount();
  // Waits until every push client of the process has deleted itself, at
  // most `limit`; true when none is left.
  static bool WaitForAllFinished(std::chrono::milliseconds limit);

  // ---- print queue (cmqttclient_queue.cpp) ----
  // What the print queue page shows and does. Called on the UI thread;
  // none of them waits for a printer: the printer workers do the printing.
  // Jobs waiting or given up, oldest first, then the last `printed` printed
  // ones, newest first (network/orderjournal.h).
  std::vector<pos::PrintQueueRow> PrintQueue(int printed = 50);
  // Print jobs waiting or given up (the page's count badge).
  int WaitingPrintCount();
  // Tries a waiting or given-up job now: its printer's worker wakes and the
  // back-off starts again from its first step. False when no such job.
  bool RetryPrintNow(std::int64_t id);
  // Every waiting and given-up job now; returns how many.
  int RetryAllPrintsNow();
  // Deletes a waiting or given-up job: never printed, also not after a
  // restart. A job being written at this moment finishes its attempt.
  bool DeletePrint(std::int64_t id);
  // Prints a printed job once more, as a new job at the back of its
  // printer's queue.
  bool Reprint(std::int64_t id);
  // ---- end of print queue ----

 private:
  // State of the link to the broker; the connection thread's alone.
  enum class LinkState {
    kIdle,              // before the first attempt, or after the last
    kConnecting,        // a connect call is in progress
    kConnected,         // connected, until the loss is seen
    kWaitingReconnect,  // the next attempt is due at reconnectDue_
  };

  // The longest a connect attempt may block the connection thread. The
  // library has no way to cut a connect call short, and it shows us the
  // socket only once the TCP and TLS handshakes are done, so a broker that
  // does not answer (lost SYNs, a stalled handshake) holds the thread, and
  // a Stop made meanwhile, this long. 10 s is several times what a TLS
  // handshake and the broker's CONNACK take over a poor mobile link, and
  // keeps the end of the program after such a Stop within its wait for
  // worker threads.
  static constexpr int kConnectTimeoutSeconds = 10;
  // The MQTT keep-alive: a ping when nothing else went either way for this
  // long; the broker drops a client silent for 1.5 times as long.
  static constexpr int kKeepAliveSeconds = 60;

  // What the MQTT library's protocol trace told the connection thread
  // about its connection (see OnLibraryTrace in cmqttclient.cpp).
  struct Traffic {
    int socket = -1;         // the socket the last CONNECT went out on
    int subscribeId = 0;     // packet id of the last SUBSCRIBE
    unsigned received = 0;   // packets read, ever
    bool pingOutstanding = false;
    std::chrono::steady_clock::time_point lastSent{}, lastReceived{}, lastPing{};
    std::chrono::steady_clock::time_point pumped{};  // the last look at the library
    int idleReady = 0;       // socket reported ready in a row with no packet read
    std::string clientId;    // whose lines to read
  };
  // The library's trace callback, and the Traffic it records into on the
  // calling thread (the connection thread sets it; null elsewhere).
  static void OnLibraryTrace(int level, const char* message);
  static thread_local Traffic* tracing_;

  // One printer's queue and worker.
  struct PrinterLane {
    explicit PrinterLane(std::string k) : key(std::move(k)) {}
    const std::string key;  // "shouyin", "biaoqian", "chufang:<date>"
    pos::WorkLane lane{pos::WorkLane::Order::kInOrder};
    std::chrono::steady_clock::time_point lastAlert{};
    std::atomic<bool> failing{false};  // cleared also when the operator deletes the last job
    // While failing: the head of the outage notice ("收银打印机缺纸
    // (127.0.0.31)"), to which the count of waiting jobs is added.
    std::mutex noticeMutex;
    std::string noticeHead;
  };

  // ---- connection (cmqttclient.cpp; the connection thread) ----
  void Run();
  void reconnect();
  void Connect(bool first);
  // After a successful connect: the link is up.
  void Connected();
  // The library reports the connection gone (`cause` says how).
  void ConnectionLost(const std::string& cause);
  void Subscribe(int qos);
  void ScheduleResubscribe();
  void ConnectionLoop();
  // Reads whatever the library has for us (packets on the socket, or
  // already read and waiting), handing each message to HandleMessage; then
  // checks the link. Also sends the keep-alive ping when it is due.
  void Pump();
  void MessageArrived(const std::string& topic, std::string payload);
  // Sleeps until `wake`, the wake-up descriptor or (when connected) the
  // broker's socket; true when the socket is readable or in error.
  bool WaitForEvent(std::chrono::steady_clock::time_point wake);
  // When the library will next want to send a ping or give up on one.
  std::chrono::steady_clock::time_point KeepAliveDue() const;
  void CloseSocket();
  void Disconnect();

  // ---- work (cmqttclient_work.cpp) ----
  void SoundLoop();
  void ConfirmLoop();
  void OrderTaskLoop();
  void PrinterLoop(PrinterLane* printer);
  // Takes up the journal's unfinished work of this account.
  void Resume();
  // Reads the platform's list of new orders and takes up those not seen.
  void CatchUp();
  // With confirmation by hand: the new-order sound again one reminder
  // interval from now, if orders still wait then (at most one pending).
  void ScheduleReminder();
  void Remind();
  bool RemindersWanted() const;
  // Files a new order (pushed or caught up): sound, confirmation, fetch.
  // False when it is a repeat.
  bool TakeNewOrder(const std::string* messageId, const std::string& orderId,
                    const std::string& orderNo, const char* how);
  // Hands a job to its worker (after it is in the journal).
  void Queue(pos::JournalJob job);
  void QueueEntry(pos::WorkLane::Entry entry);
  void ServeFetch(pos::WorkLane::Entry entry);
  // Order fetches run on kFetchWorkers workers at once, yet reach the
  // printers in the orders' arrival order: a fetch is "in flight" from the
  // moment a worker takes it until it is fetched (or went back for a retry,
  // or was given up); a fetched order is routed only once every fetch in
  // flight that arrived before it has finished, by whichever worker
  // finishes the last of them. Before a fetched order is routed, earlier
  // orders waiting out a back-off after a network failure get their one
  // early attempt (the platform answers again): FinishFetch returns them,
  // already in flight, for the calling worker to fetch, and the fetched
  // order waits for them.
  static bool IsOrderFetch(const pos::JournalJob& job);
  void BeginFetch(std::uint64_t arrival);
  // `fetched` and `detail` null: nothing to route.
  std::vector<pos::WorkLane::Entry> FinishFetch(std::uint64_t arrival, const pos::JournalJob* fetched,
                                                const std::string* detail);
  // Turns a fetched order into print jobs, one per printer.
  void RouteFetched(const pos::JournalJob& fetched, const std::string& detail);
  // Fetches one order; true when it was fetched and routed (or needs no
  // fetch); false when it went back for a retry or was given up.
  bool FetchAndRoute(pos::WorkLane::Entry& entry);
  void ServeConfirm(pos::WorkLane::Entry entry);
  // Puts failed work back for another attempt after the back-off.
  void RetryLater(pos::WorkLane& lane, pos::WorkLane::Entry entry, const std::string& error);
  std::chrono::milliseconds Backoff(int attempts) const;
  // The printer worker of `key`, started on first use; nullptr once the
  // client stops.
  PrinterLane* PrinterFor(const std::string& key);
  void ShowPrinterTrouble(PrinterLane& printer, const pos::JournalJob& job, const pos::PrintResult& result);
  // The outage notice with the number of jobs now waiting.
  void CountPrinterTrouble(PrinterLane& printer);
  // A printed job's warning ("纸将尽") as a notice of its own, or none.
  void ShowPrinterWarning(PrinterLane& printer, const pos::JournalJob& job, const std::string& warning);
  void ClearPrinterTrouble(PrinterLane& printer);
  void Notice(const std::string& key, const std::string& text, bool sticky);
  // Records the link's state for the main window's indicator.
  void ShowLink(int link);
  // The link has been down since the alert was scheduled: notice and sound.
  void AlertLinkLost();
  // Waits `duration`, or less when the running flag clears.
  void SleepWhileRunning(std::chrono::milliseconds duration);

  // ---- print queue helpers (cmqttclient_queue.cpp) ----
  // The worker of printer `key` when it has one; never starts one.
  PrinterLane* ExistingPrinterLane(const std::string& key);
  // After the journal took a "try now" for `job`: logs it and wakes the
  // job's printer worker (a given-up job joins the back of its queue).
  void WakeForRetry(pos::JournalJob job, bool wasFailed);

  // ---- lifetime ----
  // Starts `body` as one of the object's threads; false when it could not
  // start or the client is stopping.
  bool StartThread(const char* name, std::function<void()> body);
  // Counts the calling thread as finished; the last one deletes the object.
  void ThreadFinished();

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
  // The library's client (an MQTTClient handle); the connection thread's.
  void* client_ = nullptr;
  bool tls_ = false;
  std::string trustStore_;  // TLS: the CA file to trust, empty for the system store
  Traffic traffic_;         // the connection thread's
  // Our own descriptor of the connection's socket (a dup, so the number
  // cannot be reused while we poll it), -1 while not connected.
  int socketFd_ = -1;
  // Stop writes it to wake the connection thread (an eventfd).
  int wakeFd_ = -1;
  std::atomic<bool> running_{false};
  std::mutex finishedMutex_;
  std::condition_variable finishedChanged_;
  int liveThreads_ = 0;         // started and not yet finished
  bool started_ = false;
  bool stopReturned_ = false;   // under finishedMutex_; threads end only after it

  pos::WorkQueue<int> soundQueue_;
  pos::WorkLane confirmLane_{pos::WorkLane::Order::kDueFirst};
  pos::WorkLane fetchLane_{pos::WorkLane::Order::kDueFirst};
  std::mutex lanesMutex_;
  std::map<std::string, std::unique_ptr<PrinterLane>> printerLanes_;
  std::atomic<bool> catchUpWanted_{false};
  std::mutex catchUpMutex_;  // one catch-up at a time
  int catchUpFailures_ = 0;  // under catchUpMutex_
  // The order-task workers' fetches in flight, by arrival (see BeginFetch).
  struct FetchInFlight {
    int holders = 0;     // workers fetching it now; finished at 0
    bool route = false;  // fetched: route `job` with `detail`
    pos::JournalJob job;
    std::string detail;
  };
  std::mutex fetchTakeMutex_;  // one order-task worker takes from fetchLane_ at a time
  std::mutex routeMutex_;      // guards fetchesInFlight_; held while routing
  std::map<std::uint64_t, FetchInFlight> fetchesInFlight_;
  std::atomic<bool> reminderPending_{false};

  pos::platform::WindowHandle mainWnd_;
  std::string journalPath_;
  pos::OrderJournal journal_;

  Timing timing_;

  // Link state and subscription bookkeeping: the connection thread's.
  LinkState linkState_ = LinkState::kIdle;
  std::chrono::steady_clock::time_point reconnectDue_{};
  bool resubscribeWaiting_ = false;  // a retry is due at resubscribeDue_
  std::chrono::steady_clock::time_point resubscribeDue_{};
  // When a link that is not up gets its notice and sound (once per outage);
  // max() while up or after the alert.
  std::chrono::steady_clock::time_point lostAlertDue_ = std::chrono::steady_clock::time_point::max();
  int subscribeQos_;                 // QoS of the next subscription
  int attemptQos_ = 0;               // QoS of the last request

  // Wakes sleeps (sound spacing) when the running flag clears.
  std::mutex sleepMutex_;
  std::condition_variable sleepWake_;
};
