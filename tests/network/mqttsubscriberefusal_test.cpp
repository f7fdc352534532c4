// A refused subscription is retried until one is granted, at QoS 1 after
// QoS 2 was refused. mosquitto grants every subscription it understands,
// so the broker here is a scripted MQTT 3.1.1 peer on loopback (in the
// manner of mosquitto's own test brokers): it accepts any login, answers
// SUBSCRIBE with the failure code 0x80 for QoS 2 and for the first
// subscriptions it is told to refuse, and once it grants one, publishes a
// cancellation at QoS 1 on the subscribed topic.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "network/cmqttclient.h"
#include "network/logincredentials.h"
#include "platform/sound.h"
#include "pushtestfixture.h"
#include "support/sandbox.h"

namespace pos::test {
namespace {

class ScriptedBroker {
 public:
  // refuseFirst is how many SUBSCRIBE requests to refuse, whatever QoS they ask for. QoS 2 is
  // refused on top of that. If bind or listen fails, no thread is started and listening() reports
  // false.
  ScriptedBroker(const std::string& ip, int refuseFirst) : refuseLeft_(refuseFirst) {
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(1883);
    // Any 127.x.y.z address is loopback on Linux, so a test can bind its own address while still
    // using the fixed port 1883.
    inet_pton(AF_INET, ip.c_str(), &sa.sin_addr);
    listening_ = bind(listenFd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
                 listen(listenFd_, 4) == 0;
    // The thread starts only after listenFd_ is set, since Serve uses it at once.
    if (listening_) thread_ = std::thread(&ScriptedBroker::Serve, this);
  }
  // The order matters: set stopping_ so Serve accepts no more, wake both blocking calls, then
  // join. The listening descriptor is closed last, so its number cannot be reused while the thread
  // may still pass it to accept4.
  ~ScriptedBroker() {
    stopping_ = true;
    // This makes the accept4 blocked in Serve return with an error, which ends Serve.
    shutdown(listenFd_, SHUT_RDWR);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // This runs under the lock, so Serve cannot close the descriptor between the check and the
      // shutdown. The read in Converse then fails and the conversation ends.
      if (clientFd_ >= 0) shutdown(clientFd_, SHUT_RDWR);
    }
    if (thread_.joinable()) thread_.join();
    close(listenFd_);
  }
  bool listening() const { return listening_; }
  // Returns a copy taken under the lock, because the serving thread appends to the vector.
  std::vector<int> RequestedQos() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requestedQos_;
  }

 private:
  // Loops because read may return fewer bytes than asked. Returns false on end of stream or error,
  // and Converse treats that as the end of the conversation.
  static bool ReadAll(int fd, std::uint8_t* out, std::size_t n) {
    while (n > 0) {
      const ssize_t got = read(fd, out, n);
      if (got <= 0) return false;
      out += got;
      n -= static_cast<std::size_t>(got);
    }
    return true;
  }
  // Stops quietly on a failed write, which leaves the packet partly sent.
  static void WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }
  // Puts the header byte before body, then the body length in 7-bit groups, low group first, with
  // the top bit set on every byte but the last. A 200-byte body gets 0xC8 0x01 (72 with the flag,
  // then 1); an empty body gets a single 0x00.
  static std::string Packet(std::uint8_t header, const std::string& body) {
    std::string out(1, static_cast<char>(header));
    std::size_t length = body.size();
    do {  // remaining length, 7 bits per byte
      std::uint8_t byte = length % 128;
      length /= 128;
      if (length > 0) byte |= 0x80;
      out += static_cast<char>(byte);
    } while (length > 0);
    return out + body;
  }

