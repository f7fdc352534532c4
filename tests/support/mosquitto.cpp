// The test broker (a mosquitto process per fixture), the openssl-computed
// signature password and the publishing client.
#include "support/mosquitto.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <mqtt/async_client.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "support/sandbox.h"

// Passed to posix_spawn so the broker inherits the test process's environment.
extern char** environ;

namespace pos::test {

// Start adds this user to every password file it writes, after the users from AddUser.
const char* const MosquittoBroker::kPublisherUser = "pos-test-publisher";
const char* const MosquittoBroker::kPublisherPassword = "publisher-密码-1";

namespace {

// True when a TCP connection to ip:port is accepted.
bool Accepts(const std::string& ip, unsigned short port) {
  // The readiness probe used by Start: an unparsable address or a refused connection is false, and
  // the socket is closed right after connecting.
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  if (inet_pton(AF_INET, ip.c_str(), &sa.sin_addr) != 1) return false;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  close(fd);
  return ok;
}

// Output of a shell command line.
std::string CommandOutput(const std::string& command) {
  std::string out;
  // Only the command's standard output is captured; a failing popen gives "" and the exit status
  // from pclose is ignored.
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[256];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  pclose(pipe);
  return out;
}

}  // namespace

// The directory name depends only on the ip, so brokers on distinct addresses under one parent
// keep separate files.
MosquittoBroker::MosquittoBroker(const std::string& parentDir, std::string ip,
                                 unsigned short port)
    : dir_(parentDir + "/mosquitto-" + ip), ip_(std::move(ip)), port_(port) {}

MosquittoBroker::~MosquittoBroker() { Stop(); }

void MosquittoBroker::AddUser(const std::string& user, const std::string& password) {
  users_.emplace_back(user, password);
}

void MosquittoBroker::EnableTls(unsigned short port, const std::string& certFile,
                                const std::string& keyFile) {
  tlsPort_ = port;
  tlsCertFile_ = certFile;
  tlsKeyFile_ = keyFile;
}

std::string MosquittoBroker::Host() const {
  return port_ == 1883 ? ip_ : ip_ + ":" + std::to_string(port_);
}

std::string MosquittoBroker::LogText() const { return ReadFile(dir_ + "/mosquitto.log"); }

bool MosquittoBroker::Start() {
  // A running broker is left as it is, so users added later only count after Stop and another
  // Start.
  if (pid_ > 0) return true;
  std::error_code ec;
  // Errors are swallowed here; a missing directory surfaces as failing writes or mosquitto_passwd.
  std::filesystem::create_directories(dir_, ec);
  const std::string passwdFile = dir_ + "/passwd";
  const std::string conf = dir_ + "/mosquitto.conf";
  const std::string log = dir_ + "/mosquitto.log";

  // Truncating first matters because mosquitto_passwd -b adds to an existing file; without it
  // users from an earlier Start would stay valid.
  WriteFile(passwdFile, "");
  // A copy, so the publisher user is appended afresh on each Start without piling up in users_.
  std::vector<std::pair<std::string, std::string>> users = users_;
  users.emplace_back(kPublisherUser, kPublisherPassword);
  for (const auto& [user, password] : users) {
    const std::string cmd = "mosquitto_passwd -b " + ShellQuote(passwdFile) + " " + ShellQuote(user) +
                            " " + ShellQuote(password) + " >/dev/null 2>&1";
    if (RunCommand(cmd) != 0) {
      ADD_FAILURE() << "mosquitto_passwd failed for user " << user;
      return false;
    }
  }
  // max_inflight_messages 0: mosquitto 2.0.11 loses incoming QoS 2
  // messages that a client publishes beyond its in-flight window (20) in one
  // burst, although the publisher sees each one completed; the burst tests
  // publish 500 at once.
  WriteFile(conf,
            "listener " + std::to_string(port_) + " " + ip_ + "\n"
            "allow_anonymous false\n"
            "password_file " + passwdFile + "\n"
            "persistence false\n"
            "set_tcp_nodelay true\n"
            "max_queued_messages 100000\n"
            "max_inflight_messages 0\n"
            "log_dest stderr\n"
            "log_type error\nlog_type warning\nlog_type notice\nlog_type information\n"
            "log_type subscribe\n"
            "connection_messages true\n");
  // The TLS listener's own lines come last: certfile and keyfile belong to
  // the listener above them.
  std::vector<std::string> brokerFiles = {dir_, passwdFile, conf};
  // The TLS listener block is appended to the configuration already written, after every global
  // setting.
  if (tlsPort_ != 0) {
    const std::string cert = dir_ + "/tls-cert.pem";
    const std::string key = dir_ + "/tls-key.pem";
    WriteFile(cert, ReadFile(tlsCertFile_));
    WriteFile(key, ReadFile(tlsKeyFile_));
    // The copied key is readable by its owner only.
    chmod(key.c_str(), 0600);
    WriteFile(conf, ReadFile(conf) + "listener " + std::to_string(tlsPort_) + " " + ip_ + "\n" +
                        "certfile " + cert + "\n" + "keyfile " + key + "\n");
    brokerFiles.push_back(cert);
    brokerFiles.push_back(key);
  }

  // As root, mosquitto runs as the "mosquitto" user: it must reach its
  // directory and read the password file.
  if (geteuid() == 0) {
    // Without a "mosquitto" account nothing is handed over and the files keep the test user as
    // owner.
    if (const struct passwd* pw = getpwnam("mosquitto")) {
      const std::filesystem::path parent = std::filesystem::path(dir_).parent_path();
      struct stat st;
      // Adds execute permission for everyone to the parent while keeping its other mode bits, so
      // the broker's user can pass through it.
      if (stat(parent.c_str(), &st) == 0) chmod(parent.c_str(), (st.st_mode & 07777) | 0111);
      for (const std::string& path : brokerFiles) {
        // A failing chown is recorded as a test failure but the remaining files are still handed
        // over.
        if (chown(path.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
          ADD_FAILURE() << "chown " << path << " failed";
        }
      }
      chmod(dir_.c_str(), 0700);
      chmod(passwdFile.c_str(), 0600);
    }
  }

  // The child gets /dev/null as stdin, the log appended as stdout, stderr joined to it, and no
  // descriptors from 3 up.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  std::string program = "mosquitto";
  std::string flag = "-c";
  std::string confArg = conf;
  char* argv[] = {program.data(), flag.data(), confArg.data(), nullptr};
  pid_t pid = -1;
  // posix_spawnp searches PATH and reports failure as its return value, not through errno.
  int rc = posix_spawnp(&pid, "mosquitto", &actions, nullptr, argv, environ);
  // Debian installs the broker in /usr/sbin, which a user's PATH may lack.
  if (rc == ENOENT) rc = posix_spawn(&pid, "/usr/sbin/mosquitto", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    ADD_FAILURE() << "cannot start mosquitto: " << std::strerror(rc);
    return false;
  }
  pid_ = pid;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls every 10 ms until the plain listener, and the TLS one when enabled, both accept; at most
  // 10 s.
  while (!Accepts(ip_, port_) || (tlsPort_ != 0 && !Accepts(ip_, tlsPort_))) {
    int status = 0;
    // An exited child is reaped here, so pid_ is cleared without Kill and the log explains the
    // exit.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      ADD_FAILURE() << "mosquitto ended at start:\n" << LogText();
      return false;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "mosquitto does not accept connections on " << ip_ << ":" << port_
                    << (tlsPort_ != 0 ? " and TLS port " + std::to_string(tlsPort_) : "") << ":\n"
                    << LogText();
      Kill();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Does nothing when no broker runs.
void MosquittoBroker::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // A broker that has not ended 5 s after SIGTERM (one was seen to miss a
  // SIGTERM sent just after it started) is killed, so no test waits on it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  // waitpid returns 0 while the broker still runs; once it returns anything else the child is
  // taken as gone.
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "mosquitto %d still runs 5 s after SIGTERM; killing it\n", static_cast<int>(pid_));
      Kill();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid_ = -1;
}

void MosquittoBroker::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  // A blocking wait reaps the killed child so no zombie stays behind.
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

// printf '%s' keeps clientId free of a trailing newline and format expansion, -binary hashes to
// raw bytes, and base64 -w0 prints them on one line.
std::string OpensslSignaturePassword(const std::string& secret, const std::string& clientId) {
  std::string out = CommandOutput("printf '%s' " + ShellQuote(clientId) +
                                  " | openssl dgst -sha1 -binary -hmac " + ShellQuote(secret) +
                                  " | base64 -w0");
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Only the plain listener is used, never the TLS one.
MqttPublisher::MqttPublisher(const MosquittoBroker& broker)
    : host_(broker.ip()), port_(broker.port()) {
  // The process id plus a per-process counter keeps client ids distinct, since a broker drops an
  // older connection when a new one uses the same id.
  static std::atomic<int> counter{0};
  const std::string id = "pos-test-publisher-" + std::to_string(getpid()) + "-" +
                         std::to_string(++counter);
  // Room for a whole burst of outgoing messages in the library's queue.
  client_ = std::make_unique<mqtt::async_client>(
      "tcp://" + host_ + ":" + std::to_string(port_), id, 100000,
      static_cast<mqtt::iclient_persistence*>(nullptr));
  // A failed connection here is only a gtest failure; Publish and PublishAll try Connect again.
  Connect();
}

MqttPublisher::~MqttPublisher() {
  try {
    // Exceptions are swallowed because a destructor must not throw.
    if (client_->is_connected()) client_->disconnect()->wait_for(std::chrono::seconds(5));
  } catch (const mqtt::exception&) {
  }
}

bool MqttPublisher::Connect() {
  try {
    if (client_->is_connected()) return true;
    mqtt::connect_options options;
    options.set_user_name(MosquittoBroker::kPublisherUser);
    options.set_password(MosquittoBroker::kPublisherPassword);
    options.set_clean_session(true);
    options.set_connect_timeout(5);
    options.set_max_inflight(65535);  // bursts are published without waiting
    // False when the broker does not confirm within 10 s; a refused login throws and is reported
    // below.
    return client_->connect(options)->wait_for(std::chrono::seconds(10));
  } catch (const mqtt::exception& e) {
    ADD_FAILURE() << "publisher cannot connect: " << e.what();
    return false;
  }
}

bool MqttPublisher::Publish(const std::string& topic, const std::string& payload, int qos) {
  try {
    if (!client_->is_connected() && !Connect()) return false;
    // Messages are published with the retained flag off.
    auto token = client_->publish(topic, payload.data(), payload.size(), qos, false);
    if (!token->wait_for(std::chrono::seconds(10))) {
      ADD_FAILURE() << "publish not completed: " << payload;
      return false;
    }
    return true;
  } catch (const mqtt::exception& e) {
    ADD_FAILURE() << "publish failed: " << e.what();
    return false;
  }
}

bool MqttPublisher::PublishAll(const std::string& topic, const std::vector<std::string>& payloads,
                               int qos) {
  try {
    if (!client_->is_connected() && !Connect()) return false;
    // Every message is handed to the client before any token is waited on, so the burst goes out
    // without pauses; each token then gets up to 30 s.
    std::vector<mqtt::delivery_token_ptr> tokens;
    tokens.reserve(payloads.size());
    for (const std::string& payload : payloads) {
      tokens.push_back(client_->publish(topic, payload.data(), payload.size(), qos, false));
    }
    for (const auto& token : tokens) {
      if (!token->wait_for(std::chrono::seconds(30))) {
        ADD_FAILURE() << "burst publish not completed";
        return false;
      }
    }
    return true;
  } catch (const mqtt::exception& e) {
    ADD_FAILURE() << "burst publish failed: " << e.what();
    return false;
  }
}

}  // namespace pos::test
