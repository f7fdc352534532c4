// TlsPushClientTest: the push client's fixture with a broker that also
// speaks TLS, on port 8883 of the fixture's address, presenting a server
// certificate made at fixture start. The plain listener on 1883 stays for
// the publishing client.
//
//   MakeCa("ca1", ip)     a test CA and a certificate it issued for `ip`
//   ServeTls(certs)       restarts the broker with `certs` on its TLS port
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "pushtestfixture.h"
#include "support/httpscerts.h"

namespace pos::test {

class TlsPushClientTest : public PushClientTest {
 protected:
  static constexpr unsigned short kTlsPort = 8883;

  explicit TlsPushClientTest(int x) : PushClientTest(x) {}

  // A new CA in the folder `name` of the program directory, with a server
  // certificate for the address `ip` (subjectAltName IP:ip).
  TestCertificates MakeCa(const std::string& name, const std::string& ip) {
    const std::string dir = Path(name);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    TestCertificates certs;
    EXPECT_TRUE(MakeTestCertificates(dir, ip, &certs)) << "test certificates in " << dir;
    return certs;
  }

  // The broker again, now with a TLS listener presenting `certs`.
  void ServeTls(const TestCertificates& certs) {
    broker_->Stop();
    broker_->EnableTls(kTlsPort, certs.cert_file, certs.key_file);
    ASSERT_TRUE(broker_->Start());
  }

  // A client connecting to "ssl://<ip>:8883", trusting `caFile` besides
  // the system store.
  pos::MqttDeployment TlsDeployment(const std::string& caFile) const {
    pos::MqttDeployment d = Deployment();
    d.host = "ssl://" + broker_->ip() + ":" + std::to_string(kTlsPort);
    d.ca_file = caFile;
    return d;
  }

  // True when the broker logged `clientId` as connected through its TLS
  // listener: mosquitto logs "New connection from A:P on port 8883." and
  // then "New client connected from A:P as <client id> (...)".
  bool BrokerSawClientOnTlsPort(const std::string& clientId) const {
    const std::string log = broker_->LogText();
    const std::string connected = "New client connected from ";
    for (std::size_t at = log.find(connected); at != std::string::npos;
         at = log.find(connected, at + 1)) {
      const std::size_t from = at + connected.size();
      const std::size_t as = log.find(" as ", from);
      if (as == std::string::npos) break;
      const std::string peer = log.substr(from, as - from);  // "A:P"
      if (log.compare(as + 4, clientId.size(), clientId) != 0) continue;
      if (log.find("New connection from " + peer + " on port " + std::to_string(kTlsPort) + ".") !=
          std::string::npos)
        return true;
    }
    return false;
  }
};

}  // namespace pos::test
