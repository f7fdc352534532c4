// CMqttClient: what a pushed message becomes. HandleMessage records the work
// in the order journal and hands it to the workers: the sound worker, the
// confirmation worker, the order-task worker (fetch, route to printers,
// catch-up with the platform's list of new orders) and one worker per
// printer.
//
// Sections:
//   1. HandleMessage, new orders and the queue adders
//   2. resuming the journal's work, notices, back-off
//   3. the sound and confirmation workers
//   4. the order-task worker: catch-up, fetch, routing
//   5. the printer workers
#include <rapidjson/document.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <utility>

#include "network/apireply.h"
#include "network/cmorvantohttpclient.h"
#include "network/cmqttclient.h"
#include "network/noticeboard.h"
#include "network/pushpayload.h"
#include "network/pushstatus.h"
#include "order/cwaimaiorder.h"
#include "platform/notification.h"
#include "platform/programdir.h"
#include "platform/sound.h"
#include "tool/alertsounds.h"
#include "tool/cposprinter.h"
#include "tool/logging.h"
#include "tool/printjob.h"
#include "tool/settings.h"
#include "tool/settingscatalogue.h"

using Clock = std::chrono::steady_clock;
using pos::JobKind;
using pos::ChufangPrinter;
using pos::JournalJob;
using pos::WorkLane;

namespace {

bool SettingOn(const char* key) { return pos::GetParam(key) == "1"; }

std::int64_t WallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

JournalJob FetchJob(int source, int kind, const std::string& orderId, const std::string& orderNo) {
  JournalJob job;
  job.kind = JobKind::kFetch;
  job.source = source;
  job.task_kind = kind;
  job.order_id = orderId;
  job.order_no = orderNo;
  return job;
}

// The kitchen printer of a kitchen job's queue "chufang:<date>", as it is
// configured now; none once it was deleted.
std::optional<ChufangPrinter> KitchenOf(const std::string& printerKey) {
  const std::string date = printerKey.substr(printerKey.find(':') + 1);
  for (const ChufangPrinter& k : pos::GetChufangPrinters()) {
    if (k.date == date) return k;
  }
  return std::nullopt;
}

// A catch-up with the platform's list waiting for its retry, and the next
// new-order reminder, ride in the order-task lane as fetches of their own
// task kinds that are in no journal.
constexpr int kCatchUpTask = 0;
constexpr int kReminderTask = -1;

// Orders per page of the platform's order lists, and the most pages a
// catch-up reads.
constexpr int kListPageSize = 20;
constexpr int kCatchUpPages = 10;

}  // namespace

// ---------------------------------------------------------------------------
// 1. Pushed messages
// ---------------------------------------------------------------------------

void CMqttClient::HandleMessage(std::string payload) {
  const pos::PushEvent event = pos::ReadPushPayload(payload);
  if (event.shape == pos::PushEvent::Shape::kUnreadable) {
    POS_LOG("message 非法！");
    return;
  }
  if (event.shape == pos::PushEvent::Shape::kNoOrder) {
    POS_LOG("push message without a waimai_order_id and waimai_order_no dropped: "
            << pos::LogExcerpt(payload));
    return;
  }
  const std::string& messageId = event.message_id;
  const std::string& msgType = event.msg_type;
  const std::string& orderId = event.order_id;
  const std::string& orderNo = event.order_no;

  if (msgType == "1") {
    TakeNewOrder(&messageId, orderId, orderNo, "pushed");
    return;
  }
  std::vector<JournalJob> jobs;
  if (msgType == "3") jobs.push_back(FetchJob(1, 3, orderId, orderNo));
  if (journal_.Record(&messageId, std::string(), &jobs) == pos::OrderJournal::RecordResult::kRepeat) {
    return;
  }
  if (msgType == "2") {
    AddSound(kSoundCancelled);
    pos::platform::PostWindowMessage(mainWnd_, pos::platform::WM_ORDER_EVENT, 2, 0);
  } else if (msgType == "3") {
    AddSound(kSoundRefundRequested);
    for (JournalJob& job : jobs) Queue(std::move(job));
    pos::platform::PostWindowMessage(mainWnd_, pos::platform::WM_ORDER_EVENT, 3, 0);
  } else if (msgType == "0") {
    pos::platform::PostWindowMessage(mainWnd_, pos::platform::WM_FORCE_LOGOUT, 0, 0);
  }
}

