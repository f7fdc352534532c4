// The day a restaurant actually has, end to end on real peers: a printer that
// is off, a platform that fails confirmations, a fetch the platform refuses
// for good, a stop and a kill in the middle of the work, orders that came
// while nobody listened. Nothing may be lost, nothing printed twice without
// the reprint mark, no box may wait for a click.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "network/noticeboard.h"
#include "network/orderjournal.h"
#include "platform/notification.h"
#include "pushtestfixture.h"
#include "support/messageboxrecorder.h"
#include "tool/textcodec.h"

namespace pos::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Numbers = std::vector<std::string>;

class PushJournalTest : public PushClientTest {
 protected:
  explicit PushJournalTest(int x) : PushClientTest(x) {}

  static std::string NoticeText(const std::string& key) {
    for (const WorkNotice& notice : WorkNotices()) {
      if (notice.key == key) return notice.text;
    }
    return std::string();
  }

  // Jobs of `printer` that carry `number`, and how many of them open with
  // the reprint mark.
  struct Copies {
    int all = 0;
    int marked = 0;
  };
  static Copies CopiesOf(const PrinterListener& printer, const std::string& number) {
    const std::string mark = ToPrinterText("【补打】");
    Copies copies;
    for (const std::string& bytes : printer.Connections()) {
      if (bytes.find(number) == std::string::npos) continue;
      ++copies.all;
      if (bytes.find(mark) != std::string::npos) ++copies.marked;
    }
    return copies;
  }

  std::string Journal() const { return home() + "/db/journal.db"; }
};

// ---- a printer that is off ----

class PushPrinterDownTest : public PushJournalTest {
 protected:
  PushPrinterDownTest() : PushJournalTest(140) {}
};

TEST_F(PushPrinterDownTest, ReceiptsWaitForTheirPrinterInOrderWhileTheKitchenPrintsOnTime) {
  SetSwitches(false, false, true, true, true);
  MessageBoxRecorder boxes;
  std::vector<std::string> notified;
  std::mutex notifiedMutex;
  pos::platform::SetNotificationHandler([&](const pos::platform::DesktopNotification& n) {
    std::lock_guard<std::mutex> lock(notifiedMutex);
    notified.push_back(n.summary);
  });
  cashier_.reset();  // the receipt printer is off
  StartClient();
  const Numbers numbers = PublishOrders(8100, 5);

  // The kitchen and the labels do not wait for the receipt printer.
  ASSERT_TRUE(WaitForJobs(*kitchen_, 5)) << LogText();
  ASSERT_TRUE(WaitForJobs(*label_, 5));
  EXPECT_EQ(JobsOf(*kitchen_, numbers), numbers);
  // The operator sees the outage and hears it, and nobody has to click.
  ASSERT_TRUE(WaitFor([&] { return NoticeText("printer:shouyin").find("张待打印") != std::string::npos; }));
  EXPECT_EQ(NoticeText("printer:shouyin").rfind("收银打印机无法连接 (" + ip_ + ")：", 0), 0u)
      << NoticeText("printer:shouyin");
  EXPECT_TRUE(WaitFor([&] {
    const Numbers files = SoundFiles();
    return std::count(files.begin(), files.end(), "printer_fault.wav") >= 1;
  })) << "the printer alert sound";

  cashier_ = std::make_unique<PrinterListener>(ip_);  // switched on again
  ASSERT_TRUE(WaitForJobs(*cashier_, 5, seconds(20))) << LogText();
  EXPECT_TRUE(WaitFor([&] { return NoticeText("printer:shouyin").empty(); })) << "the notice clears";
  StopClient();
  EXPECT_EQ(JobsOf(*cashier_, numbers), numbers);
  for (const std::string& number : numbers) EXPECT_EQ(CopiesOf(*cashier_, number).marked, 0) << number;
  EXPECT_TRUE(boxes.boxes().empty());
  // One desktop notification for the one outage, however many retries.
  EXPECT_EQ(notified, Numbers({"收银打印机无法连接"}));
}

