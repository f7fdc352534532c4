// The print queue behind the main window's page: a printer that says it is
// out of paper gets no job and its jobs wait with that reason; the
// operator's "try now", "delete" and "print again" reach the running printer
// workers.
#include <algorithm>

#include "printerdecoder.h"
#include "network/noticeboard.h"
#include "pushtestfixture.h"
#include "tool/printerstatus.h"

namespace pos::test {
namespace {

using std::chrono::seconds;
using Numbers = std::vector<std::string>;

class PrintQueueTest : public PushClientTest {
 protected:
  explicit PrintQueueTest(int x) : PushClientTest(x) {}

  void SetUp() override {
    PushClientTest::SetUp();
    SilentPrinters::ForgetAll();
  }

  Numbers PublishOrders(int base, int count) {
    Numbers numbers;
    for (int i = 1; i <= count; ++i) {
      const std::string id = std::to_string(base + i);
      EXPECT_TRUE(Publish(NewOrder("m-" + id, id, "NO-" + id)));
      numbers.push_back("NO-" + id);
    }
    return numbers;
  }

  // The rows of the queue in `state`.
  std::vector<PrintQueueRow> Rows(const std::string& state) {
    std::vector<PrintQueueRow> rows;
    for (const PrintQueueRow& row : client_->PrintQueue()) {
      if (row.state == state) rows.push_back(row);
    }
    return rows;
  }

  // The orders of the jobs `printer` printed (connections that carried a
  // document, not only questions), in order.
  static Numbers PrintedOrders(const PrinterListener& printer, const Numbers& numbers) {
    Numbers printed;
    for (const std::string& bytes : printer.Connections()) {
      if (vprinter::Decode(bytes).documents.empty()) continue;
      std::string which;
      for (const std::string& n : numbers) {
        if (bytes.find(n) != std::string::npos) which = n;
      }
      printed.push_back(which);
    }
    return printed;
  }

  // Connections that carried something to print (not only questions).
  static std::size_t Printed(const PrinterListener& printer) {
    std::size_t n = 0;
    for (const std::string& bytes : printer.Connections()) n += vprinter::Decode(bytes).documents.empty() ? 0 : 1;
    return n;
  }
};

class PrintQueuePaperOutTest : public PrintQueueTest {
 protected:
  PrintQueuePaperOutTest() : PrintQueueTest(183) {}
};

TEST_F(PrintQueuePaperOutTest, ThreeOrdersWaitForPaperAndThenPrintOnceEachInOrder) {
  SetSwitches(false, false, true, false, false);  // receipts only
  cashier_->AnswerStatus(vprinter::Condition::kPaperOut);
  StartClient();
  const Numbers numbers = PublishOrders(8300, 3);

  // All three wait, each with the printer's own reason.
  ASSERT_TRUE(WaitFor([&] {
    const std::vector<PrintQueueRow> pending = Rows("pending");
    return pending.size() == 3 && std::all_of(pending.begin(), pending.end(), [](const PrintQueueRow& r) {
             return r.reason == "缺纸";
           });
  }, seconds(20))) << "waited for three receipts waiting for paper\n" << LogText();
  EXPECT_EQ(client_->WaitingPrintCount(), 3);
  std::vector<PrintQueueRow> pending = Rows("pending");
  Numbers waiting;
  for (const PrintQueueRow& row : pending) waiting.push_back(row.order_no);
  EXPECT_EQ(waiting, numbers);
  EXPECT_EQ(pending[0].last_error, "缺纸") << "the first was tried; the others wait behind it";
  // Asked, and given nothing to print.
  EXPECT_GE(cashier_->StatusQuestions(), 4);
  EXPECT_EQ(Printed(*cashier_), 0u);
  // The strip says why and how many wait.
  const auto notice = [](const std::string& key) {
    for (const WorkNotice& n : WorkNotices()) {
      if (n.key == key) return n.text;
    }
    return std::string();
  };
  EXPECT_TRUE(WaitFor([&] { return notice("printer:shouyin") == "收银打印机缺纸 (" + ip_ + ")：3 张待打印"; }))
      << notice("printer:shouyin");

  // Paper back, but the roll is nearly used up: printed, with a warning.
  cashier_->AnswerStatus(vprinter::Condition::kPaperNearEnd);
  ASSERT_TRUE(WaitFor([&] { return Printed(*cashier_) >= 3; }, seconds(20)))
      << "waited for the three receipts after the paper came back\n" << LogText();
  ASSERT_TRUE(WaitFor([&] { return client_->WaitingPrintCount() == 0; }, seconds(10)))
      << "waited for the queue to empty";
  EXPECT_EQ(Rows("done").size(), 3u);
  EXPECT_TRUE(notice("printer:shouyin").empty());
  EXPECT_EQ(notice("printer-warning:shouyin"), "收银打印机纸将尽 (" + ip_ + ")，请及时更换纸卷");
  StopClient();
  EXPECT_EQ(PrintedOrders(*cashier_, numbers), numbers);
  for (const std::string& number : numbers) {
    SCOPED_TRACE(number);
    int copies = 0;
    for (const std::string& bytes : cashier_->Connections()) {
      if (!vprinter::Decode(bytes).documents.empty() && bytes.find(number) != std::string::npos) ++copies;
    }
    EXPECT_EQ(copies, 1);
  }
}

class PrintQueueActionsTest : public PrintQueueTest {
 protected:
  PrintQueueActionsTest() : PrintQueueTest(186) {}

