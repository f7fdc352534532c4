// CMqttClient: what a pushed message becomes. HandleMessage files work into
// the six queues; the six worker loops play the sounds, send the automatic
// confirmations, fetch orders and route them to the printers, and print.
//
// Sections:
//   1. HandleMessage and the queue adders
//   2. the sound and confirmation workers
//   3. the order-task worker: fetch, back-off, routing
//   4. the three print workers
#include <rapidjson/document.h>

#include <algorithm>
#include <utility>

#include "network/apireply.h"
#include "network/cmqttclient.h"
#include "platform/programdir.h"
#include "platform/sound.h"
#include "tool/cposprinter.h"
#include "tool/logging.h"
#include "tool/settings.h"
#include "tool/settingscatalogue.h"

using Clock = std::chrono::steady_clock;

namespace {

bool SettingOn(const char* key) { return pos::GetParam(key) == "1"; }

// The wave file of a sound code, below the program directory; nullptr for
// an unknown code.
const char* SoundFile(int code) {
  switch (code) {
    case CMqttClient::kSoundNewOrder: return "/music/waimai_new.wav";
    case CMqttClient::kSoundNewOrderAutoConfirmed: return "/music/waimai_new_auto.wav";
    case CMqttClient::kSoundCancelled: return "/music/waimai_quxiao.wav";
    case CMqttClient::kSoundRefundRequested: return "/music/waimai_tuikuan.wav";
    default: return nullptr;
  }
}

// The order id or number of a pushed order: only a JSON string will do.
bool StringMember(const rapidjson::Value* data, const char* name, std::string* out) {
  const rapidjson::Value* value = pos::JsonMember(data, name);
  if (!value || !value->IsString()) return false;
  out->assign(value->GetString(), value->GetStringLength());
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// 1. Pushed messages
// ---------------------------------------------------------------------------

void CMqttClient::HandleMessage(std::string payload) {
  rapidjson::Document doc;
  if (!pos::ParseJsonReply(payload, doc) || !doc.IsObject()) {
    POS_LOG("message 非法！");
    return;
  }
  // A missing message_id reads as "", which is an id like any other.
  const std::string messageId = pos::JsonValueText(pos::JsonMember(&doc, "message_id"));
  if (seenMessageIds_.count(messageId) != 0) return;
  seenMessageIds_[messageId] = "1";

  const rapidjson::Value* data = pos::JsonMember(&doc, "data");
  const std::string msgType = pos::JsonValueText(pos::JsonMember(data, "msg_type"));

  std::string orderId;
  std::string orderNo;
  if ((msgType == "1" || msgType == "3") &&
      (!StringMember(data, "waimai_order_id", &orderId) ||
       !StringMember(data, "waimai_order_no", &orderNo))) {
    // Such an order could never be fetched.
    POS_LOG("push message without a string waimai_order_id and waimai_order_no dropped: "
            << payload);
    return;
  }

  if (msgType == "1") {
    const bool autoConfirm = SettingOn(pos::kSettingIsNewWaimaiAutoconfirm);
    if (SettingOn(pos::kSettingIsNewWaimaiVoice)) {
      AddSound(autoConfirm ? kSoundNewOrderAutoConfirmed : kSoundNewOrder);
    }
    if (autoConfirm) confirmQueue_.Push(orderId);
    AddOrderTask(1, 1, orderId, orderNo);
  } else if (msgType == "2") {
    AddSound(kSoundCancelled);
  } else if (msgType == "3") {
    AddSound(kSoundRefundRequested);
    AddOrderTask(1, 3, orderId, orderNo);
  } else if (msgType == "0") {
    pos::platform::PostWindowMessage(mainWnd_, pos::platform::WM_FORCE_LOGOUT, 0, 0);
  }
}

void CMqttClient::AddSound(int code) { soundQueue_.Push(code); }

void CMqttClient::AddOrderTask(int source, int kind, const std::string& waimai_order_id,
                               const std::string& waimai_order_no) {
  OrderTask task;
  task.waimai_order_id = waimai_order_id;
  task.waimai_order_no = waimai_order_no;
  task.source = source;
  task.kind = kind;
  orderTaskQueue_.Push(std::move(task));
}

void CMqttClient::AddShouyinPrint(CWaimaiOrder order) { shouyinQueue_.Push(std::move(order)); }

void CMqttClient::AddBiaoqianPrint(CWaimaiOrder order) { biaoqianQueue_.Push(std::move(order)); }

void CMqttClient::AddChufangPrint(CWaimaiOrder order) { chufangQueue_.Push(std::move(order)); }

void CMqttClient::SleepWhileRunning(std::chrono::milliseconds duration) {
  std::unique_lock<std::mutex> lock(sleepMutex_);
  sleepWake_.wait_for(lock, duration, [this] { return !running_; });
}

// ---------------------------------------------------------------------------
// 2. Sounds and automatic confirmations
// ---------------------------------------------------------------------------

void CMqttClient::SoundLoop() {
  while (running_) {
    int code = 0;
    if (!soundQueue_.PopFor(&code, timing_.flag_check, [this] { return !running_; })) continue;
    if (const char* file = SoundFile(code)) {
      pos::platform::PlaySoundAsync(pos::platform::GetProgramDir() + file);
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
    std::string orderId;
    if (!confirmQueue_.PopFor(&orderId, timing_.flag_check, [this] { return !running_; })) continue;
    CWaimaiOrder order;
    order.ConfirmeOrder(orderId);  // failures are logged there; not retried
  }
  for (const std::string& orderId : confirmQueue_.TakeAll()) {
    POS_LOG("automatic confirmation not sent, the push client stopped, waimai_order_id: "
            << orderId);
  }
}

// ---------------------------------------------------------------------------
// 3. Order tasks
// ---------------------------------------------------------------------------

namespace {

enum class FetchResult { kNotNeeded, kFetched, kFailed };

// Fetches the order of `task` into `order` when the task needs it.
FetchResult FetchForTask(const OrderTask& task, CWaimaiOrder& order) {
  if (task.kind != 1 && task.kind != 3) {
    POS_LOG("order task of unknown kind " << task.kind << " dropped, waimai_order_id: "
                                          << task.waimai_order_id);
    return FetchResult::kNotNeeded;
  }
  // A pushed new order is fetched only when it is to be printed.
  if (task.kind == 1 && task.source == 1 && !SettingOn(pos::kSettingIsNewWaimaiPrinter) &&
      !SettingOn(pos::kSettingIsNewWaimaiBiaoqianPrinter) &&
      !SettingOn(pos::kSettingIsNewWaimaiChufangPrinter)) {
    return FetchResult::kNotNeeded;
  }
  return order.InitData(task.waimai_order_id, task.waimai_order_no) ? FetchResult::kFetched
                                                                    : FetchResult::kFailed;
}

}  // namespace

void CMqttClient::OrderTaskLoop() {
  while (running_) {
    OrderTask task;
    if (!orderTaskQueue_.PopDueFor(&task, timing_.flag_check, [this] { return !running_; })) {
      continue;
    }
    ServeOrderTask(std::move(task));
  }
  for (const OrderTask& task : orderTaskQueue_.TakeAll()) {
    POS_LOG("order task not handled, the push client stopped, waimai_order_id: "
            << task.waimai_order_id << ", waimai_order_no: " << task.waimai_order_no
            << ", kind: " << task.kind);
  }
  // No print job can come any more: the print workers may end once their
  // queues are empty.
  orderTaskLoopDone_ = true;
  shouyinQueue_.Wake();
  biaoqianQueue_.Wake();
  chufangQueue_.Wake();
}

void CMqttClient::ServeOrderTask(OrderTask task) {
  // Routing of a fetched order by kind and source.
  auto route = [this](const OrderTask& t, CWaimaiOrder& order) {
    if (t.kind == 3) {
      pos::CPosPrinter printer;
      printer.PrintWaimaiOrderTuikuan(order);
      return;
    }
    if (t.source == 1) {
      if (SettingOn(pos::kSettingIsNewWaimaiPrinter)) AddShouyinPrint(order);
      if (SettingOn(pos::kSettingIsNewWaimaiBiaoqianPrinter)) AddBiaoqianPrint(order);
      if (SettingOn(pos::kSettingIsNewWaimaiChufangPrinter)) AddChufangPrint(order);
    } else {
      AddShouyinPrint(order);
      AddChufangPrint(order);
      if (SettingOn(pos::kSettingIsNewWaimaiBiaoqianPrinter)) AddBiaoqianPrint(order);
    }
  };

  CWaimaiOrder order;
  switch (FetchForTask(task, order)) {
    case FetchResult::kNotNeeded: return;
    case FetchResult::kFailed: RetryLater(std::move(task)); return;
    case FetchResult::kFetched: break;
  }

  // The platform answers again. Tasks that came earlier and still wait out
  // a back-off get their attempt now, so that they reach the printers
  // before this one.
  std::vector<OrderTask> earlier = orderTaskQueue_.TakeArrivedBefore(task.arrival);
  for (std::size_t i = 0; i < earlier.size(); ++i) {
    if (!running_) {
      // Stopping: the rest go back and are logged as not handled.
      for (; i < earlier.size(); ++i) orderTaskQueue_.Push(std::move(earlier[i]));
      break;
    }
    CWaimaiOrder earlierOrder;
    switch (FetchForTask(earlier[i], earlierOrder)) {
      case FetchResult::kNotNeeded: break;
      case FetchResult::kFailed: RetryLater(std::move(earlier[i])); break;
      case FetchResult::kFetched: route(earlier[i], earlierOrder); break;
    }
  }
  route(task, order);
}

void CMqttClient::RetryLater(OrderTask task) {
  ++task.failed_fetches;
  std::chrono::milliseconds delay = timing_.fetch_retry_first;
  for (int i = 1; i < task.failed_fetches && delay < timing_.fetch_retry_max; ++i) delay *= 2;
  delay = std::min(delay, timing_.fetch_retry_max);
  task.not_before = Clock::now() + delay;
  POS_LOG("order detail not fetched, tried again in " << delay.count()
                                                      << " ms, waimai_order_id: "
                                                      << task.waimai_order_id
                                                      << ", waimai_order_no: "
                                                      << task.waimai_order_no);
  orderTaskQueue_.Push(std::move(task));
}

// ---------------------------------------------------------------------------
// 4. Printing
// ---------------------------------------------------------------------------

void CMqttClient::PrintLoop(pos::WorkQueue<CWaimaiOrder>& queue, void (*print)(CWaimaiOrder&)) {
  // Runs until the push client stops and no job is left or can come: jobs
  // queued before Stop are still printed.
  auto finished = [this] { return !running_ && orderTaskLoopDone_; };
  for (;;) {
    CWaimaiOrder order;
    if (queue.PopFor(&order, timing_.flag_check, finished)) {
      print(order);
      continue;
    }
    if (finished() && queue.Empty()) break;
  }
}

void CMqttClient::ShouyinPrintLoop() {
  PrintLoop(shouyinQueue_, [](CWaimaiOrder& order) {
    pos::CPosPrinter printer;
    printer.PrintWaimaiOrderShouyin(order);
  });
}

void CMqttClient::BiaoqianPrintLoop() {
  PrintLoop(biaoqianQueue_, [](CWaimaiOrder& order) {
    pos::CPosPrinter printer;
    printer.PrintWaimaiOrderBiaoqian(order);
  });
}

void CMqttClient::ChufangPrintLoop() {
  PrintLoop(chufangQueue_, [](CWaimaiOrder& order) {
    pos::CPosPrinter printer;
    printer.PrintWaimaiOrderChufang(order);
  });
}
