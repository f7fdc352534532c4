// scripts/demo-stack.sh: it starts the broker, the sandbox and the three
// virtual printers where the deploy.ini it writes says, prepares the
// program's settings, survives a broker restart by chaos without losing a
// push message, and stops everything it started by process id.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "network/cmorvantohttpclient.h"
#include "network/logincredentials.h"
#include "programsubscriber.h"
#include "sandboxfixture.h"
#include "support/httpsapitest.h"
#include "support/mosquitto.h"
#include "tool/cposprinter.h"
#include "tool/deployconfig.h"
#include "tool/printerstatus.h"
#include "tool/settings.h"
#include "tool/settingscatalogue.h"

namespace {

using pos::test::FileExists;
using pos::test::ReadFile;
using pos::test::ShellQuote;
using pos::test::WaitFor;

const std::string kScript = std::string(POS_SOURCE_DIR) + "/scripts/demo-stack.sh";
const std::string kSandbox = POS_SANDBOX_PROGRAM;
const char* const kNames[] = {"mosquitto", "sandbox", "receipt-printer", "kitchen-printer",
                              "label-printer"};

// True while `pid` is a process that has not ended (zombies have ended).
bool Running(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return false;
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Sends `bytes` to ip:9100 and closes.
bool SendToPrinter(const std::string& ip, const std::string& bytes) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(9100);
  inet_pton(AF_INET, ip.c_str(), &sa.sin_addr);
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
            write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  return ok;
}

class DemoStackTest : public pos::test::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    dir_ = home() + "/演示 stack";
  }
  void TearDown() override {
    pos::test::RunCommand(Script("stop") + " >/dev/null 2>&1");
    ProgramDirTest::TearDown();
  }

  std::string Script(const std::string& action) const {
    return ShellQuote(kScript) + " " + action + " --dir " + ShellQuote(dir_) + " --build " +
           ShellQuote(POS_BINARY_DIR) + " --net 127.0.12 --interval 0";
  }

  std::map<std::string, std::string> Pids() const {
    std::map<std::string, std::string> pids;
    for (const char* name : kNames)
      pids[name] = Trimmed(ReadFile(dir_ + "/run/" + name + ".pid"));
    return pids;
  }

  int Command(const std::string& args, std::string* out) const {
    const std::string file = home() + "/command.out";
    const int status = pos::test::RunCommand(ShellQuote(kSandbox) + " " + args + " --dir " +
                                             ShellQuote(dir_) + " > " + ShellQuote(file) +
                                             " 2>&1");
    *out = ReadFile(file);
    return status;
  }

  std::string dir_;
};

