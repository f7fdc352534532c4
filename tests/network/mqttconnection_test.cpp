// The push client's connection against a real mosquitto that checks the
// signature credentials: connecting and subscribing, refused credentials,
// a broker killed and started again, connect calls that raise, and the
// object deleting itself exactly once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "network/noticeboard.h"
#include "network/pushstatus.h"
#include "pushtestfixture.h"

namespace pos::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class MqttConnectionTest : public PushClientTest {
 protected:
  explicit MqttConnectionTest(int x) : PushClientTest(x) {}
};

class MqttConnectTest : public MqttConnectionTest {
 protected:
  MqttConnectTest() : MqttConnectionTest(10) {}
};

TEST_F(MqttConnectTest, SignatureAcceptedSubscribesAndReceives) {
  StartClient();
  const std::string log = LogText();
  EXPECT_NE(log.find("Connecting to the MQTT server..."), std::string::npos);
  EXPECT_NE(log.find("Connection success, nSubscribing to topic morvanto_windows_pos for client "
                     "PLS_BFEGIOPM_QPIEJKY_XTW@@@shop_张三 using QoS2"),
            std::string::npos)
      << log;
  // The subscription's completion names its token and topic; the connect
  // request's own success logs nothing of the kind.
  EXPECT_NE(log.find("Subscription success for token: ["), std::string::npos);
  EXPECT_NE(log.find("],token topic: 'morvanto_windows_pos', ..."), std::string::npos);
  EXPECT_EQ(LogCount("Subscription success"), 1u);
  EXPECT_EQ(LogCount("Connection attempt failed"), 0u);

  const std::string payload = Event("m-1", "2");
  ASSERT_TRUE(Publish(payload));
  ASSERT_TRUE(WaitFor([&] {
    return LogCount("Message arrived, ttopic: 'morvanto_windows_pos', payload: '" + payload) == 1;
  }));

  StopClient();
  const std::string after = LogText();
  EXPECT_NE(after.find("Disconnecting from the MQTT server..."), std::string::npos);
  EXPECT_NE(after.find("OK..."), std::string::npos);
}

class MqttWrongSecretTest : public MqttConnectionTest {
 protected:
  MqttWrongSecretTest() : MqttConnectionTest(13) {}
};

TEST_F(MqttWrongSecretTest, RefusedCredentialsAreTriedAgainAndAgain) {
  pos::MqttDeployment deployment = Deployment();
  deployment.access_key_secret = "AnotherSecret0123456789abcdefg";
  StartClient(new CMqttClient(MainWindow(), deployment, FastTiming()), false);
  // Each refusal leads to another attempt one reconnect delay later.
  ASSERT_TRUE(WaitFor([&] { return LogCount("Connection attempt failed") >= 3; }, seconds(30)))
      << LogText();
  EXPECT_EQ(LogCount("Connection success"), 0u);
  EXPECT_EQ(LogCount("Subscription"), 0u);
  EXPECT_NE(broker_->LogText().find("not authorised"), std::string::npos) << broker_->LogText();
}

class MqttBrokerRestartTest : public MqttConnectionTest {
 protected:
  MqttBrokerRestartTest() : MqttConnectionTest(16) {}
};

TEST_F(MqttBrokerRestartTest, SubscribesAgainAfterTheBrokerCameBack) {
  SetSwitches(true, false, false, false, false);
  StartClient();

  EXPECT_EQ(GetPushStatus().link, PushStatus::Link::kConnected);
  broker_->Kill();
  ASSERT_TRUE(WaitFor([&] { return LogCount(",Reconnecting...") >= 1; }, seconds(10)))
      << LogText();
  EXPECT_EQ(LogCount("Connection lost"), 1u);
  EXPECT_EQ(GetPushStatus().link, PushStatus::Link::kReconnecting);
  // While the broker is away the attempts fail and go on.
  ASSERT_TRUE(WaitFor([&] { return LogCount("Connection attempt failed") >= 2; }, seconds(10)));
  // Down longer than the alert delay (3 s here): one notice, one sound.
  ASSERT_TRUE(WaitForSounds(1)) << "the lost-connection sound";
  EXPECT_EQ(SoundFiles(), std::vector<std::string>({"push_lost.wav"}));
  const auto linkNotice = [] {
    for (const WorkNotice& n : WorkNotices()) {
      if (n.key == "push-link") return n.text;
    }
    return std::string();
  };
  EXPECT_EQ(linkNotice().rfind("订单推送已断开（", 0), 0u) << linkNotice();

  // The restarted broker has no session: only a new subscription brings
  // orders in again.
  ASSERT_TRUE(broker_->Start());
  ASSERT_TRUE(WaitFor([&] { return LogCount("Subscription success") >= 2; }, seconds(10)))
      << LogText();
  EXPECT_EQ(LogCount("Connection success, nSubscribing"), 2u);
  EXPECT_EQ(GetPushStatus().link, PushStatus::Link::kConnected);
  EXPECT_TRUE(linkNotice().empty()) << "the notice clears once connected";

  publisher_.reset();  // its connection died with the broker
  ASSERT_TRUE(Publish(NewOrder("after-restart", "9001", "NO-9001")));
  ASSERT_TRUE(WaitForSounds(2));
  EXPECT_EQ(SoundFiles(), std::vector<std::string>({"push_lost.wav", "waimai_new.wav"}));
  EXPECT_NE(GetPushStatus().lastOrder, 0);
}

