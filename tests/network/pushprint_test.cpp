// Unattended printing of pushed orders, end to end: published through a real
// mosquitto, fetched from the HTTPS platform stand-in, printed by CPosPrinter
// on TCP printer listeners. Every fetched order's number is printed on its
// documents, so each print job is recognised by the number its bytes carry.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "printerdecoder.h"
#include "pushtestfixture.h"
#include "support/messageboxrecorder.h"

namespace pos::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Numbers = std::vector<std::string>;

class PushPrintTest : public PushClientTest {
 protected:
  explicit PushPrintTest(int x) : PushClientTest(x) {}
};

// ---- every kind, in arrival order ----

class PushPrintKindsTest : public PushPrintTest {
 protected:
  PushPrintKindsTest() : PushPrintTest(100) {}
};

TEST_F(PushPrintKindsTest, ANewOrderPrintsOnEveryKindInArrivalOrder) {
  SetSwitches(true, true, true, true, true);
  StartClient();
  const Numbers numbers = PublishOrders(7100, 3);
  ASSERT_TRUE(WaitForJobs(*kitchen_, 3));
  ASSERT_TRUE(WaitForJobs(*cashier_, 3));
  ASSERT_TRUE(WaitForJobs(*label_, 3));
  EXPECT_TRUE(WaitFor([&] { return RequestedIds("/order/orderconfirm", "ids").size() == 3; }));
  StopClient();
  EXPECT_EQ(JobsOf(*cashier_, numbers), numbers);
  EXPECT_EQ(JobsOf(*label_, numbers), numbers);
  EXPECT_EQ(JobsOf(*kitchen_, numbers), numbers);
  // Details are fetched by several workers at once, so they may reach the
  // platform in any order; the printers above got them in arrival order.
  Numbers fetched = RequestedIds("/order/getorderrow", "id");
  std::sort(fetched.begin(), fetched.end());
  EXPECT_EQ(fetched, Numbers({"7101", "7102", "7103"}));
  EXPECT_EQ(RequestedIds("/order/orderconfirm", "ids"), Numbers({"7101", "7102", "7103"}));
}

// ---- concurrent fetches, printing in arrival order ----

class PushSlowFetchTest : public PushPrintTest {
 protected:
  PushSlowFetchTest() : PushPrintTest(121) {}
};

TEST_F(PushSlowFetchTest, LaterOrdersFetchedFirstStillPrintAfterTheEarlierOne) {
  if (CMqttClient::kFetchWorkers < 2) {
    GTEST_SKIP() << "one order-task worker: no fetch can overtake another";
  }
  SetSwitches(false, false, true, true, true);
  // The first order's detail is held back until the two after it have been
  // fetched by other workers.
  auto release = std::make_shared<std::atomic<bool>>(false);
  server().On("/order/getorderrow", [release](const HttpsRequest& request) {
    if (request.Param("id") == "7601") WaitFor([&] { return release->load(); }, seconds(20));
    return HttpsReply{200, OrderJson(request.Param("id"), request.Param("order_no"), "未处理")};
  });
  StartClient();
  const Numbers numbers = PublishOrders(7600, 3);
  ASSERT_TRUE(WaitFor([&] { return RequestedIds("/order/getorderrow", "id").size() == 3; }))
      << "the later orders are fetched while the first one waits";
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_TRUE(JobsOf(*kitchen_, numbers).empty()) << "nothing printed before the first order";
  EXPECT_TRUE(JobsOf(*cashier_, numbers).empty());
  release->store(true);
  ASSERT_TRUE(WaitForJobs(*kitchen_, 3));
  ASSERT_TRUE(WaitForJobs(*cashier_, 3));
  ASSERT_TRUE(WaitForJobs(*label_, 3));
  StopClient();
  EXPECT_EQ(JobsOf(*cashier_, numbers), numbers);
  EXPECT_EQ(JobsOf(*label_, numbers), numbers);
  EXPECT_EQ(JobsOf(*kitchen_, numbers), numbers);
}

class PushFailedFetchTest : public PushPrintTest {
 protected:
  PushFailedFetchTest() : PushPrintTest(124) {}
};