TEST_F(DemoStackTest, StartsTheStackForTheProgramAndStopsItByProcessId) {
  const std::string log = home() + "/start.log";
  ASSERT_EQ(pos::test::RunCommand(Script("start") + " > " + ShellQuote(log) + " 2>&1"), 0)
      << ReadFile(log);
  const std::map<std::string, std::string> started = Pids();
  for (const auto& [name, pid] : started) EXPECT_TRUE(Running(pid)) << name << " " << pid;
  EXPECT_NE(pos::test::RunCommand(Script("start") + " >/dev/null 2>&1"), 0)
      << "a second start while running is refused";

  // deploy.ini points the program at the stack.
  const std::string programDir = dir_ + "/program";
  std::vector<std::string> problems;
  const pos::DeployConfig deploy =
      pos::LoadDeployConfig(programDir + "/deploy.ini", &problems);
  EXPECT_TRUE(problems.empty()) << problems.front();
  EXPECT_EQ(deploy.api_base_url, "https://127.0.12.20:8443/seller");
  EXPECT_EQ(deploy.api_ca_file, dir_ + "/tls/ca.pem");
  EXPECT_EQ(deploy.mqtt_host, "127.0.12.21");
  EXPECT_EQ(deploy.mqtt_access_key_id.size(), 24u);
  EXPECT_EQ(deploy.mqtt_access_key_secret.size(), 30u);
  EXPECT_EQ(deploy.mqtt_group_id, "PLS_BFEGIOPM_QPIEJKY_XTW");

  // The program's settings print everything on the three printers.
  setenv("POS_HOME", programDir.c_str(), 1);
  pos::LoadSettings();
  EXPECT_EQ(pos::GetParam(pos::kSettingPrinterLeixing), "wangkou");
  EXPECT_EQ(pos::GetParam(pos::kSettingPrinterWangkouIp), "127.0.12.31");
  EXPECT_EQ(pos::GetParam(pos::kSettingBiaoqianPrinterLeixing), "wangkou");
  EXPECT_EQ(pos::GetParam(pos::kSettingBiaoqianPrinterWangkouIp), "127.0.12.33");
  ASSERT_EQ(pos::GetChufangPrinters().size(), 1u);
  EXPECT_EQ(pos::GetChufangPrinters()[0].ip, "127.0.12.32");
  EXPECT_EQ(pos::GetParam(pos::kLastLoginUsername), "demo");

  // The program logs in to the sandbox with TLS verified against its CA.
  pos::test::InitCurlOnce();
  pos::SetApiBaseUrl(deploy.api_base_url);
  pos::SetApiCaFile(deploy.api_ca_file);
  pos::SetLoginAccount("demo", "demo123");
  std::string errmsg;
  EXPECT_TRUE(CMorvantoHttpClient::Login(errmsg)) << errmsg;

  // The broker admits the program with its signature credentials; the
  // persistent session keeps the subscription while it is away.
  const std::string clientId = deploy.mqtt_group_id + "@@@demo";
  ProgramSubscriber subscriber(
      deploy.mqtt_host, clientId,
      "Signature|" + deploy.mqtt_access_key_id + "|" + deploy.mqtt_instance_id,
      pos::test::OpensslSignaturePassword(deploy.mqtt_access_key_secret, clientId), false);
  ASSERT_TRUE(subscriber.Connect());
  subscriber.Disconnect();

  // Chaos restarts the broker; an order made meanwhile still arrives.
  std::string out;
  ASSERT_EQ(Command("chaos on", &out), 0) << out;
  ASSERT_TRUE(WaitFor(
      [&] {
        const std::string pid = Trimmed(ReadFile(dir_ + "/run/mosquitto.pid"));
        return pid != started.at("mosquitto") && Running(pid);
      },
      std::chrono::seconds(20)))
      << ReadFile(dir_ + "/log/sandbox.out");
  EXPECT_FALSE(Running(started.at("mosquitto")));
  ASSERT_EQ(Command("new-order", &out), 0) << out;
  const std::string orderId = out.substr(10, 6);  // "new order 1000NN ..."
  ASSERT_EQ(Command("chaos off", &out), 0) << out;
  ASSERT_TRUE(subscriber.Connect());
  ProgramSubscriber::Message m;
  ASSERT_TRUE(subscriber.Next(&m, std::chrono::seconds(20)));
  EXPECT_NE(m.payload.find("\"msg_type\":\"1\",\"waimai_order_id\":\"" + orderId + "\""),
            std::string::npos)
      << m.payload;
  subscriber.Disconnect();

  // The receipt printer prints into DIR/prints/receipt.
  ASSERT_TRUE(SendToPrinter("127.0.12.31", "\x1b@demo stack\n"));
  const std::string job = dir_ + "/prints/receipt/job-1.txt";
  EXPECT_TRUE(WaitFor([&] { return ReadFile(job).find("demo stack") != std::string::npos; }))
      << ReadFile(job);

  // "printer receipt paper-out" makes the receipt printer say so when asked;
  // the label printer is not touched; "ok" puts paper back.
  auto ask = [](const std::string& ip, pos::StatusProtocol protocol) {
    pos::CPosPrinter printer;
    if (!printer.ConnectWangkou(ip, nullptr)) return pos::PrinterState::kUnreachable;
    printer.SetOutputMode(pos::kOutputModeNetwork);
    const pos::PrinterState state = printer.QueryStatus(protocol, true);
    printer.ClosePorts();
    return state;
  };
  EXPECT_EQ(ask("127.0.12.31", pos::StatusProtocol::kEscPos), pos::PrinterState::kOnline);
  ASSERT_EQ(pos::test::RunCommand(Script("printer receipt paper-out") + " >/dev/null 2>&1"), 0);
  EXPECT_EQ(ask("127.0.12.31", pos::StatusProtocol::kEscPos), pos::PrinterState::kPaperOut);
  EXPECT_EQ(ask("127.0.12.33", pos::StatusProtocol::kTspl), pos::PrinterState::kOnline);
  ASSERT_EQ(pos::test::RunCommand(Script("printer label cover-open") + " >/dev/null 2>&1"), 0);
  EXPECT_EQ(ask("127.0.12.33", pos::StatusProtocol::kTspl), pos::PrinterState::kCoverOpen);
  ASSERT_EQ(pos::test::RunCommand(Script("printer receipt ok") + " >/dev/null 2>&1"), 0);
  EXPECT_EQ(ask("127.0.12.31", pos::StatusProtocol::kEscPos), pos::PrinterState::kOnline);
  EXPECT_NE(pos::test::RunCommand(Script("printer receipt jammed") + " >/dev/null 2>&1"), 0)
      << "an unknown state is refused";
  EXPECT_NE(pos::test::RunCommand(Script("printer bar ok") + " >/dev/null 2>&1"), 0)
      << "an unknown printer is refused";
  // Questions alone make no job.
  EXPECT_FALSE(FileExists(dir_ + "/prints/receipt/job-2.txt"));

  // stop ends every process it started, by the recorded ids.
  std::map<std::string, std::string> running = Pids();
  ASSERT_EQ(pos::test::RunCommand(Script("stop") + " >/dev/null 2>&1"), 0);
  for (const auto& [name, pid] : running) {
    EXPECT_TRUE(WaitFor([&] { return !Running(pid); })) << name << " " << pid;
    EXPECT_FALSE(FileExists(dir_ + "/run/" + name + ".pid")) << name;
  }

  // run: the same stack around one command, which sees the program
  // directory as POS_HOME; everything is stopped when the command ends.
  // (One test case, since the stack's addresses are fixed.)
  const std::string marker = home() + "/seen.txt";
  const std::string command =
      "sh -c 'echo \"$POS_HOME\" > \"$1\"; cat \"$POS_HOME/deploy.ini\" >> \"$1\"' sh " +
      ShellQuote(marker);
  const std::string runLog = home() + "/run.log";
  ASSERT_EQ(pos::test::RunCommand(Script("run") + " -- " + command + " > " +
                                  ShellQuote(runLog) + " 2>&1"),
            0)
      << ReadFile(runLog);
  const std::string seen = ReadFile(marker);
  EXPECT_EQ(seen.substr(0, seen.find('\n')), programDir);
  EXPECT_NE(seen.find("base_url = https://127.0.12.20:8443/seller"), std::string::npos) << seen;
  for (const char* name : kNames) EXPECT_FALSE(FileExists(dir_ + "/run/" + name + ".pid")) << name;
  EXPECT_NE(ReadFile(runLog).find("stopped mosquitto"), std::string::npos) << ReadFile(runLog);
}

}  // namespace