class MqttConnectRaisesTest : public MqttConnectionTest {
 protected:
  MqttConnectRaisesTest() : MqttConnectionTest(19) {}
};

TEST_F(MqttConnectRaisesTest, AConnectCallThatRaisesIsTriedAgain) {
  // A user name that is not UTF-8 makes the library refuse the connect call
  // itself, every time.
  pos::MqttDeployment deployment = Deployment();
  deployment.access_key_id = "LTAI5t\xff\xfe";
  StartClient(new CMqttClient(MainWindow(), deployment, FastTiming()), false);
  ASSERT_TRUE(WaitFor([&] { return LogCount("Error: ") >= 3; }, seconds(20))) << LogText();
  EXPECT_EQ(LogCount("ERROR: Unable to connect to MQTT server:" + broker_->Host()), 1u);
  EXPECT_EQ(LogCount("Connection success"), 0u);
}

// Counts its own destructions; the count outlives the object.
std::atomic<int> g_destroyed{0};

class CountingClient : public CMqttClient {
 public:
  using CMqttClient::CMqttClient;
  ~CountingClient() override { ++g_destroyed; }
};

class MqttLifetimeTest : public MqttConnectionTest {
 protected:
  MqttLifetimeTest() : MqttConnectionTest(22) {}
};
class MqttStopWithoutStartTest : public MqttConnectionTest {
 protected:
  MqttStopWithoutStartTest() : MqttConnectionTest(25) {}
};
class MqttStopWhileAwayTest : public MqttConnectionTest {
 protected:
  MqttStopWhileAwayTest() : MqttConnectionTest(28) {}
};

TEST_F(MqttLifetimeTest, DeletesItselfExactlyOnceAfterStop) {
  g_destroyed = 0;
  SetSwitches(true, true, true, true, true);
  StartClient(new CountingClient(MainWindow(), Deployment(), FastTiming()));
  ASSERT_TRUE(Publish(NewOrder("m-1", "7001", "NO-7001")));
  ASSERT_TRUE(WaitForJobs(*kitchen_, 1));
  EXPECT_EQ(CMqttClient::LiveCount(), 1);

  StopClient();
  EXPECT_EQ(g_destroyed.load(), 1);
  EXPECT_EQ(CMqttClient::LiveCount(), 0);
}

TEST_F(MqttStopWithoutStartTest, DeletesAtOnce) {
  g_destroyed = 0;
  CMqttClient* client = new CountingClient(MainWindow(), Deployment(), FastTiming());
  client->Stop();
  EXPECT_EQ(g_destroyed.load(), 1);
  EXPECT_EQ(CMqttClient::LiveCount(), 0);
}

TEST_F(MqttStopWhileAwayTest, EndsAndDeletesItself) {
  g_destroyed = 0;
  StartClient(new CountingClient(MainWindow(), Deployment(), FastTiming()));
  broker_->Kill();
  ASSERT_TRUE(WaitFor([&] { return LogCount(",Reconnecting...") >= 1; }, seconds(10)));
  EXPECT_LT(StopClient(), milliseconds(2000));
  EXPECT_EQ(g_destroyed.load(), 1);
  EXPECT_EQ(LogCount("disconnect error, exc:"), 1u);
}

}  // namespace
}  // namespace pos::test
