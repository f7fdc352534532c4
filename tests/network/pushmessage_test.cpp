// What pushed messages become, published through a real mosquitto: repeats
// dropped by message id, message types as text or number, the sounds and
// automatic confirmations for each voice / auto-confirm choice, forced
// log-out, and payloads that cannot be acted on.
//
// Messages are handled one after another in arrival order, so once the
// sound of a later message has been played every earlier message has been
// handled completely. Tests end with such a "sentinel" (a cancellation,
// whose sound does not depend on the voice setting).
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "network/orderjournal.h"
#include "pushtestfixture.h"

namespace pos::test {
namespace {

using std::chrono::seconds;
using Files = std::vector<std::string>;

class PushMessageTest : public PushClientTest {
 protected:
  explicit PushMessageTest(int x) : PushClientTest(x) {}

  // Publishes a cancellation and waits for its sound: every message
  // published before it has been handled by then.
  void Sentinel(std::size_t soundsBefore) {
    ASSERT_TRUE(Publish(Event("sentinel", "2")));
    ASSERT_TRUE(WaitForSounds(soundsBefore + 1)) << LogText();
    ASSERT_EQ(SoundFiles().back(), "waimai_quxiao.wav");
  }
};

class PushRepeatTest : public PushMessageTest {
 protected:
  PushRepeatTest() : PushMessageTest(40) {}
};

TEST_F(PushRepeatTest, TheSameMessageIdActsOnce) {
  SetSwitches(true, false, false, false, false);
  StartClient();
  const std::vector<std::string> payloads = {
      // a string id, twice
      R"({"message_id":"m-1","data":{"msg_type":"1","waimai_order_id":"1","waimai_order_no":"N1"}})",
      R"({"message_id":"m-1","data":{"msg_type":"1","waimai_order_id":"1","waimai_order_no":"N1"}})",
      // a numeric id and a numeric msg_type, twice
      R"({"message_id":77,"data":{"msg_type":1,"waimai_order_id":"2","waimai_order_no":"N2"}})",
      R"({"message_id":77,"data":{"msg_type":1,"waimai_order_id":"2","waimai_order_no":"N2"}})",
      // the text "77" is the same id as the number 77
      R"({"message_id":"77","data":{"msg_type":"1","waimai_order_id":"3","waimai_order_no":"N3"}})",
      // no id counts as the id "": the first acts, a later one is a repeat
      R"({"data":{"msg_type":"1","waimai_order_id":"4","waimai_order_no":"N4"}})",
      R"({"data":{"msg_type":"3","waimai_order_id":"5","waimai_order_no":"N5"}})",
      R"({"message_id":"","data":{"msg_type":"2"}})",
  };
  for (const std::string& p : payloads) ASSERT_TRUE(Publish(p));
  Sentinel(3);
  // m-1 once, 77 once, "" once; everything else was a repeat.
  EXPECT_EQ(SoundFiles(), Files({"waimai_new.wav", "waimai_new.wav", "waimai_new.wav",
                                 "waimai_quxiao.wav"}));
  EXPECT_EQ(LogCount("Message arrived"), payloads.size() + 1);
}

// ---- voice and automatic confirmation ----

struct VoiceCase {
  int x;  // loopback address of the case
  bool voice;
  bool autoConfirm;
  Files sounds;  // for one new order, before the sentinel's
  bool confirmed;
};

void PrintTo(const VoiceCase& c, std::ostream* os) {
  *os << "voice " << c.voice << " autoconfirm " << c.autoConfirm;
}

class PushVoiceTest : public PushMessageTest, public ::testing::WithParamInterface<VoiceCase> {
 protected:
  PushVoiceTest() : PushMessageTest(GetParam().x) {}
};

TEST_P(PushVoiceTest, NewOrderSoundsAndConfirmsAsChosen) {
  const VoiceCase& c = GetParam();
  SetSwitches(c.voice, c.autoConfirm, false, false, false);
  StartClient();
  ASSERT_TRUE(Publish(NewOrder("m-1", "6001", "NO-6001")));
  Sentinel(c.sounds.size());
  Files expected = c.sounds;
  expected.push_back("waimai_quxiao.wav");
  EXPECT_EQ(SoundFiles(), expected);

  if (c.confirmed) {
    ASSERT_TRUE(WaitFor([&] { return RequestedIds("/order/orderconfirm", "ids").size() == 1; }));
    EXPECT_EQ(RequestedIds("/order/orderconfirm", "ids"), Files({"6001"}));
  } else {
    // Once stopped, a confirmation still queued would be logged as not
    // sent: neither sent nor logged means none was queued.
    StopClient();
    EXPECT_TRUE(RequestedIds("/order/orderconfirm", "ids").empty());
    EXPECT_EQ(LogCount("automatic confirmation not sent"), 0u);
  }
  // With every printer off a pushed order is not even fetched.
  EXPECT_TRUE(RequestedIds("/order/getorderrow", "id").empty());
}

INSTANTIATE_TEST_SUITE_P(
    PushVoice, PushVoiceTest,
    ::testing::Values(VoiceCase{43, true, false, {"waimai_new.wav"}, false},
                      VoiceCase{46, true, true, {"waimai_new_auto.wav"}, true},
                      VoiceCase{49, false, true, {}, true},
                      VoiceCase{52, false, false, {}, false}),
    [](const ::testing::TestParamInfo<VoiceCase>& info) {
      return std::string(info.param.voice ? "VoiceOn" : "VoiceOff") +
             (info.param.autoConfirm ? "AutoConfirmOn" : "AutoConfirmOff");
    });

class PushVoiceOffTest : public PushMessageTest {
 protected:
  PushVoiceOffTest() : PushMessageTest(55) {}
};

TEST_F(PushVoiceOffTest, CancellationsAndRefundsStillSound) {
  SetSwitches(false, false, false, false, false);
  StartClient();
  ASSERT_TRUE(Publish(Event("m-1", "2")));
  ASSERT_TRUE(Publish(Event("m-2", "3", "6101", "NO-6101")));
  ASSERT_TRUE(Publish(NewOrder("m-3", "6102", "NO-6102")));
  Sentinel(2);
  EXPECT_EQ(SoundFiles(), Files({"waimai_quxiao.wav", "waimai_tuikuan.wav", "waimai_quxiao.wav"}));
  for (const Sound& s : Sounds()) {
    EXPECT_EQ(s.path.rfind(home() + "/music/", 0), 0u) << s.path;
  }
}

class PushForceLogoutTest : public PushMessageTest {
 protected:
  PushForceLogoutTest() : PushMessageTest(58) {}
};

TEST_F(PushForceLogoutTest, TypeZeroPostsTheLogoutOnceAndQueuesNothing) {
  SetSwitches(true, true, true, true, true);
  StartClient();
  ASSERT_TRUE(Publish(R"({"message_id":"bye","data":{"msg_type":"0"}})"));
  ASSERT_TRUE(Publish(R"({"message_id":"bye","data":{"msg_type":"0"}})"));
  Sentinel(0);
  // The log-out once, and the sentinel's cancellation event.
  const std::vector<PostedMessage> messages = EventMessages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].window, MainWindow());
  EXPECT_EQ(messages[0].message, 10009u);
  EXPECT_EQ(messages[0].wParam, 0u);
  EXPECT_EQ(messages[0].lParam, 0);
  EXPECT_EQ(messages[1].message, 10010u);
  StopClient();
  EXPECT_EQ(SoundFiles(), Files({"waimai_quxiao.wav"}));
  EXPECT_TRUE(RequestsBesideTheCatchUp().empty());
  EXPECT_TRUE(JobsOf(*kitchen_, {}).empty());
}

