// The push channel end to end, on loopback with real peers: a mosquitto
// broker checking the signature credentials, the HTTPS platform stand-in
// answering order details and confirmations, and TCP printer listeners for
// the cashier, label and kitchen printers. Every printer setting is on, as
// are the voice (sounds recorded, not played) and automatic confirmation.
//
// Figures printed (as counters):
//   PushToKitchenTicket  200 orders one after another: from the publish call
//                        to the last byte of the kitchen ticket at its
//                        listener (the printer closing the job); median,
//                        99th percentile and worst, in milliseconds
//   Burst500             500 orders published at once: total time to the
//                        last kitchen byte and orders per second; per
//                        printer kind the jobs lost, printed twice and out
//                        of arrival order; peak resident memory (VmHWM)
//   IdleWakeups          5 s with nothing to do (run first, before any
//                        order): wake-ups per second of the push client's
//                        own threads together, and of the busiest one
//                        (voluntary context switches)
//   JournalRecord        the order journal's cost alone: one pushed new
//                        order recorded (message id, confirmation and fetch
//                        in one transaction) and its fetch completed with
//                        three print jobs, per order, in microseconds, with
//                        synchronous=NORMAL (what the program uses) and with
//                        FULL (an fsync per commit) for comparison
//   StatusQueryCost      what asking the printer for its state adds to a
//                        print job: 200 kitchen tickets sent with
//                        SendPrintJob to a printer that answers DLE EOT
//                        (asked before and after each job) and 200 to one
//                        known not to answer (not asked); median and 99th
//                        percentile per job of both, and the median added
//
// Both order figures also give platform_requests and platform_connections:
// the HTTPS requests the platform stand-in received and the connections
// (TLS handshakes) they came on, so kept-alive connections show.
//
// Targets: publish to last kitchen byte median <= 2 ms and p99 <= 6 ms
// with the journal; a burst of 500 at >= 1000 orders/s, every order printed
// exactly once per kind in arrival order; no idle wake-up; asking an
// answering printer for its state adds <= 2 ms per job at the median.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "network/cmqttclient.h"
#include "order/cwaimaiorder.h"
#include "statusresponder.h"
#include "tool/cposprinter.h"
#include "tool/printerstatus.h"
#include "tool/printjob.h"
#include "network/orderjournal.h"
#include "network/logincredentials.h"
#include "platform/sound.h"
#include "support/httpsserver.h"
#include "support/mosquitto.h"
#include "support/printerlistener.h"
#include "support/sandbox.h"
#include "tool/logging.h"
#include "tool/settings.h"
#include "tool/settingscatalogue.h"

namespace {

using Clock = std::chrono::steady_clock;
using pos::test::PrinterListener;

const char* const kIp = "127.0.6.200";
const char* const kLabelIp = "127.0.6.201";
const char* const kKitchenIp = "127.0.6.202";
const char* const kAccount = "bench_店铺";
const char* const kPassword = "bench-密码";
const char* const kInstanceId = "post-cn-7mz2d7ab002";
const char* const kAccessKeyId = "LTAI5tPosBenchAccessKey1";
const char* const kAccessKeySecret = "PosBenchSecret0123456789abcdef";
const char* const kTopic = "morvanto_windows_pos";

// When the platform stand-in received each order's detail request.
std::mutex g_requestMutex;
std::map<std::string, Clock::time_point> g_detailRequested;

std::string OrderJson(const std::string& id, const std::string& orderNo) {
  return R"({"errcode":0,"errmsg":"","data":{"id":")" + id +
         R"(","shop_id":"101","restaurant_number":"17","customer_name":"王先生",)"
         R"("phone":"13800000000","address":"文三路 1 号","memo":"少辣","pay_type":"在线支付",)"
         R"("promotion":"30:5","discount":10,"coupon":2,"delivery":"3","price":"58.50",)"
         R"("order_date":"2026-12-12 11:30:00","is_selftake":"0","is_dabao":"1","dabao_money":"1",)"
         R"("order_num":")" + orderNo + R"(","order_no":")" + orderNo +
         R"(","shop_name":"测试小馆","show_whole_phone":"0","is_book":"0",)"
         R"("order_item":[{"food_name":"宫保鸡丁","item_price":"30.50","quantity":"1","type_id":"31","pocket_id":"1"},)"
         R"({"food_name":"米饭","item_price":"2.00","quantity":"2","type_id":"32","pocket_id":"1"},)"
         R"({"food_name":"可乐","item_price":"3.00","quantity":"1","type_id":"33","pocket_id":"2"}],)"
         R"("order_field":[],"addservice":[],"is_apply_refund":"0"}})";
}

