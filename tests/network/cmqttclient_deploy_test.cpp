// The push client built the way the main window builds it, from the
// deployment alone: deploy.ini's [mqtt] values, a bare host name meaning
// port 1883, the compiled-in group id. (The deployment is read once per
// process, so this file holds one test.)
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "pushtestfixture.h"

namespace pos::test {
namespace {

class CMqttClientDeployTest : public PushClientTest {
 protected:
  CMqttClientDeployTest() : PushClientTest(34) {}
  void SetUp() override {
    // Written before the fixture's first use of the deployment.
    WriteFile(Path("deploy.ini"), "[mqtt]\n"
                                  "host = " + Ip(34) + "\n"
                                  "instance_id = " + kInstanceId + "\n"
                                  "access_key_id = " + kAccessKeyId + "\n"
                                  "access_key_secret = " + kAccessKeySecret + "\n");
    PushClientTest::SetUp();
  }
};

TEST_F(CMqttClientDeployTest, ConnectsWithTheDeploymentValuesOnPort1883) {
  SetSwitches(true, false, false, false, false);
  StartClient(new CMqttClient(MainWindow()));
  EXPECT_NE(LogText().find("for client PLS_BFEGIOPM_QPIEJKY_XTW@@@shop_张三 using QoS2"),
            std::string::npos);
  ASSERT_TRUE(Publish(NewOrder("m-1", "8001", "NO-8001")));
  ASSERT_TRUE(WaitForSounds(1));
  EXPECT_EQ(SoundFiles(), std::vector<std::string>({"waimai_new.wav"}));
}

}  // namespace
}  // namespace pos::test