bool CMqttClient::TakeNewOrder(const std::string* messageId, const std::string& orderId,
                               const std::string& orderNo, const char* how) {
  const bool autoConfirm = SettingOn(pos::kSettingIsNewWaimaiAutoconfirm);
  std::vector<JournalJob> jobs;
  if (autoConfirm) {
    JournalJob confirm;
    confirm.kind = JobKind::kConfirm;
    confirm.order_id = orderId;
    confirm.order_no = orderNo;
    jobs.push_back(std::move(confirm));
  }
  jobs.push_back(FetchJob(1, 1, orderId, orderNo));
  if (journal_.Record(messageId, orderId, &jobs) == pos::OrderJournal::RecordResult::kRepeat) {
    return false;
  }
  pos::NotePushOrder();
  pos::platform::PostWindowMessage(mainWnd_, pos::platform::WM_PUSH_STATUS, 0, 0);
  if (!messageId) {
    POS_LOG("new order " << how << ", waimai_order_id: " << orderId
                         << ", waimai_order_no: " << orderNo);
  }
  if (SettingOn(pos::kSettingIsNewWaimaiVoice)) {
    AddSound(autoConfirm ? kSoundNewOrderAutoConfirmed : kSoundNewOrder);
  }
  if (RemindersWanted()) ScheduleReminder();
  for (JournalJob& job : jobs) Queue(std::move(job));
  pos::platform::PostWindowMessage(mainWnd_, pos::platform::WM_ORDER_EVENT, 1, 0);
  return true;
}

void CMqttClient::AddSound(int code) { soundQueue_.Push(code); }

void CMqttClient::AddOrderTask(int source, int kind, const std::string& waimai_order_id,
                               const std::string& waimai_order_no) {
  std::vector<JournalJob> jobs{FetchJob(source, kind, waimai_order_id, waimai_order_no)};
  journal_.Record(nullptr, std::string(), &jobs);
  Queue(std::move(jobs.front()));
}

void CMqttClient::Queue(JournalJob job) {
  WorkLane::Entry entry;
  // A retry time from the journal is wall-clock; the lanes count on the
  // steady clock.
  const std::int64_t wait = job.next_at_ms - WallMs();
  entry.due = Clock::now() + std::chrono::milliseconds(std::max<std::int64_t>(wait, 0));
  entry.job = std::move(job);
  QueueEntry(std::move(entry));
}

void CMqttClient::QueueEntry(WorkLane::Entry entry) {
  switch (entry.job.kind) {
    case JobKind::kFetch: fetchLane_.Push(std::move(entry)); return;
    case JobKind::kConfirm: confirmLane_.Push(std::move(entry)); return;
    case JobKind::kPrint: break;
  }
  if (PrinterLane* printer = PrinterFor(entry.job.printer)) {
    printer->lane.Push(std::move(entry));
    if (printer->failing) CountPrinterTrouble(*printer);  // one more waits
  } else if (entry.job.id < 0) {
    POS_LOG("print job not handled, the push client stopped and the journal could not keep it: "
            << entry.job.role << ", waimai_order_no: " << entry.job.order_no);
  }
}

// ---------------------------------------------------------------------------
// 2. Resuming, notices, back-off
// ---------------------------------------------------------------------------

void CMqttClient::Resume() {
  // A client of an earlier login may still be finishing a job it had
  // started; its rows are taken up once it has ended.
  const Clock::time_point deadline = Clock::now() + timing_.others_wait;
  while (running_ && LiveCount() > 1 && Clock::now() < deadline) {
    WaitForAllFinished(std::chrono::milliseconds(50));
  }
  std::vector<JournalJob> jobs = journal_.LoadUnfinished();
  if (jobs.empty()) return;
  POS_LOG("taking up " << jobs.size() << " unfinished jobs from the order journal");
  for (JournalJob& job : jobs) Queue(std::move(job));
}