class PushRefundPrinterDownTest : public PushJournalTest {
 protected:
  PushRefundPrinterDownTest() : PushJournalTest(143) {}
};

TEST_F(PushRefundPrinterDownTest, ARefundReceiptWaitingForItsPrinterHoldsUpNoKitchenTicket) {
  SetSwitches(false, false, true, false, true);
  cashier_.reset();
  StartClient();
  ASSERT_TRUE(Publish(Event("m-r", "3", "8201", "NO-8201")));
  ASSERT_TRUE(WaitFor([&] { return LogCount("print job not printed") >= 1; })) << LogText();
  ASSERT_TRUE(Publish(NewOrder("m-n", "8202", "NO-8202")));
  ASSERT_TRUE(WaitForJobs(*kitchen_, 1, seconds(10))) << "the kitchen ticket waited";

  cashier_ = std::make_unique<PrinterListener>(ip_);
  ASSERT_TRUE(WaitForJobs(*cashier_, 2, seconds(20)));
  StopClient();
  // The refund receipt first: it came first.
  EXPECT_EQ(JobsOf(*cashier_, {"NO-8201", "NO-8202"}), Numbers({"NO-8201", "NO-8202"}));
}

// ---- confirmations ----

class PushConfirmTest : public PushJournalTest {
 protected:
  PushConfirmTest() : PushJournalTest(146) {}
};

TEST_F(PushConfirmTest, ConfirmationsOutlastPlatformErrorsAndStopAtTheRefusal) {
  SetSwitches(false, true, false, false, false);
  StartClient();

  // 500 pages for a while: tried again and again, then confirmed once.
  SetConfirmMode(ConfirmMode::kDown);
  PublishOrders(8300, 2);
  ASSERT_TRUE(WaitFor([&] { return LogCount("automatic confirmation failed, tried again") >= 6; }))
      << LogText();
  SetConfirmMode(ConfirmMode::kUp);
  ASSERT_TRUE(WaitFor([&] { return ConfirmedIds().size() == 2; })) << LogText();

  // The confirmation goes through but its answer is lost: the retry finds
  // the order confirmed and sends nothing more.
  SetConfirmMode(ConfirmMode::kReplyLost);
  ASSERT_TRUE(Publish(NewOrder("m-8303", "8303", "NO-8303")));
  ASSERT_TRUE(WaitFor([&] { return Confirmed("8303"); }));
  SetConfirmMode(ConfirmMode::kUp);
  ASSERT_TRUE(WaitFor([&] { return LogCount("automatic confirmation not sent again") == 1; }))
      << LogText();

  // The platform refuses: final, logged with the order and its message, shown.
  RefuseConfirmOf("8304");
  ASSERT_TRUE(Publish(NewOrder("m-8304", "8304", "NO-8304")));
  ASSERT_TRUE(WaitFor([&] { return !NoticeText("confirm:8304").empty(); }));
  StopClient();

  const Numbers requests = RequestedIds("/order/orderconfirm", "ids");
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "8303"), 1);
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "8304"), 1);
  EXPECT_EQ(ConfirmedIds(), Numbers({"8301", "8302", "8303"}));
  EXPECT_EQ(LogCount("automatic confirmation refused by the platform, waimai_order_id: 8304, "
                     "waimai_order_no: NO-8304, message: 订单当前状态为“已确认”，不能确认"),
            1u);
  EXPECT_EQ(NoticeText("confirm:8304"), "订单 NO-8304 自动接单失败：订单当前状态为“已确认”，不能确认");
}

// ---- fetches the platform refuses ----

class PushFetchRefusedTest : public PushJournalTest {
 protected:
  PushFetchRefusedTest() : PushJournalTest(149) {}
};