TEST_F(PushFailedFetchTest, AnEarlierOrderWhoseFetchFailsAsALaterOneSucceedsStillPrintsFirst) {
  if (CMqttClient::kFetchWorkers < 2) {
    GTEST_SKIP() << "one order-task worker: no fetch can overtake another";
  }
  SetSwitches(false, false, true, true, true);
  // The first order's first fetch fails only after the second order has
  // been fetched by another worker: the platform came back meanwhile.
  auto laterAnswered = std::make_shared<std::atomic<bool>>(false);
  auto firstTries = std::make_shared<std::atomic<int>>(0);
  server().On("/order/getorderrow", [=](const HttpsRequest& request) {
    if (request.Param("id") == "7651" && firstTries->fetch_add(1) == 0) {
      WaitFor([&] { return laterAnswered->load(); }, seconds(20));
      std::this_thread::sleep_for(milliseconds(100));  // its worker finishes with it
      return HttpsReply{500, "<html><body>500 Internal Server Error</body></html>", "text/html"};
    }
    if (request.Param("id") == "7652") laterAnswered->store(true);
    return HttpsReply{200, OrderJson(request.Param("id"), request.Param("order_no"), "未处理")};
  });
  StartClient();
  const Numbers numbers = PublishOrders(7650, 2);
  ASSERT_TRUE(WaitForJobs(*kitchen_, 2));
  ASSERT_TRUE(WaitForJobs(*cashier_, 2));
  StopClient();
  EXPECT_EQ(firstTries->load(), 2) << "the failed fetch is tried once more";
  EXPECT_EQ(JobsOf(*cashier_, numbers), numbers);
  EXPECT_EQ(JobsOf(*kitchen_, numbers), numbers);
}

class PushBurstTest : public PushPrintTest {
 protected:
  PushBurstTest() : PushPrintTest(127) {}
};

TEST_F(PushBurstTest, ABurstPublishedAtOncePrintsEveryOrderOncePerKindInOrder) {
  SetSwitches(true, true, true, true, true);
  StartClient();
  Numbers numbers;
  std::vector<std::string> payloads;
  for (int i = 1; i <= 30; ++i) {
    const std::string id = std::to_string(7800 + i);
    numbers.push_back("NO-" + id);
    payloads.push_back(NewOrder("m-" + id, id, "NO-" + id));
  }
  MqttPublisher publisher(*broker_);
  ASSERT_TRUE(publisher.PublishAll(kTopic, payloads));
  ASSERT_TRUE(WaitForJobs(*kitchen_, 30, seconds(90)));
  ASSERT_TRUE(WaitForJobs(*cashier_, 30, seconds(90)));
  ASSERT_TRUE(WaitForJobs(*label_, 30, seconds(90)));
  // The confirmations go their own way, each a request of its own.
  EXPECT_TRUE(WaitFor([&] { return RequestedIds("/order/orderconfirm", "ids").size() == 30; },
                      seconds(90)));
  StopClient();
  EXPECT_EQ(JobsOf(*cashier_, numbers), numbers);
  EXPECT_EQ(JobsOf(*label_, numbers), numbers);
  EXPECT_EQ(JobsOf(*kitchen_, numbers), numbers);
}

// ---- print buttons with the pushed-order printing off ----

struct ButtonCase {
  int x;
  bool labelOn;
  Numbers fetched;  // order ids fetched
  Numbers labels;   // label jobs
};

void PrintTo(const ButtonCase& c, std::ostream* os) { *os << "label " << c.labelOn; }

class PushPrintButtonTest : public PushPrintTest, public ::testing::WithParamInterface<ButtonCase> {
 protected:
  PushPrintButtonTest() : PushPrintTest(GetParam().x) {}
};

TEST_P(PushPrintButtonTest, AButtonPrintsReceiptAndKitchenWhateverThePushSettings) {
  const ButtonCase& c = GetParam();
  SetSwitches(false, false, false, c.labelOn, false);
  StartClient();
  ASSERT_TRUE(Publish(NewOrder("m-1", "7201", "NO-7201")));
  // Handled once the cancellation after it has sounded.
  ASSERT_TRUE(Publish(Event("m-2", "2")));
  ASSERT_TRUE(WaitForSounds(1));

  client_->AddOrderTask(2, 1, "7202", "NO-7202");  // as the print button does
  ASSERT_TRUE(WaitForJobs(*cashier_, 1));
  ASSERT_TRUE(WaitForJobs(*kitchen_, 1));
  if (!c.labels.empty()) {
    ASSERT_TRUE(WaitForJobs(*label_, c.labels.size()));
  }
  StopClient();

  const Numbers numbers = {"NO-7201", "NO-7202"};
  // Two workers may fetch at once, so the platform sees them in either order.
  Numbers fetched = RequestedIds("/order/getorderrow", "id");
  std::sort(fetched.begin(), fetched.end());
  EXPECT_EQ(fetched, c.fetched);
  EXPECT_EQ(JobsOf(*cashier_, numbers), Numbers({"NO-7202"}));
  EXPECT_EQ(JobsOf(*kitchen_, numbers), Numbers({"NO-7202"}));
  EXPECT_EQ(JobsOf(*label_, numbers), c.labels);
}