void CMqttClient::Notice(const std::string& key, const std::string& text, bool sticky) {
  if (pos::SetWorkNotice(key, text, sticky)) {
    pos::platform::PostWindowMessage(mainWnd_, pos::platform::WM_WORK_NOTICE, 0, 0);
  }
}

std::chrono::milliseconds CMqttClient::Backoff(int attempts) const {
  std::chrono::milliseconds delay = timing_.retry_first;
  for (int i = 1; i < attempts && delay < timing_.retry_max; ++i) delay *= 2;
  return std::min(delay, timing_.retry_max);
}

void CMqttClient::RetryLater(WorkLane& lane, WorkLane::Entry entry, const std::string& error) {
  const std::chrono::milliseconds delay = Backoff(entry.job.attempts);
  entry.due = Clock::now() + delay;
  entry.job.next_at_ms = WallMs() + delay.count();
  entry.job.last_error = error;
  journal_.MarkRetry(entry.job);
  lane.Push(std::move(entry));
}

void CMqttClient::SleepWhileRunning(std::chrono::milliseconds duration) {
  std::unique_lock<std::mutex> lock(sleepMutex_);
  sleepWake_.wait_for(lock, duration, [this] { return !running_; });
}

// ---------------------------------------------------------------------------
// 3. Sounds and automatic confirmations
// ---------------------------------------------------------------------------

void CMqttClient::SoundLoop() {
  while (running_) {
    int code = 0;
    if (!soundQueue_.Pop(&code, [this] { return !running_; })) continue;
    if (const char* file = pos::AlertSoundFile(code)) {
      // A missing or broken file still gives a sound the operator hears.
      pos::platform::PlayAlertSound(pos::platform::GetProgramDir() + file);
    } else {
      POS_LOG("unknown sound code " << code << ", nothing played");
    }
    // Sounds never overlap: the next one waits for the spacing, even after
    // an unknown code.
    SleepWhileRunning(timing_.sound_spacing);
  }
  const std::size_t dropped = soundQueue_.TakeAll().size();
  if (dropped != 0) POS_LOG(dropped << " queued sounds not played, the push client stopped");
}

void CMqttClient::ConfirmLoop() {
  while (running_) {
    WorkLane::Entry entry;
    if (confirmLane_.Take(&entry, [this] { return !running_; })) ServeConfirm(std::move(entry));
  }
}

void CMqttClient::ServeConfirm(WorkLane::Entry entry) {
  JournalJob& job = entry.job;
  CWaimaiOrder order;
  std::string error;
  if (job.attempts > 0) {
    // An earlier attempt may have gone through without its answer reaching
    // us: only an order that is still new is confirmed again.
    std::string detail;
    const pos::RequestOutcome state = order.FetchDetail(job.order_id, job.order_no, &detail, &error);
    if (state == pos::RequestOutcome::kAccepted) {
      CWaimaiOrder current;
      current.InitFromDetail(detail);
      if (current.order_status != "未处理") {
        POS_LOG("automatic confirmation not sent again, the order is now " << current.order_status
                << ", waimai_order_id: " << job.order_id << ", waimai_order_no: " << job.order_no);
        journal_.MarkDone(job.id);
        return;
      }
    } else if (state == pos::RequestOutcome::kTransient) {
      ++job.attempts;
      POS_LOG("automatic confirmation waits for the platform, tried again in "
              << Backoff(job.attempts).count() << " ms, waimai_order_id: " << job.order_id
              << ", error: " << error);
      RetryLater(confirmLane_, std::move(entry), error);
      return;
    }
    // A refused detail: the confirmation below gets the platform's word.
  }
  ++job.attempts;
  journal_.MarkStarted(job);  // after a crash from here, the state is checked first
  switch (order.ConfirmOrderOutcome(job.order_id, &error)) {
    case pos::RequestOutcome::kAccepted:
      POS_LOG("order confirmed automatically, waimai_order_id: " << job.order_id
                                                                << ", waimai_order_no: " << job.order_no);
      journal_.MarkDone(job.id);
      return;
    case pos::RequestOutcome::kRefused:
      POS_LOG("automatic confirmation refused by the platform, waimai_order_id: "
              << job.order_id << ", waimai_order_no: " << job.order_no << ", message: " << error);
      journal_.MarkFailed(job.id, error);
      Notice("confirm:" + job.order_id, "订单 " + job.order_no + " 自动接单失败：" + error, true);
      return;
    case pos::RequestOutcome::kTransient:
      POS_LOG("automatic confirmation failed, tried again in " << Backoff(job.attempts).count()
              << " ms, waimai_order_id: " << job.order_id << ", waimai_order_no: " << job.order_no
              << ", error: " << error);
      RetryLater(confirmLane_, std::move(entry), error);
      return;
  }
}