TEST_F(PushFetchRefusedTest, AnOrderThePlatformDoesNotKnowIsGivenUpAfterThreeAttempts) {
  SetSwitches(false, false, false, false, true);
  SetDetailRefusedFor("8401");
  StartClient();
  PublishOrders(8400, 2);
  ASSERT_TRUE(WaitForJobs(*kitchen_, 1));
  ASSERT_TRUE(WaitFor([&] { return LogCount("order given up") == 1; })) << LogText();
  // Later orders do not fetch the given-up one again.
  ASSERT_TRUE(Publish(NewOrder("m-8403", "8403", "NO-8403")));
  ASSERT_TRUE(WaitForJobs(*kitchen_, 2));
  StopClient();
  const Numbers fetched = RequestedIds("/order/getorderrow", "id");
  EXPECT_EQ(std::count(fetched.begin(), fetched.end(), "8401"), 3);
  EXPECT_EQ(JobsOf(*kitchen_, {"NO-8401", "NO-8402", "NO-8403"}), Numbers({"NO-8402", "NO-8403"}));
  EXPECT_EQ(NoticeText("fetch:8401"), "订单 NO-8401 无法获取详情，未打印：订单不存在");
}

// ---- stop, log-out and the next login ----

class PushRestartTest : public PushJournalTest {
 protected:
  PushRestartTest() : PushJournalTest(152) {}
};

TEST_F(PushRestartTest, PendingWorkAndMissedOrdersAreTakenUpAtTheNextLoginOnce) {
  SetSwitches(false, true, false, false, true);
  kitchen_.reset();
  StartClient();
  const Numbers pushed = PublishOrders(8500, 3);
  ASSERT_TRUE(WaitFor([&] { return ConfirmedIds().size() == 3; }));
  ASSERT_TRUE(WaitFor([&] { return LogCount("print job not printed") >= 1; }));
  EXPECT_LT(StopClient(), milliseconds(2000));
  {
    OrderJournal journal;
    ASSERT_TRUE(journal.Open(Journal(), kAccount, nullptr));
    EXPECT_EQ(journal.Count(JobKind::kPrint, "pending"), 3);
  }

  // While nobody listened: an order the platform lists as new.
  AddOpenOrder("8504", "NO-8504");
  kitchen_ = std::make_unique<PrinterListener>(kitchenIp_);
  StartClient(FastTiming(), false);
  ASSERT_TRUE(WaitFor([&] { return LogCount("Subscription success") >= 2; }));
  ASSERT_TRUE(WaitForJobs(*kitchen_, 4)) << LogText();
  ASSERT_TRUE(WaitFor([&] { return ConfirmedIds().size() == 4; }));

  // The broker or the platform repeats a message: nothing happens again.
  ASSERT_TRUE(Publish(NewOrder("m-8501", "8501", "NO-8501")));
  ASSERT_TRUE(Publish(NewOrder("m-8504-pushed-late", "8504", "NO-8504")));
  ASSERT_TRUE(Publish(Event("m-end", "2")));  // handled after the two above
  ASSERT_TRUE(WaitFor([&] {
    const Numbers files = SoundFiles();
    return std::count(files.begin(), files.end(), "waimai_quxiao.wav") == 1;
  })) << "the cancellation after the repeats";
  StopClient();

  const Numbers all = {"NO-8501", "NO-8502", "NO-8503", "NO-8504"};
  EXPECT_EQ(JobsOf(*kitchen_, all), all);
  for (const std::string& number : all) EXPECT_EQ(CopiesOf(*kitchen_, number).marked, 0) << number;
  EXPECT_EQ(ConfirmedIds(), Numbers({"8501", "8502", "8503", "8504"}));
}

// ---- orders waiting for the operator ----

class PushReminderTest : public PushJournalTest {
 protected:
  PushReminderTest() : PushJournalTest(158) {}
  std::size_t NewOrderSounds() {
    const Numbers files = SoundFiles();
    return static_cast<std::size_t>(std::count(files.begin(), files.end(), "waimai_new.wav"));
  }
};

