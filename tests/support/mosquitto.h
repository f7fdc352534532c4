// A real MQTT broker for tests: one mosquitto process on a loopback address
// (port 1883 unless told otherwise), with anonymous access off and a
// password file made by mosquitto_passwd -b, so every client must present
// credentials the broker really checks. Its configuration, password file and
// log live in a directory of the test's own temporary directory.
//
// When the test runs as root, mosquitto drops to the "mosquitto" user: the
// broker's directory is then handed to that user and the temporary
// directory above it made traversable.
//
//   pos::test::MosquittoBroker broker(home(), "127.0.6.10");
//   broker.AddUser("Signature|AK|inst", "password");
//   ASSERT_TRUE(broker.Start());
//   pos::test::MqttPublisher publisher(broker);
//   ASSERT_TRUE(publisher.Publish("morvanto_windows_pos", R"({...})"));
//
// EnableTls adds a second listener on the same address that speaks TLS
// with a given certificate (the plain one stays, for the publisher).
//
// Also here: the signature password computed with the openssl command line
// (independent of the program's own code) and a publishing client.
//
// Every method is called from the test thread.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace mqtt {
class async_client;
}

namespace pos::test {

class MosquittoBroker {
 public:
  // The user the publishing client logs in with; added by Start.
  static const char* const kPublisherUser;
  static const char* const kPublisherPassword;

  // `parentDir` receives the broker's directory "mosquitto-<ip>".
  MosquittoBroker(const std::string& parentDir, std::string ip, unsigned short port = 1883);
  ~MosquittoBroker();  // stops the broker
  MosquittoBroker(const MosquittoBroker&) = delete;
  MosquittoBroker& operator=(const MosquittoBroker&) = delete;

  // A user of the password file; before Start (or followed by Restart).
  void AddUser(const std::string& user, const std::string& password);

  // A TLS listener on `port` presenting `certFile` with `keyFile` (PEM);
  // before Start. The files are copied into the broker's directory.
  void EnableTls(unsigned short port, const std::string& certFile, const std::string& keyFile);

  // Writes the files, starts mosquitto and returns once it accepts
  // connections. False (with a gtest failure) when it does not.
  bool Start();
  // Ends the broker the orderly way (SIGTERM) and waits for it.
  void Stop();
  // Ends the broker at once (SIGKILL), as a crash would, and waits for it.
  void Kill();
  bool running() const { return pid_ > 0; }

  const std::string& ip() const { return ip_; }
  unsigned short port() const { return port_; }
  unsigned short tls_port() const { return tlsPort_; }  // 0: no TLS listener
  // "ip" for port 1883, "ip:port" otherwise: the form of [mqtt] host.
  std::string Host() const;
  std::string LogText() const;

 private:
  std::string dir_;
  std::string ip_;
  unsigned short port_;
  unsigned short tlsPort_ = 0;
  std::string tlsCertFile_, tlsKeyFile_;
  std::vector<std::pair<std::string, std::string>> users_;
  pid_t pid_ = -1;
};

// Base64(HMAC-SHA1(secret, clientId)) as the openssl command line computes it.
std::string OpensslSignaturePassword(const std::string& secret, const std::string& clientId);

// A client that publishes to a MosquittoBroker as its publisher user.
class MqttPublisher {
 public:
  explicit MqttPublisher(const MosquittoBroker& broker);
  ~MqttPublisher();
  MqttPublisher(const MqttPublisher&) = delete;
  MqttPublisher& operator=(const MqttPublisher&) = delete;

  // Connects (again, after a broker restart); true when connected.
  bool Connect();
  // Publishes and waits until the broker has taken the message over
  // (QoS 2: PUBCOMP received). False (and a gtest failure) otherwise.
  bool Publish(const std::string& topic, const std::string& payload, int qos = 2);
  // Publishes all `payloads` without waiting in between (a burst), then
  // waits until the broker has taken every one over.
  bool PublishAll(const std::string& topic, const std::vector<std::string>& payloads, int qos = 2);

 private:
  std::string host_;
  unsigned short port_;
  std::unique_ptr<mqtt::async_client> client_;
};

}  // namespace pos::test