std::string NewOrder(const std::string& id, const std::string& orderNo) {
  return R"({"message_id":"m-)" + id + R"(","timestamp":1765500000,"data":{"msg_type":"1","waimai_order_id":")" +
         id + R"(","waimai_order_no":")" + orderNo + R"("}})";
}

// The order numbers each finished job of `printer` carried, in accept order.
std::vector<std::string> JobsOf(const PrinterListener& printer, const std::string& prefix) {
  std::vector<std::string> jobs;
  for (const std::string& bytes : printer.Connections()) {
    const std::size_t at = bytes.find(prefix);
    jobs.push_back(at == std::string::npos ? std::string() : bytes.substr(at, prefix.size() + 4));
  }
  return jobs;
}

long StatusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
  }
  return -1;
}

// Voluntary context switches of this process's threads named push-*.
std::map<std::string, long> PushThreadSwitches() {
  std::map<std::string, long> switches;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return switches;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const std::string base = std::string("/proc/self/task/") + e->d_name;
    std::string name = pos::test::ReadFile(base + "/comm");
    while (!name.empty() && name.back() == '\n') name.pop_back();
    if (name.rfind("push-", 0) != 0) continue;
    std::istringstream status(pos::test::ReadFile(base + "/status"));
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
        switches[name + "/" + e->d_name] = std::strtol(line.c_str() + 24, nullptr, 10);
      }
    }
  }
  closedir(dir);
  return switches;
}

// Everything the push client talks to, and the client, set up once.
struct Environment {
  pos::test::TempDir dir;
  std::unique_ptr<pos::test::HttpsServer> server;
  std::unique_ptr<pos::test::MosquittoBroker> broker;
  std::unique_ptr<pos::test::MqttPublisher> publisher;
  std::unique_ptr<PrinterListener> cashier, label, kitchen;
  CMqttClient* client = nullptr;
  bool ready = false;

  Environment() {
    setenv("POS_HOME", dir.path().c_str(), 1);
    pos::InitLogging(dir.path());
    curl_global_init(CURL_GLOBAL_ALL);
    server = std::make_unique<pos::test::HttpsServer>(dir.path(), kIp, kPassword);
    server->On("/order/getorderrow", [](const pos::test::HttpsRequest& r) {
      {
        std::lock_guard<std::mutex> lock(g_requestMutex);
        g_detailRequested.emplace(r.Param("id"), Clock::now());
      }
      return pos::test::HttpsReply{200, OrderJson(r.Param("id"), r.Param("order_no"))};
    });
    server->Reply("/order/orderconfirm", R"({"errcode":0,"errmsg":"","data":{}})");
    server->Reply("/order/getopenlist", R"({"errcode":0,"errmsg":"","data":{"count":0,"rows":[]}})");
    if (!server->Start()) return;
    pos::SetApiBaseUrl(server->BaseUrl());
    pos::SetApiCaFile(server->CaFile());
    pos::SetLoginAccount(kAccount, kPassword);

    const std::string clientId = std::string("PLS_BFEGIOPM_QPIEJKY_XTW@@@") + kAccount;
    broker = std::make_unique<pos::test::MosquittoBroker>(dir.path(), kIp);
    broker->AddUser(std::string("Signature|") + kAccessKeyId + "|" + kInstanceId,
                    pos::test::OpensslSignaturePassword(kAccessKeySecret, clientId));
    if (!broker->Start()) return;
    publisher = std::make_unique<pos::test::MqttPublisher>(*broker);

    cashier = std::make_unique<PrinterListener>(kIp);
    label = std::make_unique<PrinterListener>(kLabelIp);
    kitchen = std::make_unique<PrinterListener>(kKitchenIp);
    // Like the printers of a shop: each answers the status question before
    // and after a job at once (a silent one costs its first job the whole
    // status time-out, which measures the stand-in, not the program).
    for (PrinterListener* printer : {cashier.get(), label.get(), kitchen.get()}) {
      printer->AnswerStatus(vprinter::Condition::kOk);
    }
    pos::SetParam(pos::kSettingPrinterLeixing, "wangkou", false);
    pos::SetParam(pos::kSettingPrinterWangkouIp, kIp, false);
    pos::SetParam(pos::kSettingPrinterGuige, "80", false);
    pos::SetParam(pos::kSettingPrinterLianshu, "1", false);
    pos::SetParam(pos::kSettingBiaoqianPrinterLeixing, "wangkou", false);
    pos::SetParam(pos::kSettingBiaoqianPrinterWangkouIp, kLabelIp, false);
    pos::SetParam(pos::kSettingBiaoqianPrinterGuige, "40*30mm", false);
    pos::SetParam(pos::kSettingBiaoqianPrinterIsType, "0", false);
    pos::ChufangPrinter k;
    k.date = "1700000000";
    k.name = "热菜";
    k.ip = kKitchenIp;
    k.guige = "80";
    k.fendan = "0";
    k.fenlei = "0";
    pos::AddChufangPrinter(k, false);
    for (const char* key : {pos::kSettingIsNewWaimaiVoice, pos::kSettingIsNewWaimaiAutoconfirm,
                            pos::kSettingIsNewWaimaiPrinter, pos::kSettingIsNewWaimaiBiaoqianPrinter,
                            pos::kSettingIsNewWaimaiChufangPrinter}) {
      pos::SetParam(key, "1", false);
    }
    pos::platform::SetSoundHandler([](const std::string&) {});

    pos::MqttDeployment deployment;
    deployment.host = broker->Host();
    deployment.instance_id = kInstanceId;
    deployment.access_key_id = kAccessKeyId;
    deployment.access_key_secret = kAccessKeySecret;
    client = new CMqttClient(nullptr, deployment, CMqttClient::Timing());
    client->Start();
    ready = pos::test::WaitFor(
        [&] {
          return pos::test::ReadFile(dir.path() + "/log/pos.log").find("Subscription success") !=
                 std::string::npos;
        },
        std::chrono::seconds(20));
  }

