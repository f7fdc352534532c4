// The push client built from deploy.ini alone with "[mqtt] tls = 1": a bare
// host then means TLS on port 8883, verified with the system store plus
// [mqtt] ca_file. (The deployment is read once per process, so this file
// holds one test.)
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tlspushfixture.h"

namespace pos::test {
namespace {

class MqttTlsDeployTest : public TlsPushClientTest {
 protected:
  MqttTlsDeployTest() : TlsPushClientTest(170) {}
  void SetUp() override {
    // Written before the fixture's first use of the deployment; the CA
    // file is made right after, in the same place.
    WriteFile(Path("deploy.ini"), "[mqtt]\n"
                                  "host = " + Ip(170) + "\n"
                                  "tls = 1\n"
                                  "ca_file = " + Path("broker-ca/ca.pem") + "\n"
                                  "instance_id = " + kInstanceId + "\n"
                                  "access_key_id = " + kAccessKeyId + "\n"
                                  "access_key_secret = " + kAccessKeySecret + "\n");
    TlsPushClientTest::SetUp();
    if (HasFatalFailure()) return;
    const TestCertificates certs = MakeCa("broker-ca", Ip(170));
    ASSERT_EQ(certs.ca_file, Path("broker-ca/ca.pem"));
    ServeTls(certs);
  }
};

TEST_F(MqttTlsDeployTest, ConnectsOverVerifiedTlsOnPort8883AndReceivesOrders) {
  SetSwitches(true, false, false, false, false);
  StartClient(new CMqttClient(MainWindow()));
  ASSERT_EQ(LogCount("Subscription success"), 1u) << LogText();
  EXPECT_TRUE(BrokerSawClientOnTlsPort(ClientId())) << broker_->LogText();

  // Orders arrive over the TLS connection like over plain TCP.
  ASSERT_TRUE(Publish(NewOrder("tls-1", "8101", "NO-8101")));
  ASSERT_TRUE(WaitForSounds(1)) << "waited for the new order's sound\n" << LogText();
  EXPECT_EQ(SoundFiles(), std::vector<std::string>({"waimai_new.wav"}));
}

}  // namespace
}  // namespace pos::test
