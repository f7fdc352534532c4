// The sandbox's push messages on a real mosquitto, received as the program
// receives them: one JSON object per event on "morvanto_windows_pos" at
// QoS 2, with the order's id and number, and a repeated message id when the
// platform sends a message again.
#include <gtest/gtest.h>

#include <ctime>
#include <set>
#include <string>

#include "brokercredentials.h"
#include "order/cwaimaiorder.h"
#include "programsubscriber.h"
#include "sandboxfixture.h"
#include "support/mosquitto.h"

namespace {

const char* const kIp = "127.0.12.40";
const char* const kGroup = "PLS_BFEGIOPM_QPIEJKY_XTW";
const char* const kKeyId = "LTAI5tSandboxTestKey0001";
const char* const kSecret = "SandboxTestSecretForTests00001";
const char* const kInstance = "mqtt-sandbox-test";
const char* const kSandboxPassword = "沙盒-password";

class SandboxPushTest : public SandboxFixture {
 protected:
  void SetUp() override {
    SandboxFixture::SetUp();
    broker_ = std::make_unique<pos::test::MosquittoBroker>(home(), kIp);
    broker_->AddUser("pos-sandbox", kSandboxPassword);
    broker_->AddUser(std::string("Signature|") + kKeyId + "|" + kInstance,
                     pos::test::OpensslSignaturePassword(kSecret, ClientId()));
    ASSERT_TRUE(broker_->Start());

    subscriber_ = std::make_unique<ProgramSubscriber>(
        kIp, ClientId(), std::string("Signature|") + kKeyId + "|" + kInstance,
        pos::test::OpensslSignaturePassword(kSecret, ClientId()), true);
    ASSERT_TRUE(subscriber_->Connect());

    sandbox::SandboxOptions o = QuietOptions(kIp);
    o.broker.address = kIp;
    o.broker.user = "pos-sandbox";
    o.broker.password = kSandboxPassword;
    ASSERT_TRUE(StartSandbox(o));
    SignIn("demo", "demo123");
  }

  void TearDown() override {
    subscriber_.reset();
    SandboxFixture::TearDown();
    broker_.reset();
  }

  static std::string ClientId() { return std::string(kGroup) + "@@@demo"; }

  // The next message's payload; checks the topic and QoS on the way.
  std::string NextPayload() {
    ProgramSubscriber::Message m;
    if (!subscriber_->Next(&m)) {
      ADD_FAILURE() << "no message arrived";
      return "";
    }
    EXPECT_EQ(m.topic, "morvanto_windows_pos");
    EXPECT_EQ(m.qos, 2);
    return m.payload;
  }

  // The message as the platform writes it, built by hand.
  static std::string Expected(const sandbox::EventResult& r, long long timestamp,
                              const std::string& type) {
    std::string data = "{\"msg_type\":\"" + type + "\"";
    if (type != "0")
      data += ",\"waimai_order_id\":\"" + r.order_id + "\",\"waimai_order_no\":\"" +
              r.order_no + "\"";
    return "{\"message_id\":\"" + r.message_id + "\",\"timestamp\":" +
           std::to_string(timestamp) + ",\"data\":" + data + "}}";
  }

  // The timestamp of a payload, checked to lie within [before, now].
  static long long Timestamp(const std::string& payload, long long before) {
    rapidjson::Document doc;
    doc.Parse(payload.c_str());
    if (!doc.IsObject() || !doc.HasMember("timestamp") || !doc["timestamp"].IsInt64()) {
      ADD_FAILURE() << "no timestamp in " << payload;
      return -1;
    }
    const long long t = doc["timestamp"].GetInt64();
    EXPECT_GE(t, before);
    EXPECT_LE(t, static_cast<long long>(std::time(nullptr)));
    return t;
  }