// ---------------------------------------------------------------------------
// 4. Order tasks
// ---------------------------------------------------------------------------

void CMqttClient::OrderTaskLoop() {
  while (running_) {
    if (catchUpWanted_.exchange(false)) {
      CatchUp();
      continue;
    }
    WorkLane::Entry entry;
    bool taken = false;
    {
      // One worker at a time takes, and an order's fetch is in flight from
      // the moment it leaves the lane: no later order can be routed before
      // it by a worker that took it a moment after. The lane holds the
      // taken arrival until BeginFetch has counted it, so a worker routing
      // a later order meanwhile sees that an earlier one is on its way.
      std::lock_guard<std::mutex> take(fetchTakeMutex_);
      taken = fetchLane_.Take(&entry, [this] { return !running_ || catchUpWanted_; },
                              [](const WorkLane::Entry& e) { return IsOrderFetch(e.job); });
      if (taken && IsOrderFetch(entry.job)) BeginFetch(entry.arrival);
    }
    if (taken) ServeFetch(std::move(entry));
  }
}

bool CMqttClient::IsOrderFetch(const JournalJob& job) {
  return job.task_kind != kCatchUpTask && job.task_kind != kReminderTask;
}

void CMqttClient::BeginFetch(std::uint64_t arrival) {
  std::lock_guard<std::mutex> lock(routeMutex_);
  // An order that went back to the lane may be taken again by another
  // worker before the first one has finished with it: both count.
  ++fetchesInFlight_[arrival].holders;
  fetchLane_.Handed(arrival);
}

std::vector<WorkLane::Entry> CMqttClient::FinishFetch(std::uint64_t arrival, const JournalJob* fetched,
                                                       const std::string* detail) {
  std::vector<WorkLane::Entry> owed;
  std::lock_guard<std::mutex> lock(routeMutex_);
  auto it = fetchesInFlight_.find(arrival);
  if (it == fetchesInFlight_.end()) {
    if (fetched != nullptr) RouteFetched(*fetched, *detail);  // not expected; never lost
    return owed;
  }
  --it->second.holders;
  if (fetched != nullptr) {
    it->second.route = true;
    it->second.job = *fetched;
    it->second.detail = *detail;
  }
  // Routed under the lock, oldest first: the printers' lanes get the jobs
  // in the orders' arrival order, whichever fetch came back first.
  while (!fetchesInFlight_.empty() && fetchesInFlight_.begin()->second.holders <= 0) {
    auto head = fetchesInFlight_.begin();
    if (head->second.route && running_) {
      // The platform answers again. Earlier orders that wait out a
      // back-off after a network failure get one attempt first, and hold
      // this order's place until they are done with it: the caller fetches
      // them. Each gets that early attempt once, so this ends.
      bool earlierInHand = false;
      owed = fetchLane_.TakeEarlyRetries(head->first, &earlierInHand);
      if (!owed.empty()) {
        for (const WorkLane::Entry& e : owed) ++fetchesInFlight_[e.arrival].holders;
        return owed;
      }
      // An earlier order has just left the lane and its worker is about
      // to count it in: that worker routes this one after it.
      if (earlierInHand) return owed;
    }
    FetchInFlight done = std::move(head->second);
    fetchesInFlight_.erase(head);
    if (done.route) RouteFetched(done.job, done.detail);
  }
  return owed;
}