TEST_F(PushReminderTest, TheNewOrderSoundComesAgainUntilTheOrderIsConfirmed) {
  SetSwitches(true, false, false, false, false);
  SetParam(kSettingIsNewWaimaiVoiceRepeat, "1", false);
  StartClient();
  AddOpenOrder("8701", "NO-8701");  // new at the platform until confirmed
  ASSERT_TRUE(Publish(NewOrder("m-8701", "8701", "NO-8701")));
  // The sound of the push, then one every reminder interval (300 ms here).
  ASSERT_TRUE(WaitFor([&] { return NewOrderSounds() >= 3; })) << LogText();

  ConfirmAtThePlatform("8701");  // the operator confirms it
  // A check under way may still remind once; after that, silence.
  std::this_thread::sleep_for(milliseconds(400));
  const std::size_t afterConfirm = NewOrderSounds();
  std::this_thread::sleep_for(milliseconds(1000));
  EXPECT_EQ(NewOrderSounds(), afterConfirm) << "reminded about a confirmed order";

  // With the switch off a new order sounds once.
  SetParam(kSettingIsNewWaimaiVoiceRepeat, "0", false);
  AddOpenOrder("8702", "NO-8702");
  ASSERT_TRUE(Publish(NewOrder("m-8702", "8702", "NO-8702")));
  ASSERT_TRUE(WaitFor([&] { return NewOrderSounds() == afterConfirm + 1; }));
  std::this_thread::sleep_for(milliseconds(1000));
  EXPECT_EQ(NewOrderSounds(), afterConfirm + 1);
  StopClient();
}

// ---- a killed program ----

class PushKillTest : public PushJournalTest {
 protected:
  PushKillTest() : PushJournalTest(155) {}
};

// The MQTT library acknowledges a message to the broker before it hands it
// over, so a kill can take a few messages with it that the broker will not
// send again; the platform's list of new orders brings them back.
TEST_F(PushKillTest, AKilledProgramLosesNoOrderAndMarksWhatMayBeOnPaperTwice) {
  SetSwitches(false, true, true, false, true);
  cashier_.reset();  // the receipt printer is off during the burst

  // The client to be killed runs in a child process, forked before this
  // process uses the MQTT library.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CMqttClient* doomed = new CMqttClient(MainWindow(), Deployment(), FastTiming());
    doomed->Start();
    for (;;) pause();
  }
  ASSERT_TRUE(WaitFor([&] { return LogCount("Subscription success") >= 1; }, seconds(20)));

  Numbers numbers;
  std::vector<std::string> payloads;
  for (int i = 1; i <= 20; ++i) {
    const std::string id = std::to_string(8600 + i);
    numbers.push_back("NO-" + id);
    payloads.push_back(NewOrder("m-" + id, id, "NO-" + id));
    AddOpenOrder(id, "NO-" + id);  // new at the platform until confirmed
  }
  MqttPublisher publisher(*broker_);
  ASSERT_TRUE(publisher.PublishAll(kTopic, payloads));
  const bool midway = WaitForJobs(*kitchen_, 5, seconds(30));
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(midway) << LogText();

  cashier_ = std::make_unique<PrinterListener>(ip_);
  StartClient(FastTiming(), false);
  ASSERT_TRUE(WaitFor([&] {
    for (const std::string& n : numbers) {
      if (CopiesOf(*kitchen_, n).all == 0 || CopiesOf(*cashier_, n).all == 0) return false;
    }
    return ConfirmedIds().size() == numbers.size();
  }, seconds(60))) << LogText();
  StopClient();

  for (const std::string& number : numbers) {
    const Copies kitchen = CopiesOf(*kitchen_, number);
    // Once, or once more under the reprint mark when the kill came while
    // it was being written.
    EXPECT_TRUE(kitchen.all == 1 || (kitchen.all == 2 && kitchen.marked == 1)) << number;
    EXPECT_EQ(CopiesOf(*cashier_, number).all, 1) << number;
  }
  EXPECT_EQ(LogCount("automatic confirmation refused"), 0u);
}

}  // namespace
}  // namespace pos::test