  ~Environment() {
    if (client) client->Stop();
    CMqttClient::WaitForAllFinished(std::chrono::seconds(60));
    pos::platform::SetSoundHandler(nullptr);
    publisher.reset();
    broker.reset();
    server.reset();
    cashier.reset();
    label.reset();
    kitchen.reset();
    pos::ShutdownLogging();
  }
};

Environment& Env() {
  static Environment env;
  return env;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_IdleWakeups(benchmark::State& state) {
  Environment& env = Env();
  if (!env.ready) {
    state.SkipWithError("environment not ready");
    return;
  }
  const double kSeconds = 5;
  double total = 0, busiest = 0, threads = 0;
  for (auto _ : state) {
    const auto before = PushThreadSwitches();
    std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
    const auto after = PushThreadSwitches();
    for (const auto& [name, count] : after) {
      const auto it = before.find(name);
      if (it == before.end()) continue;
      const double perSecond = (count - it->second) / kSeconds;
      total += perSecond;
      busiest = std::max(busiest, perSecond);
      ++threads;
    }
  }
  state.counters["push_threads"] = threads;
  state.counters["wakeups_per_s"] = total;
  state.counters["busiest_thread_per_s"] = busiest;
}
BENCHMARK(BM_IdleWakeups)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PushToKitchenTicket(benchmark::State& state) {
  Environment& env = Env();
  if (!env.ready) {
    state.SkipWithError("environment not ready");
    return;
  }
  const int kOrders = 200;
  std::vector<double> latencies;
  std::vector<double> toRequest;     // publish to the detail request's arrival
  std::vector<double> afterRequest;  // from there to the last kitchen byte
  const std::size_t requestsBefore = env.server->RequestCount();
  const std::size_t connectionsBefore = env.server->ConnectionCount();
  for (auto _ : state) {
    const std::size_t before = env.kitchen->ConnectionCount();
    for (int i = 1; i <= kOrders; ++i) {
      const std::string id = std::to_string(100000 + i);
      const Clock::time_point start = Clock::now();
      if (!env.publisher->Publish(kTopic, NewOrder(id, "L-" + id.substr(2)))) {
        state.SkipWithError("publish failed");
        return;
      }
      if (!env.kitchen->WaitForClosed(before + i, std::chrono::seconds(30))) {
        state.SkipWithError("kitchen ticket not printed");
        return;
      }
      const Clock::time_point end = Clock::now();
      latencies.push_back(Ms(end - start));
      std::lock_guard<std::mutex> lock(g_requestMutex);
      toRequest.push_back(Ms(g_detailRequested[id] - start));
      afterRequest.push_back(Ms(end - g_detailRequested[id]));
    }
  }
  std::sort(latencies.begin(), latencies.end());
  state.counters["orders"] = static_cast<double>(latencies.size());
  state.counters["median_ms"] = latencies[latencies.size() / 2];
  state.counters["p99_ms"] = latencies[(latencies.size() * 99) / 100 - 1];
  state.counters["max_ms"] = latencies.back();
  // How much of it is the order-detail request (connection, TLS handshake)
  // before the platform sees it.
  std::sort(toRequest.begin(), toRequest.end());
  state.counters["to_detail_request_median_ms"] = toRequest[toRequest.size() / 2];
  state.counters["to_detail_request_p99_ms"] = toRequest[(toRequest.size() * 99) / 100 - 1];
  std::sort(afterRequest.begin(), afterRequest.end());
  state.counters["detail_request_to_kitchen_median_ms"] = afterRequest[afterRequest.size() / 2];
  state.counters["detail_request_to_kitchen_p99_ms"] = afterRequest[(afterRequest.size() * 99) / 100 - 1];
  state.counters["platform_requests"] = static_cast<double>(env.server->RequestCount() - requestsBefore);
  state.counters["platform_connections"] =
      static_cast<double>(env.server->ConnectionCount() - connectionsBefore);
}
BENCHMARK(BM_PushToKitchenTicket)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Burst500(benchmark::State& state) {
  Environment& env = Env();
  if (!env.ready) {
    state.SkipWithError("environment not ready");
    return;
  }
  const int kOrders = 500;
  std::vector<std::string> numbers;
  std::vector<std::string> payloads;
  for (int i = 1; i <= kOrders; ++i) {
    const std::string id = std::to_string(200000 + i);
    numbers.push_back("B-" + id.substr(2));  // B-0001 .. B-0500
    payloads.push_back(NewOrder(id, numbers.back()));
  }
  const std::size_t cashierBefore = env.cashier->ConnectionCount();
  const std::size_t labelBefore = env.label->ConnectionCount();
  const std::size_t kitchenBefore = env.kitchen->ConnectionCount();
  double totalMs = 0;
  const std::size_t requestsBefore = env.server->RequestCount();
  const std::size_t connectionsBefore = env.server->ConnectionCount();
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    if (!env.publisher->PublishAll(kTopic, payloads)) {
      state.SkipWithError("publish failed");
      return;
    }
    // Generous: every order is one detail request and one confirmation to
    // the platform stand-in, on a machine the benchmark shares.
    env.kitchen->WaitForClosed(kitchenBefore + kOrders, std::chrono::seconds(900));
    totalMs = Ms(Clock::now() - start);
    // When the platform had the last detail request: fetching against
    // printing.
    Clock::time_point lastDetail = start;
    std::lock_guard<std::mutex> lock(g_requestMutex);
    for (const std::string& n : numbers) {
      const auto it = g_detailRequested.find("20" + n.substr(2));
      if (it != g_detailRequested.end()) lastDetail = std::max(lastDetail, it->second);
    }
    state.counters["last_detail_request_ms"] = Ms(lastDetail - start);
  }
  env.cashier->WaitForClosed(cashierBefore + kOrders, std::chrono::seconds(60));
  env.label->WaitForClosed(labelBefore + kOrders, std::chrono::seconds(60));
  // Let any duplicate show up before counting.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  auto check = [&](const PrinterListener& printer, std::size_t before, const char* kind) {
    std::vector<std::string> jobs = JobsOf(printer, "B-");
    jobs.erase(jobs.begin(), jobs.begin() + static_cast<long>(std::min(before, jobs.size())));
    std::map<std::string, int> seen;
    for (const std::string& j : jobs) ++seen[j];
    int lost = 0, twice = 0;
    for (const std::string& n : numbers) {
      if (seen[n] == 0) ++lost;
      if (seen[n] > 1) twice += seen[n] - 1;
    }
    int outOfOrder = 0;
    for (std::size_t i = 1; i < jobs.size(); ++i) outOfOrder += jobs[i] < jobs[i - 1] ? 1 : 0;
    state.counters[std::string(kind) + "_lost"] = lost;
    state.counters[std::string(kind) + "_twice"] = twice;
    state.counters[std::string(kind) + "_out_of_order"] = outOfOrder;
  };
  check(*env.cashier, cashierBefore, "cashier");
  check(*env.label, labelBefore, "label");
  check(*env.kitchen, kitchenBefore, "kitchen");
  state.counters["orders"] = kOrders;
  state.counters["total_ms"] = totalMs;
  state.counters["orders_per_s"] = totalMs > 0 ? kOrders * 1000.0 / totalMs : 0;
  state.counters["peak_rss_kb"] = static_cast<double>(StatusKb("VmHWM:"));
  state.counters["platform_requests"] = static_cast<double>(env.server->RequestCount() - requestsBefore);
  state.counters["platform_connections"] =
      static_cast<double>(env.server->ConnectionCount() - connectionsBefore);
}
BENCHMARK(BM_Burst500)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JournalRecord(benchmark::State& state) {
  const bool full = state.range(0) != 0;
  pos::test::TempDir dir;
  pos::OrderJournal journal;
  if (!journal.Open(dir.path() + "/journal.db", "bench", nullptr,
                    full ? pos::OrderJournal::Sync::kFull : pos::OrderJournal::Sync::kNormal)) {
    state.SkipWithError("journal not opened");
    return;
  }
  const int kOrders = 500;
  double perOrderUs = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kOrders; ++i) {
      const std::string id = std::to_string(i);
      const std::string messageId = "m-" + id;
      std::vector<pos::JournalJob> jobs(2);
      jobs[0].kind = pos::JobKind::kConfirm;
      jobs[0].order_id = jobs[1].order_id = id;
      journal.Record(&messageId, id, &jobs);
      std::vector<pos::JournalJob> prints(3);
      for (pos::JournalJob& p : prints) {
        p.kind = pos::JobKind::kPrint;
        p.order_id = id;
        p.detail = OrderJson(id, "J-" + id);
      }
      journal.CompleteFetch(jobs[1].id, &prints);
    }
    perOrderUs = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kOrders;
  }
  state.counters["per_order_us"] = perOrderUs;
}
BENCHMARK(BM_JournalRecord)->Arg(0)->ArgName("full")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JournalRecord)->Arg(1)->ArgName("full")->Iterations(1)->Unit(benchmark::kMillisecond);