void CMqttClient::CatchUp() {
  // One catch-up at a time, whichever fetch worker asks.
  std::lock_guard<std::mutex> one(catchUpMutex_);
  // A missed order would be neither announced, confirmed nor printed.
  if (!SettingOn(pos::kSettingIsNewWaimaiVoice) && !SettingOn(pos::kSettingIsNewWaimaiAutoconfirm) &&
      !SettingOn(pos::kSettingIsNewWaimaiPrinter) && !SettingOn(pos::kSettingIsNewWaimaiBiaoqianPrinter) &&
      !SettingOn(pos::kSettingIsNewWaimaiChufangPrinter)) {
    return;
  }
  int taken = 0;
  std::string error;
  for (int page = 1; page <= kCatchUpPages && running_; ++page) {
    std::string reply;
    rapidjson::Document doc;
    std::string errmsg;
    if (!CMorvantoHttpClient::Request("/order/getopenlist", {{"page", std::to_string(page)}}, reply)) {
      error = "网络请求出错";
    } else if (pos::CheckEnvelope(reply, doc, &errmsg) != pos::EnvelopeCheck::kAccepted) {
      error = errmsg.empty() ? "无法解析的应答" : errmsg;
    }
    if (!error.empty()) break;
    const rapidjson::Value* data = pos::JsonMember(&doc, "data");
    const rapidjson::Value* rows = pos::JsonMember(data, "rows");
    if (!rows || !rows->IsArray()) break;
    for (const rapidjson::Value& row : rows->GetArray()) {
      const std::string id = pos::JsonValueText(pos::JsonMember(&row, "id"));
      const std::string no = pos::JsonValueText(pos::JsonMember(&row, "order_no"));
      if (id.empty() || no.empty()) continue;
      if (TakeNewOrder(nullptr, id, no, "taken up from the platform's list of new orders")) ++taken;
    }
    const long count = std::strtol(pos::JsonValueText(pos::JsonMember(data, "count")).c_str(), nullptr, 10);
    // Orders seen before a restart may still wait for the operator.
    if (page == 1 && count > 0 && RemindersWanted()) ScheduleReminder();
    if (rows->Size() < static_cast<rapidjson::SizeType>(kListPageSize) || page * kListPageSize >= count) break;
  }
  if (error.empty()) {
    catchUpFailures_ = 0;
    POS_LOG("list of new orders read, " << taken << " orders not seen before taken up");
    return;
  }
  // Tried again with the back-off of other work; a new connection asks for
  // a catch-up of its own as well.
  WorkLane::Entry retry;
  retry.job = FetchJob(1, kCatchUpTask, std::string(), std::string());
  retry.job.id = 0;
  retry.job.attempts = ++catchUpFailures_;
  retry.due = Clock::now() + Backoff(catchUpFailures_);
  POS_LOG("list of new orders not read (" << error << "), tried again in "
                                          << Backoff(catchUpFailures_).count() << " ms");
  fetchLane_.Push(std::move(retry));
}

bool CMqttClient::RemindersWanted() const {
  return !SettingOn(pos::kSettingIsNewWaimaiAutoconfirm) && SettingOn(pos::kSettingIsNewWaimaiVoice) &&
         SettingOn(pos::kSettingIsNewWaimaiVoiceRepeat);
}

void CMqttClient::ScheduleReminder() {
  if (reminderPending_.exchange(true)) return;
  WorkLane::Entry reminder;
  reminder.job = FetchJob(1, kReminderTask, std::string(), std::string());
  reminder.job.id = 0;
  reminder.due = Clock::now() + timing_.reminder;
  fetchLane_.Push(std::move(reminder));
}

void CMqttClient::Remind() {
  reminderPending_ = false;
  if (!RemindersWanted()) return;
  // The platform's list of new orders says whether any still waits: one
  // confirmed or refused from the main window (or elsewhere) is gone from it.
  std::string reply;
  rapidjson::Document doc;
  long waiting = -1;
  if (CMorvantoHttpClient::Request("/order/getopenlist", {{"page", "1"}}, reply) &&
      pos::CheckEnvelope(reply, doc, nullptr) == pos::EnvelopeCheck::kAccepted) {
    const rapidjson::Value* data = pos::JsonMember(&doc, "data");
    waiting = std::strtol(pos::JsonValueText(pos::JsonMember(data, "count")).c_str(), nullptr, 10);
  }
  if (waiting == 0) return;
  if (waiting > 0) {
    POS_LOG(waiting << " new orders still wait to be confirmed: reminding");
    AddSound(kSoundNewOrder);
  }
  // Also when the list could not be read: look again next time.
  ScheduleReminder();
}

