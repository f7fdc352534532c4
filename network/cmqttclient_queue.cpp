// CMqttClient: the print queue page's view of the printer workers and the
// operator's actions on it (try now, delete, print again). The journal is
// changed first, then the printer's lane, so what a worker does next
// matches what the page shows.
#include "network/cmqttclient.h"

#include <utility>
#include <vector>

#include "network/noticeboard.h"
#include "tool/logging.h"

using pos::JournalJob;

std::vector<pos::PrintQueueRow> CMqttClient::PrintQueue(int printed) { return journal_.ListPrintQueue(printed); }

int CMqttClient::WaitingPrintCount() { return journal_.CountWaitingPrints(); }

CMqttClient::PrinterLane* CMqttClient::ExistingPrinterLane(const std::string& key) {
  std::lock_guard<std::mutex> lock(lanesMutex_);
  auto found = printerLanes_.find(key);
  return found == printerLanes_.end() ? nullptr : found->second.get();
}

bool CMqttClient::RetryPrintNow(std::int64_t id) {
  JournalJob job;
  bool wasFailed = false;
  if (!journal_.RetryPrintJobNow(id, &job, &wasFailed)) return false;
  WakeForRetry(std::move(job), wasFailed);
  return true;
}

int CMqttClient::RetryAllPrintsNow() {
  // Every waiting job is marked in the journal before any worker is woken:
  // a printer that prints its first job at once must not finish the next
  // one before it was counted.
  std::vector<std::pair<JournalJob, bool>> asked;
  for (const pos::PrintQueueRow& row : journal_.ListPrintQueue(0)) {
    if (row.state == "done") continue;
    JournalJob job;
    bool wasFailed = false;
    if (journal_.RetryPrintJobNow(row.id, &job, &wasFailed)) asked.emplace_back(std::move(job), wasFailed);
  }
  for (auto& [job, wasFailed] : asked) WakeForRetry(std::move(job), wasFailed);
  return static_cast<int>(asked.size());
}

void CMqttClient::WakeForRetry(JournalJob job, bool wasFailed) {
  POS_LOG("print job tried now at the operator's request: " << job.role << ", printer: " << job.printer
                                                            << ", waimai_order_no: " << job.order_no);
  if (wasFailed) {
    // A job given up is in no queue: it goes to the back of its printer's.
    job.attempts = 0;
    Queue(std::move(job));
    return;
  }
  // A waiting job is in its printer's queue, or being tried right now (then
  // it comes back by itself).
  const std::int64_t id = job.id;
  if (PrinterLane* printer = ExistingPrinterLane(job.printer)) printer->lane.MakeDueNow(id);
}

bool CMqttClient::DeletePrint(std::int64_t id) {
  std::string printerKey;
  std::string orderNo;
  for (const pos::PrintQueueRow& row : journal_.ListPrintQueue(0)) {
    if (row.id == id) {
      printerKey = row.printer;
      orderNo = row.order_no;
    }
  }
  if (!journal_.DeletePrintJob(id)) return false;
  POS_LOG("print job deleted by the operator, printer: " << printerKey << ", waimai_order_no: " << orderNo);
  if (PrinterLane* printer = ExistingPrinterLane(printerKey)) {
    printer->lane.Remove(id);
    // The outage notice counts the jobs that wait; none left, none shown.
    if (printer->lane.Size() == 0) {
      // The next outage is a new one: its notification and log line again.
      printer->failing = false;
      if (pos::ClearWorkNotice("printer:" + printerKey)) {
        pos::platform::PostWindowMessage(mainWnd_, pos::platform::WM_WORK_NOTICE, 0, 0);
      }
    } else {
      CountPrinterTrouble(*printer);
    }
  }
  return true;
}

bool CMqttClient::Reprint(std::int64_t id) {
  JournalJob job;
  if (!journal_.ReprintJob(id, &job)) return false;
  POS_LOG("print job printed again at the operator's request: " << job.role << ", printer: " << job.printer
                                                                << ", waimai_order_no: " << job.order_no);
  Queue(std::move(job));
  return true;
}