  // Connections are handled one after another. clientFd_ holds the descriptor only while Converse
  // runs, so the destructor can wake that read.
  void Serve() {
    while (!stopping_) {
      const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        clientFd_ = fd;
      }
      Converse(fd);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        clientFd_ = -1;
      }
      close(fd);
    }
  }

  void Converse(int fd) {
    for (;;) {
      std::uint8_t header = 0;
      if (!ReadAll(fd, &header, 1)) return;
      std::size_t length = 0;
      // Reverses Packet's encoding: 0xC8 0x01 gives 72 + (1 << 7) = 200.
      for (int shift = 0;; shift += 7) {
        std::uint8_t byte = 0;
        if (!ReadAll(fd, &byte, 1)) return;
        length |= static_cast<std::size_t>(byte & 0x7F) << shift;
        if (!(byte & 0x80)) break;
      }
      std::vector<std::uint8_t> body(length);
      if (length > 0 && !ReadAll(fd, body.data(), length)) return;

      // The packet type is the upper four bits of the first byte; the lower four are flags and are
      // ignored here.
      switch (header >> 4) {
        case 1:  // CONNECT: accepted, no session
          WriteAll(fd, Packet(0x20, std::string("\x00\x00", 2)));
          break;
        case 8: {  // SUBSCRIBE: packet id, topic, requested QoS
          // Only the first topic filter is read. Bytes 0-1 are the packet id and 2-3 the
          // big-endian topic length, followed by the topic and one byte with the requested QoS.
          const std::size_t topicLength = (body[2] << 8) | body[3];
          const std::string topic(body.begin() + 4, body.begin() + 4 + topicLength);
          const int qos = body[4 + topicLength];
          bool granted;
          {
            std::lock_guard<std::mutex> lock(mutex_);
            requestedQos_.push_back(qos);
            // refuseLeft_ counts down on every request, QoS 2 included. With 3 to refuse, requests
            // QoS 2, 1, 1 are refused and the fourth, QoS 1, is granted.
            granted = qos < 2 && refuseLeft_ == 0;
            if (refuseLeft_ > 0) --refuseLeft_;
          }
          std::string suback;
          suback += static_cast<char>(body[0]);
          suback += static_cast<char>(body[1]);
          // The answer repeats the request's packet id and carries either the granted QoS or the
          // failure code.
          suback += static_cast<char>(granted ? qos : 0x80);
          WriteAll(fd, Packet(0x90, suback));
          if (granted) {
            const std::string payload = R"({"message_id":"after-grant","data":{"msg_type":"2"}})";
            std::string publish;
            // Publishes on the topic just granted, with its length as two big-endian bytes before
            // it.
            publish += static_cast<char>(topic.size() >> 8);
            publish += static_cast<char>(topic.size() & 0xFF);
            publish += topic;
            publish += std::string("\x00\x01", 2);  // packet id 1
            publish += payload;
            WriteAll(fd, Packet(0x32, publish));  // PUBLISH, QoS 1
          }
          break;
        }
        case 12:  // PINGREQ
          WriteAll(fd, Packet(0xD0, ""));
          break;
        case 14:  // DISCONNECT
          return;
        default:  // PUBACK and anything else: nothing to answer
          break;
      }
    }
  }

  int listenFd_ = -1;
  bool listening_ = false;
  // The destructor writes this while Serve reads it on the other thread, which is why it is
  // atomic.
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex mutex_;
  // Guarded by mutex_; -1 while no connection is open.
  int clientFd_ = -1;
  // Guarded by mutex_, as is requestedQos_, which lists each requested QoS in arrival order.
  int refuseLeft_;
  std::vector<int> requestedQos_;
};

class MqttSubscribeRefusalTest : public ProgramDirTest {};

TEST_F(MqttSubscribeRefusalTest, RefusedSubscriptionsAreRetriedAtQos1UntilGranted) {
  // QoS 2 is always refused; on top of it the peer refuses the first three
  // requests, so the grant comes with the fourth: QoS 2, then QoS 1 thrice.
  ScriptedBroker broker("127.0.6.31", 3);
  ASSERT_TRUE(broker.listening());
  pos::SetLoginAccount("shop_张三", "pässwörd");
  CopyAlertSounds(home());
  std::mutex mutex;
  std::vector<std::string> sounds;
  // Keeps only the part after the last '/'. A path with no '/' is kept whole, since npos + 1 wraps
  // to 0.
  pos::platform::SetSoundHandler([&](const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex);
    sounds.push_back(path.substr(path.rfind('/') + 1));
  });

  CMqttClient::Timing timing;
  // The same 150 ms appears in the expected retry log line below.
  timing.reconnect_delay = std::chrono::milliseconds(150);
  timing.sound_spacing = std::chrono::milliseconds(10);
  pos::MqttDeployment deployment;
  deployment.host = "127.0.6.31";
  deployment.instance_id = "post-cn-7mz2d7ab002";
  deployment.access_key_id = "LTAI5tPosTestAccessKey01";
  deployment.access_key_secret = "PosTestSecret0123456789abcdefg";
  CMqttClient* client = new CMqttClient(nullptr, deployment, timing);
  client->Start();

  // The sound is the only sign that the granted subscription delivered the publish. Waiting for it
  // also caps the test at 15 s.
  const bool soundPlayed = WaitFor([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return !sounds.empty();
  }, std::chrono::seconds(15));
  client->Stop();
  // Stop only asks the client to end. This waits for it before the handler is removed and the log
  // is read, so every retry line is already written.
  ASSERT_TRUE(CMqttClient::WaitForAllFinished(std::chrono::seconds(30)));
  pos::platform::SetSoundHandler(nullptr);

  const std::string log = ReadFile(Path("log/pos.log"));
  ASSERT_TRUE(soundPlayed) << log;
  // QoS 2 once, then QoS 1 for each retry after a refusal.
  EXPECT_EQ(broker.RequestedQos(), std::vector<int>({2, 1, 1, 1}));
  EXPECT_EQ(sounds, std::vector<std::string>({"waimai_quxiao.wav"}));

  auto count = [&](const std::string& text) {
    std::size_t n = 0;
    // Searching again from one past each hit means overlapping occurrences are counted too.
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  };
  // Three refusals, each logged, retried and announced once, then one grant.
  EXPECT_EQ(count("Subscription failure for token: ["), 3u) << log;
  EXPECT_EQ(count("Subscription to topic morvanto_windows_pos is tried again in 150 ms using QoS1"),
            3u);
  EXPECT_EQ(count("Retrying the subscription to topic morvanto_windows_pos for client "
                  "PLS_BFEGIOPM_QPIEJKY_XTW@@@shop_张三 using QoS1"),
            3u);
  EXPECT_EQ(count("Subscription success"), 1u);
}

}  // namespace
}  // namespace pos::test