void CMqttClient::ServeFetch(WorkLane::Entry entry) {
  if (entry.job.task_kind == kCatchUpTask) {
    CatchUp();
    return;
  }
  if (entry.job.task_kind == kReminderTask) {
    Remind();
    return;
  }
  // Fetches one order: the detail, or nothing when it went back for a retry
  // or was given up.
  auto fetch = [this](WorkLane::Entry& e) -> std::optional<std::string> {
    JournalJob& job = e.job;
    if (job.task_kind != 1 && job.task_kind != 3) {
      POS_LOG("order task of unknown kind " << job.task_kind << " dropped, waimai_order_id: " << job.order_id);
      journal_.MarkFailed(job.id, "unknown task kind");
      return std::nullopt;
    }
    // A pushed new order is fetched only when it is to be printed.
    if (job.task_kind == 1 && job.source == 1 && !SettingOn(pos::kSettingIsNewWaimaiPrinter) &&
        !SettingOn(pos::kSettingIsNewWaimaiBiaoqianPrinter) &&
        !SettingOn(pos::kSettingIsNewWaimaiChufangPrinter)) {
      journal_.MarkDone(job.id);
      return std::nullopt;
    }
    ++job.attempts;
    std::string detail;
    std::string error;
    switch (CWaimaiOrder().FetchDetail(job.order_id, job.order_no, &detail, &error)) {
      case pos::RequestOutcome::kAccepted:
        return detail;
      case pos::RequestOutcome::kRefused:
        if (++e.refusals >= kFetchRefusalLimit) {
          POS_LOG("order given up, the platform refused its detail " << e.refusals
                  << " times, waimai_order_id: " << job.order_id << ", waimai_order_no: "
                  << job.order_no << ", message: " << error);
          journal_.MarkFailed(job.id, error);
          Notice("fetch:" + job.order_id, "订单 " + job.order_no + " 无法获取详情，未打印：" + error, true);
          return std::nullopt;
        }
        break;
      case pos::RequestOutcome::kTransient:
        break;
    }
    POS_LOG("order detail not fetched, tried again in " << Backoff(job.attempts).count()
            << " ms, waimai_order_id: " << job.order_id << ", waimai_order_no: " << job.order_no
            << ", error: " << error);
    RetryLater(fetchLane_, std::move(e), error);
    return std::nullopt;
  };

  // Fetches in flight: the one taken from the lane, then any earlier ones
  // owed an early attempt that finishing it handed back. Each is finished
  // exactly once, also when an exception ends the worker, so that routing
  // of later orders never waits for it.
  std::deque<WorkLane::Entry> work;
  work.push_back(std::move(entry));
  while (!work.empty()) {
    WorkLane::Entry current = std::move(work.front());
    work.pop_front();
    std::vector<WorkLane::Entry> owed;
    std::optional<std::string> detail;
    try {
      detail = fetch(current);
    } catch (const std::exception& e) {
      POS_LOG("order fetch ended by an error, waimai_order_id: " << current.job.order_id << ": " << e.what());
      // Still ours unless the error came after it went back to the lane.
      if (!current.job.order_id.empty()) {
        try {
          RetryLater(fetchLane_, std::move(current), e.what());
        } catch (const std::exception&) {
          // It stays pending in the journal for the next login.
        }
      }
    }
    try {
      owed = FinishFetch(current.arrival, detail ? &current.job : nullptr, detail ? &*detail : nullptr);
    } catch (const std::exception& e) {
      POS_LOG("fetched order not routed: " << e.what());
    }
    for (WorkLane::Entry& e : owed) work.push_back(std::move(e));
  }
}