class PushUnusableTest : public PushMessageTest {
 protected:
  PushUnusableTest() : PushMessageTest(61) {}
};

TEST_F(PushUnusableTest, PayloadsThatCannotBeActedOnAreLoggedOrIgnored) {
  SetSwitches(true, false, false, false, false);
  StartClient();
  // Ids written as JSON numbers are taken as their digits.
  const std::string numericIds =
      R"({"message_id":"m-3","data":{"msg_type":"1","waimai_order_id":6201,"waimai_order_no":20261212000017}})";
  const std::string noNumber =
      R"({"message_id":"m-4","data":{"msg_type":"3","waimai_order_id":"6202"}})";
  const std::string fractionalId =
      R"({"message_id":"m-7","data":{"msg_type":"3","waimai_order_id":62.5,"waimai_order_no":"NO-6203"}})";
  ASSERT_TRUE(Publish("not json at all"));
  ASSERT_TRUE(Publish(R"(["message_id","m-2"])"));
  ASSERT_TRUE(Publish(numericIds));
  ASSERT_TRUE(Publish(noNumber));
  ASSERT_TRUE(Publish(fractionalId));
  ASSERT_TRUE(Publish(R"({"message_id":"m-5","data":{"msg_type":"9"}})"));
  ASSERT_TRUE(Publish(R"({"message_id":"m-6"})"));
  Sentinel(1);
  EXPECT_EQ(LogCount("message 非法！"), 2u);
  for (const std::string& dropped : {noNumber, fractionalId}) {
    EXPECT_EQ(LogCount("push message without a waimai_order_id and waimai_order_no dropped: " + dropped), 1u)
        << dropped;
  }
  StopClient();
  // The numeric order sounded like any new order; the cancellation is the
  // sentinel's.
  EXPECT_EQ(SoundFiles(), Files({"waimai_new.wav", "waimai_quxiao.wav"}));
  EXPECT_TRUE(RequestsBesideTheCatchUp().empty());
  // The order event of the numeric order and the sentinel's cancellation.
  const std::vector<PostedMessage> messages = EventMessages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].message, 10010u);
  EXPECT_EQ(messages[0].wParam, 1u);
  EXPECT_EQ(messages[1].wParam, 2u);
  OrderJournal journal;
  ASSERT_TRUE(journal.Open(home() + "/db/journal.db", kAccount, nullptr));
  EXPECT_EQ(journal.Count(JobKind::kFetch, "done"), 1) << "order 6201 / 20261212000017 was taken";
}

class PushSoundSpacingTest : public PushMessageTest {
 protected:
  PushSoundSpacingTest() : PushMessageTest(64) {}
};

TEST_F(PushSoundSpacingTest, SoundsOfABurstComeOneByOneAtTheSpacing) {
  SetSwitches(true, false, false, false, false);
  CMqttClient::Timing timing = FastTiming();
  timing.sound_spacing = std::chrono::milliseconds(300);
  StartClient(timing);
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(Publish(NewOrder("m-" + std::to_string(i), std::to_string(6300 + i),
                                 "NO-" + std::to_string(6300 + i))));
  }
  ASSERT_TRUE(WaitForSounds(3));
  const std::vector<Sound> sounds = Sounds();
  ASSERT_EQ(sounds.size(), 3u);
  // Never closer together than the spacing (a lower bound: slowness cannot
  // make this fail).
  EXPECT_GE(sounds[1].at - sounds[0].at, timing.sound_spacing);
  EXPECT_GE(sounds[2].at - sounds[1].at, timing.sound_spacing);
}

}  // namespace
}  // namespace pos::test