INSTANTIATE_TEST_SUITE_P(
    PushPrintButton, PushPrintButtonTest,
    ::testing::Values(ButtonCase{103, false, {"7202"}, {}},
                      // the label setting also prints labels of pushed orders
                      ButtonCase{106, true, {"7201", "7202"}, {"NO-7201", "NO-7202"}}),
    [](const ::testing::TestParamInfo<ButtonCase>& info) {
      return std::string(info.param.labelOn ? "LabelOn" : "LabelOff");
    });

// ---- refund requests ----

class PushRefundTest : public PushPrintTest {
 protected:
  PushRefundTest() : PushPrintTest(109) {}
};

TEST_F(PushRefundTest, ARefundRequestPrintsTheRefundReceiptWhateverTheSettings) {
  SetSwitches(false, false, false, false, false);
  StartClient();
  ASSERT_TRUE(Publish(Event("m-1", "3", "7301", "NO-7301")));
  ASSERT_TRUE(WaitForJobs(*cashier_, 1));
  ASSERT_TRUE(WaitForSounds(1));
  StopClient();
  EXPECT_EQ(SoundFiles(), Numbers({"waimai_tuikuan.wav"}));
  EXPECT_EQ(JobsOf(*cashier_, {"NO-7301"}), Numbers({"NO-7301"}));
  EXPECT_TRUE(JobsOf(*kitchen_, {}).empty());
  EXPECT_TRUE(JobsOf(*label_, {}).empty());
  const std::string receipt = vprinter::Decode(cashier_->Connections()[0]).ToString();
  EXPECT_NE(receipt.find("该订单顾客申请退款，请及时处理"), std::string::npos) << receipt;
}

// ---- platform outages ----

class PushOutageTest : public PushPrintTest {
 protected:
  PushOutageTest() : PushPrintTest(112) {}
};

TEST_F(PushOutageTest, OrdersCirculateWhileThePlatformFailsAndPrintOnceInOrder) {
  SetSwitches(false, false, true, true, true);
  SetDetailFailing(true);
  StartClient();
  const Numbers numbers = PublishOrders(7400, 4);
  // Every order is tried again and again, each with its own back-off:
  // 50 ms after its first failure, then 100, 200, 400, 400 ms ...
  ASSERT_TRUE(WaitFor([&] { return LogCount("tried again in 400 ms, waimai_order_id: 7404") >= 1; },
                      seconds(20)))
      << LogText();
  for (const char* delay : {"50", "100", "200"}) {
    EXPECT_EQ(LogCount(std::string("tried again in ") + delay + " ms, waimai_order_id: 7401,"), 1u)
        << delay;
  }
  EXPECT_TRUE(JobsOf(*kitchen_, {}).empty());
  EXPECT_TRUE(JobsOf(*cashier_, {}).empty());
  EXPECT_TRUE(JobsOf(*label_, {}).empty());

  SetDetailFailing(false);
  ASSERT_TRUE(WaitForJobs(*kitchen_, 4));
  ASSERT_TRUE(WaitForJobs(*cashier_, 4));
  ASSERT_TRUE(WaitForJobs(*label_, 4));
  StopClient();
  EXPECT_EQ(JobsOf(*cashier_, numbers), numbers);
  EXPECT_EQ(JobsOf(*label_, numbers), numbers);
  EXPECT_EQ(JobsOf(*kitchen_, numbers), numbers);
}

class PushOneOrderFailsTest : public PushPrintTest {
 protected:
  PushOneOrderFailsTest() : PushPrintTest(115) {}
};

TEST_F(PushOneOrderFailsTest, AnOrderThatCannotBeFetchedDoesNotHoldUpTheOthers) {
  SetSwitches(false, false, false, false, true);
  SetDetailFailingFor("7501");
  StartClient();
  const Numbers numbers = PublishOrders(7500, 3);
  ASSERT_TRUE(WaitForJobs(*kitchen_, 2));
  ASSERT_TRUE(WaitFor([&] {
    Numbers ids = RequestedIds("/order/getorderrow", "id");
    return std::count(ids.begin(), ids.end(), "7501") >= 4;
  }, seconds(20)));
  StopClient();
  EXPECT_EQ(JobsOf(*kitchen_, numbers), Numbers({"NO-7502", "NO-7503"}));
  // The order that could not be fetched waits in the journal for the next
  // login.
  OrderJournal journal;
  ASSERT_TRUE(journal.Open(home() + "/db/journal.db", kAccount, nullptr));
  EXPECT_EQ(journal.Count(JobKind::kFetch, "pending"), 1);
  EXPECT_EQ(journal.Count(JobKind::kPrint, "done"), 2);
}

}  // namespace
}  // namespace pos::test