void CMqttClient::RouteFetched(const JournalJob& fetched, const std::string& detail) {
  std::vector<JournalJob> prints;
  auto add = [&](pos::PrintRole role, const std::string& printer) {
    JournalJob job;
    job.kind = JobKind::kPrint;
    job.order_id = fetched.order_id;
    job.order_no = fetched.order_no;
    job.source = fetched.source;
    job.task_kind = fetched.task_kind;
    job.role = pos::PrintRoleName(role);
    job.printer = printer;
    job.detail = detail;
    prints.push_back(std::move(job));
  };
  auto addKitchens = [&] {
    for (const ChufangPrinter& kitchen : pos::GetChufangPrinters()) {
      add(pos::PrintRole::kChufang, "chufang:" + kitchen.date);
    }
  };
  if (fetched.task_kind == 3) {
    add(pos::PrintRole::kTuikuan, "shouyin");  // whatever the settings say
  } else if (fetched.source == 1) {
    if (SettingOn(pos::kSettingIsNewWaimaiPrinter)) add(pos::PrintRole::kShouyin, "shouyin");
    if (SettingOn(pos::kSettingIsNewWaimaiBiaoqianPrinter)) add(pos::PrintRole::kBiaoqian, "biaoqian");
    if (SettingOn(pos::kSettingIsNewWaimaiChufangPrinter)) addKitchens();
  } else {
    add(pos::PrintRole::kShouyin, "shouyin");
    addKitchens();
    if (SettingOn(pos::kSettingIsNewWaimaiBiaoqianPrinter)) add(pos::PrintRole::kBiaoqian, "biaoqian");
  }
  journal_.CompleteFetch(fetched.id, &prints);
  if (pos::ClearWorkNotice("fetch:" + fetched.order_id)) {
    pos::platform::PostWindowMessage(mainWnd_, pos::platform::WM_WORK_NOTICE, 0, 0);
  }
  for (JournalJob& job : prints) Queue(std::move(job));
}

// ---------------------------------------------------------------------------
// 5. Printing
// ---------------------------------------------------------------------------

CMqttClient::PrinterLane* CMqttClient::PrinterFor(const std::string& key) {
  std::lock_guard<std::mutex> lock(lanesMutex_);
  auto found = printerLanes_.find(key);
  if (found != printerLanes_.end()) return found->second.get();
  auto lane = std::make_unique<PrinterLane>(key);
  PrinterLane* printer = lane.get();
  const char* name = key == "shouyin" ? "push-shouyin" : key == "biaoqian" ? "push-biaoqian" : "push-chufang";
  printerLanes_.emplace(key, std::move(lane));
  if (!StartThread(name, [this, printer] { PrinterLoop(printer); })) {
    printerLanes_.erase(key);
    return nullptr;
  }
  return printer;
}

void CMqttClient::PrinterLoop(PrinterLane* printer) {
  while (running_) {
    WorkLane::Entry entry;
    if (!printer->lane.Take(&entry, [this] { return !running_; })) continue;
    JournalJob& job = entry.job;

    pos::PrintRole role = pos::PrintRole::kShouyin;
    std::optional<ChufangPrinter> kitchen;
    CWaimaiOrder order;
    std::string unusable;
    if (!pos::PrintRoleFromName(job.role, &role)) {
      unusable = "unknown print role " + job.role;
    } else if (!order.InitFromDetail(job.detail)) {
      unusable = "order detail unreadable";
    } else if (role == pos::PrintRole::kChufang) {
      kitchen = KitchenOf(job.printer);
      if (!kitchen) unusable = "厨房打印机已删除";
    }
    if (!unusable.empty()) {
      POS_LOG("print job dropped (" << unusable << "): " << job.role << ", printer: " << job.printer
                                    << ", waimai_order_no: " << job.order_no);
      journal_.MarkFailed(job.id, unusable);
      continue;
    }

    const ChufangPrinter* kitchenPtr = kitchen ? &*kitchen : nullptr;
    ++job.attempts;
    journal_.MarkStarted(job);
    pos::CPosPrinter device;
    const pos::PrintResult result = pos::SendPrintJob(role, order, kitchenPtr, job.reprint, device);
    if (result.done) {
      POS_LOG("print job done: " << job.role << (job.reprint ? " (reprint)" : "") << ", printer: "
                                 << job.printer << ", waimai_order_no: " << job.order_no);
      journal_.MarkDone(job.id);
      if (printer->failing) ClearPrinterTrouble(*printer);
      ShowPrinterWarning(*printer, job, result.warning);
      continue;
    }
    // Paper may already carry part of it: the next attempt says so.
    job.reprint = job.reprint || result.wrote;
    POS_LOG("print job not printed, tried again in " << Backoff(job.attempts).count() << " ms: "
            << job.role << ", printer: " << job.printer << ", waimai_order_no: " << job.order_no
            << ", error: " << result.error);
    const JournalJob failed = job;
    RetryLater(printer->lane, std::move(entry), result.error);
    ShowPrinterTrouble(*printer, failed, result);
  }
}