  // Back-off long enough that nothing is tried again unless asked.
  static CMqttClient::Timing SlowRetries() {
    CMqttClient::Timing t = FastTiming();
    t.retry_first = std::chrono::minutes(10);
    t.retry_max = std::chrono::minutes(10);
    return t;
  }
};

TEST_F(PrintQueueActionsTest, TryNowDeleteAndPrintAgainReachTheRunningWorker) {
  SetSwitches(false, false, true, false, false);
  cashier_->AnswerStatus(vprinter::Condition::kCoverOpen);
  StartClient(SlowRetries());
  const Numbers numbers = PublishOrders(8400, 3);
  ASSERT_TRUE(WaitFor([&] { return Rows("pending").size() == 3 && Rows("pending")[0].attempts == 1; }, seconds(20)))
      << "waited for three waiting receipts\n" << LogText();
  EXPECT_EQ(Rows("pending")[0].last_error, "开盖");

  // The second order is not wanted any more.
  const std::int64_t second = Rows("pending")[1].id;
  EXPECT_TRUE(client_->DeletePrint(second));
  EXPECT_FALSE(client_->DeletePrint(second)) << "deleted once";
  EXPECT_EQ(client_->WaitingPrintCount(), 2);

  // Nothing is tried again for ten minutes unless asked: asked, the first
  // job is tried at once (the printer is asked again), its back-off from
  // the start.
  const int questions = cashier_->StatusQuestions();
  EXPECT_TRUE(client_->RetryPrintNow(Rows("pending")[0].id));
  ASSERT_TRUE(WaitFor([&] { return cashier_->StatusQuestions() >= questions + 4; }, seconds(10)))
      << "waited for the printer to be asked again\n" << LogText();
  ASSERT_TRUE(WaitFor([&] { return LogCount("print job not printed") == 2; }, seconds(10)));
  EXPECT_EQ(Rows("pending")[0].attempts, 1);
  EXPECT_EQ(Printed(*cashier_), 0u);

  // Cover closed; "all" tries both left, in their order.
  cashier_->AnswerStatus(vprinter::Condition::kOk);
  EXPECT_EQ(client_->RetryAllPrintsNow(), 2);
  ASSERT_TRUE(WaitFor([&] { return Printed(*cashier_) == 2 && client_->WaitingPrintCount() == 0; }, seconds(10)))
      << "waited for the two receipts\n" << LogText();
  EXPECT_EQ(PrintedOrders(*cashier_, numbers), Numbers({numbers[0], numbers[2]}));

  // Printed once more on request: a new job at the back of the queue.
  const std::vector<PrintQueueRow> done = Rows("done");
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[0].order_no, numbers[2]) << "newest first";
  EXPECT_TRUE(client_->Reprint(done[1].id));
  EXPECT_FALSE(client_->Reprint(second)) << "a deleted job is not printed again";
  ASSERT_TRUE(WaitFor([&] { return Printed(*cashier_) == 3; }, seconds(10))) << "waited for the copy";
  EXPECT_EQ(PrintedOrders(*cashier_, numbers), Numbers({numbers[0], numbers[2], numbers[0]}));
  StopClient();

  // After a restart the deleted job stays deleted.
  StartClient(SlowRetries());
  EXPECT_EQ(client_->WaitingPrintCount(), 0);
  StopClient();
  EXPECT_EQ(PrintedOrders(*cashier_, numbers), Numbers({numbers[0], numbers[2], numbers[0]}));
}

}  // namespace
}  // namespace pos::test