  std::unique_ptr<pos::test::MosquittoBroker> broker_;
  std::unique_ptr<ProgramSubscriber> subscriber_;
};

TEST_F(SandboxPushTest, EachEventArrivesAsOneMessageForTheProgram) {
  const long long before = std::time(nullptr);

  const sandbox::EventResult created = platform().NewOrder();
  ASSERT_TRUE(created.ok) << created.message;
  std::string payload = NextPayload();
  EXPECT_EQ(payload, Expected(created, Timestamp(payload, before), "1"));
  // The pushed order is the one the program then fetches.
  CWaimaiOrder order;
  ASSERT_TRUE(order.InitData(created.order_id, created.order_no));
  EXPECT_EQ(order.order_status, "未处理");

  const sandbox::EventResult other = platform().NewOrder();
  NextPayload();
  const sandbox::EventResult cancelled = platform().CancelOrder(other.order_id);
  ASSERT_TRUE(cancelled.ok) << cancelled.message;
  payload = NextPayload();
  EXPECT_EQ(payload, Expected(cancelled, Timestamp(payload, before), "2"));
  EXPECT_EQ(cancelled.order_id, other.order_id);

  // A refund request on an order paid online.
  sandbox::EventResult refund;
  for (int i = 0; i < 20 && !refund.ok; ++i) {
    const sandbox::EventResult made = platform().NewOrder();
    NextPayload();
    refund = platform().RequestRefund(made.order_id);
  }
  ASSERT_TRUE(refund.ok);
  payload = NextPayload();
  EXPECT_EQ(payload, Expected(refund, Timestamp(payload, before), "3"));

  const sandbox::EventResult logout = platform().ForceLogout();
  ASSERT_TRUE(logout.ok);
  payload = NextPayload();
  EXPECT_EQ(payload, Expected(logout, Timestamp(payload, before), "0"));

  // The repeat carries the same message id and is otherwise the same.
  const sandbox::EventResult repeated = platform().RepeatLast();
  ASSERT_TRUE(repeated.ok);
  EXPECT_EQ(repeated.message_id, logout.message_id);
  EXPECT_EQ(NextPayload(), payload);

  const std::set<std::string> ids = {created.message_id, other.message_id, cancelled.message_id,
                                     refund.message_id, logout.message_id};
  EXPECT_EQ(ids.size(), 5u);
  ProgramSubscriber::Message extra;
  EXPECT_FALSE(subscriber_->Next(&extra, std::chrono::milliseconds(300)))
      << "unexpected message " << extra.payload;
}

// The credentials the demo stack puts into the broker's password file.
class SandboxBrokerPasswordTest : public pos::test::ProgramDirTest {};

TEST_F(SandboxBrokerPasswordTest, TheBrokerPasswordIsTheSignatureOfTheClientId) {
  const std::string clientId = std::string(kGroup) + "@@@demo";
  const std::string user = std::string("Signature|") + kKeyId + "|" + kInstance;
  // Independent of the sandbox's own code: the openssl command line.
  EXPECT_EQ(sandbox::BrokerPassword(kSecret, clientId),
            pos::test::OpensslSignaturePassword(kSecret, clientId));
  EXPECT_EQ(sandbox::BrokerPassword(kSecret, clientId).size(), 28u);
  EXPECT_EQ(sandbox::BrokerClientId(kGroup, "demo"), "PLS_BFEGIOPM_QPIEJKY_XTW@@@demo");
  EXPECT_EQ(sandbox::BrokerUserName(kKeyId, kInstance),
            "Signature|LTAI5tSandboxTestKey0001|mqtt-sandbox-test");

  // A broker holding the demo account's password admits the demo account
  // and refuses the password computed for another one.
  pos::test::MosquittoBroker broker(home(), "127.0.12.41");
  broker.AddUser(user, sandbox::BrokerPassword(kSecret, clientId));
  ASSERT_TRUE(broker.Start());
  ProgramSubscriber demo("127.0.12.41", clientId, user, sandbox::BrokerPassword(kSecret, clientId),
                         true);
  EXPECT_TRUE(demo.Connect());
  const std::string otherId = std::string(kGroup) + "@@@other";
  ProgramSubscriber other("127.0.12.41", otherId, user, sandbox::BrokerPassword(kSecret, otherId),
                          true);
  EXPECT_FALSE(other.Connect(false));
}

}  // namespace