namespace {

// The role and kitchen printer of a print job, for the operator's texts.
struct JobPrinter {
  pos::PrintRole role = pos::PrintRole::kShouyin;
  std::optional<ChufangPrinter> kitchen;
  const ChufangPrinter* Kitchen() const { return kitchen ? &*kitchen : nullptr; }
  std::string Name() const { return pos::PrinterName(role, Kitchen()); }
  std::string Address() const {
    const std::string address = pos::PrinterAddress(role, Kitchen());
    return address.empty() ? std::string() : " (" + address + ")";
  }
};

JobPrinter PrinterOfJob(const JournalJob& job) {
  JobPrinter printer;
  pos::PrintRoleFromName(job.role, &printer.role);
  if (printer.role == pos::PrintRole::kChufang) printer.kitchen = KitchenOf(job.printer);
  return printer;
}

}  // namespace

void CMqttClient::ShowPrinterTrouble(PrinterLane& printer, const JournalJob& job, const pos::PrintResult& result) {
  const JobPrinter target = PrinterOfJob(job);
  // The printer's own word when it said why (缺纸, 开盖, ...), else what
  // went wrong on the way to it.
  std::string what = result.opened ? "打印失败" : "无法连接";
  if (result.state != pos::PrinterState::kUnknown && result.state != pos::PrinterState::kOnline &&
      result.state != pos::PrinterState::kPaperNearEnd) {
    what = pos::PrinterStateText(result.state);
  }
  {
    std::lock_guard<std::mutex> lock(printer.noticeMutex);
    printer.noticeHead = target.Name() + what + target.Address();
  }
  if (!printer.failing) {
    POS_LOG("printer cannot print: " << printer.key << ", " << result.error);
    // Once per outage on the desktop too, for an operator away from the
    // main window; the strip and the sound carry on until it prints.
    pos::platform::DesktopNotification note;
    note.summary = target.Name() + what;
    note.body = pos::PrinterAddress(target.role, target.Kitchen()) + "：" + result.error +
                "。待打印的小票会在打印机恢复后自动补打。";
    pos::platform::ShowDesktopNotification(note);
  }
  printer.failing = true;
  CountPrinterTrouble(printer);
  const Clock::time_point now = Clock::now();
  if (printer.lastAlert == Clock::time_point{} || now - printer.lastAlert >= timing_.printer_alert) {
    printer.lastAlert = now;
    AddSound(kSoundPrinterFault);
  }
}

void CMqttClient::CountPrinterTrouble(PrinterLane& printer) {
  std::string head;
  {
    std::lock_guard<std::mutex> lock(printer.noticeMutex);
    head = printer.noticeHead;
  }
  if (!printer.failing || head.empty()) return;
  Notice("printer:" + printer.key, head + "：" + std::to_string(printer.lane.Size()) + " 张待打印", false);
}

void CMqttClient::ShowPrinterWarning(PrinterLane& printer, const JournalJob& job, const std::string& warning) {
  const std::string key = "printer-warning:" + printer.key;
  if (warning.empty()) {
    if (pos::ClearWorkNotice(key)) pos::platform::PostWindowMessage(mainWnd_, pos::platform::WM_WORK_NOTICE, 0, 0);
    return;
  }
  const JobPrinter target = PrinterOfJob(job);
  Notice(key, target.Name() + warning + target.Address() + "，请及时更换纸卷", false);
}

void CMqttClient::ClearPrinterTrouble(PrinterLane& printer) {
  printer.failing = false;
  printer.lastAlert = Clock::time_point{};
  POS_LOG("printer prints again: " << printer.key);
  if (pos::ClearWorkNotice("printer:" + printer.key)) {
    pos::platform::PostWindowMessage(mainWnd_, pos::platform::WM_WORK_NOTICE, 0, 0);
  }
}