// Per job: SendPrintJob of one kitchen ticket to `ip`, in milliseconds,
// sorted.
std::vector<double> KitchenJobTimes(const std::string& ip, int jobs) {
  CWaimaiOrder order;
  order.InitFromDetail(R"({"id":"9","order_num":"S-0009","order_no":"S-0009","restaurant_number":"9",)"
                       R"("order_item":[{"food_name":"宫保鸡丁","item_price":"30.50","quantity":"1",)"
                       R"("type_id":"31","pocket_id":"1"}]})");
  pos::ChufangPrinter kitchen;
  kitchen.date = "1700000009";
  kitchen.name = "热菜";
  kitchen.ip = ip;
  kitchen.guige = "80";
  kitchen.fendan = "0";
  kitchen.fenlei = "0";
  std::vector<double> times;
  for (int i = 0; i < jobs; ++i) {
    const Clock::time_point start = Clock::now();
    pos::CPosPrinter printer;
    const pos::PrintResult result = pos::SendPrintJob(pos::PrintRole::kChufang, order, &kitchen, false, printer);
    if (!result.done) return {};
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times;
}

void BM_StatusQueryCost(benchmark::State& state) {
  const std::string answering = "127.0.6.203";
  const std::string silent = "127.0.6.204";
  PrinterListener asked(answering);
  PrinterListener notAsked(silent);
  asked.AnswerStatus(vprinter::Condition::kOk);
  if (!asked.listening() || !notAsked.listening()) {
    state.SkipWithError("printer listeners not listening");
    return;
  }
  // Known silent, as after its first job: no question goes out.
  pos::SilentPrinters::MarkSilent("tcp:" + silent);
  const int kJobs = 200;
  std::vector<double> withStatus, without;
  for (auto _ : state) {
    withStatus = KitchenJobTimes(answering, kJobs);
    without = KitchenJobTimes(silent, kJobs);
  }
  if (withStatus.size() != static_cast<std::size_t>(kJobs) || without.size() != static_cast<std::size_t>(kJobs)) {
    state.SkipWithError("a print job failed");
    return;
  }
  state.counters["asked_median_ms"] = withStatus[kJobs / 2];
  state.counters["asked_p99_ms"] = withStatus[(kJobs * 99) / 100 - 1];
  state.counters["not_asked_median_ms"] = without[kJobs / 2];
  state.counters["not_asked_p99_ms"] = without[(kJobs * 99) / 100 - 1];
  state.counters["added_median_ms"] = withStatus[kJobs / 2] - without[kJobs / 2];
  state.counters["questions"] = asked.StatusQuestions();
}
BENCHMARK(BM_StatusQueryCost)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
