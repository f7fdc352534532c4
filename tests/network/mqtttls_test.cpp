// The push connection over TLS ("ssl://host:8883"): the broker's certificate
// must come from a trusted CA and name the address connected to, and the
// system CA store stays trusted when the deployment adds a CA file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "tlspushfixture.h"

namespace pos::test {
namespace {

class MqttTlsTest : public TlsPushClientTest {
 protected:
  explicit MqttTlsTest(int x) : TlsPushClientTest(x) {}

  // Starts a client for `deployment` and waits until it has failed to
  // connect twice (the second attempt shows the failure is not a one-off
  // and that attempts go on).
  void ExpectRefused(const pos::MqttDeployment& deployment) {
    StartClient(new CMqttClient(MainWindow(), deployment, FastTiming()), false);
    EXPECT_TRUE(WaitFor([&] { return LogCount("Connection attempt failed") >= 2; },
                        std::chrono::seconds(20)))
        << "waited for two failed connection attempts\n"
        << LogText();
    EXPECT_EQ(LogCount("Connection success"), 0u) << LogText();
    EXPECT_EQ(LogCount("Subscription success"), 0u) << LogText();
    EXPECT_FALSE(BrokerSawClientOnTlsPort(ClientId())) << broker_->LogText();
  }
};

class MqttTlsUntrustedCaTest : public MqttTlsTest {
 protected:
  MqttTlsUntrustedCaTest() : MqttTlsTest(173) {}
};

TEST_F(MqttTlsUntrustedCaTest, RefusesABrokerWhoseCertificateNoTrustedCaIssued) {
  const TestCertificates trusted = MakeCa("trusted-ca", Ip(173));
  const TestCertificates other = MakeCa("other-ca", Ip(173));  // right address, wrong CA
  ServeTls(other);
  ExpectRefused(TlsDeployment(trusted.ca_file));

  // The same broker with its own CA trusted: the certificate's issuer was
  // the only obstacle.
  StopClient();
  StartClient(new CMqttClient(MainWindow(), TlsDeployment(other.ca_file), FastTiming()));
  EXPECT_EQ(LogCount("Subscription success"), 1u) << LogText();
  EXPECT_TRUE(BrokerSawClientOnTlsPort(ClientId())) << broker_->LogText();
}

class MqttTlsWrongAddressTest : public MqttTlsTest {
 protected:
  MqttTlsWrongAddressTest() : MqttTlsTest(176) {}
};

TEST_F(MqttTlsWrongAddressTest, RefusesATrustedCertificateIssuedForAnotherAddress) {
  const TestCertificates elsewhere = MakeCa("ca", Ip(177));  // trusted CA, other address
  ServeTls(elsewhere);
  ExpectRefused(TlsDeployment(elsewhere.ca_file));
}

class MqttTlsSystemStoreTest : public MqttTlsTest {
 protected:
  MqttTlsSystemStoreTest() : MqttTlsTest(179) {}
  void TearDown() override {
    MqttTlsTest::TearDown();
    unsetenv("SSL_CERT_FILE");
  }
};

TEST_F(MqttTlsSystemStoreTest, TrustsTheSystemStoreBesideTheCaFile) {
  // The broker's CA is in the system store only (OpenSSL's SSL_CERT_FILE
  // names the store); ca_file names an unrelated CA.
  const TestCertificates system = MakeCa("system-ca", Ip(179));
  const TestCertificates extra = MakeCa("extra-ca", Ip(179));
  ServeTls(system);
  const std::string store = Path("system-store.pem");
  WriteFile(store, ReadFile(system.ca_file));
  ASSERT_EQ(setenv("SSL_CERT_FILE", store.c_str(), 1), 0);

  StartClient(new CMqttClient(MainWindow(), TlsDeployment(extra.ca_file), FastTiming()));
  EXPECT_EQ(LogCount("Subscription success"), 1u) << LogText();
  EXPECT_TRUE(BrokerSawClientOnTlsPort(ClientId())) << broker_->LogText();

  // What the connection trusts: the store, then the extra CA, readable by
  // the program's account alone.
  const std::string trust = Path("mqtt-trust.pem");
  EXPECT_EQ(ReadFile(trust), ReadFile(system.ca_file) + ReadFile(extra.ca_file));
  struct stat st {};
  ASSERT_EQ(stat(trust.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace pos::test
