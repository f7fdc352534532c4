// The pos-sandbox program: `serve` runs the platform until SIGTERM, and the
// commands drive it from outside; `mqtt-password` and `preset-program` give
// the demo stack the program's broker password and settings; the
// certificates are made once and reused.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "network/cmorvantohttpclient.h"
#include "network/logincredentials.h"
#include "network/rememberedpassword.h"
#include "programsubscriber.h"
#include "sandboxfixture.h"
#include "support/httpsapitest.h"
#include "support/mosquitto.h"
#include "tool/settings.h"
#include "tool/settingscatalogue.h"

// Serve copies the whole current environment from this and adds one variable to it.
extern char** environ;

namespace {

using pos::test::ReadFile;
using pos::test::ShellQuote;

// One path serves both ways of running the program: Serve spawns it directly, while Sandbox hands
// it to a shell command.
const std::string kProgram = POS_SANDBOX_PROGRAM;

// Runs `pos-sandbox ARGS`, its standard output into `out`; the exit status.
int Sandbox(const std::string& args, std::string* out = nullptr) {
  // The name holds the process id, so test processes running at once never share a file. Calls
  // within one process run one after another and reuse the same name.
  const std::string file = "/tmp/pos-sandbox-out-" + std::to_string(getpid());
  // Standard error is merged into the same file. The tests compare the returned status with 0, 1
  // and 2, so it is read as the program's exit code.
  const int status = pos::test::RunCommand(ShellQuote(kProgram) + " " + args + " > " +
                                           ShellQuote(file) + " 2>&1");
  // The output is read before the file is removed. With a null out, the output is just discarded.
  if (out != nullptr) *out = ReadFile(file);
  unlink(file.c_str());
  return status;
}

// serve_ holds the pid of the background serve process, or -1 when none is running or it has
// already been reaped.
class SandboxProgramTest : public SandboxFixture {
 protected:
  // This covers a test that failed before calling Terminate. SIGKILL cannot be ignored, and
  // waitpid reaps the child, so no serve process outlives the test.
  void TearDown() override {
    if (serve_ > 0) {
      kill(serve_, SIGKILL);
      waitpid(serve_, nullptr, 0);
    }
    SandboxFixture::TearDown();
  }

  // Starts `pos-sandbox serve ARGS` in the background (output to `log`).
  bool Serve(const std::vector<std::string>& args, const std::string& log,
             const std::string& brokerPassword) {
    // argv[0] is the program path itself, followed by the serve subcommand and then the caller's
    // arguments.
    std::vector<std::string> argv = {kProgram, "serve"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    // data() gives the mutable char* that posix_spawn wants. The strings must stay alive until
    // posix_spawn returns, and they do, because argv and env are locals of this function.
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    // The broker password travels in the environment, not on the command line.
    env.push_back("POS_SANDBOX_BROKER_PASSWORD=" + brokerPassword);
    std::vector<char*> rawEnv;
    for (std::string& e : env) rawEnv.push_back(e.data());
    rawEnv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The log is opened as the child's descriptor 1 and truncated each time. The dup2 that follows
    // must come after it, so that descriptor 2 points to the same log.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // posix_spawn takes the path as given, with no PATH search. A zero result only means the child
    // was created; the callers then wait for the admin file to learn that serve is ready.
    const int rc = posix_spawn(&serve_, kProgram.c_str(), &actions, nullptr, raw.data(),
                               rawEnv.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0;
  }

  // Sends SIGTERM and returns the exit status (-1 when it did not exit).
  int Terminate() {
    // Terminate expects a running serve child. It resets serve_ so that TearDown does not signal a
    // pid that has already been reaped.
    kill(serve_, SIGTERM);
    int status = 0;
    waitpid(serve_, &status, 0);
    serve_ = -1;
    // A serve that was killed by a signal, rather than exiting, shows up here as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  pid_t serve_ = -1;
};

TEST_F(SandboxProgramTest, ServeRunsThePlatformAndTheCommandsDriveIt) {
  const std::string ip = "127.0.12.50";
  // The directory name is not ASCII, so paths are exercised beyond plain ASCII.
  const std::string dir = home() + "/沙盒";
  const std::string clientId = "PLS_BFEGIOPM_QPIEJKY_XTW@@@demo";
  const std::string user = "Signature|LTAI5tSandboxTestKey0001|mqtt-sandbox-test";
  const std::string password =
      pos::test::OpensslSignaturePassword("SandboxTestSecretForTests00001", clientId);
  pos::test::MosquittoBroker broker(home(), ip);
  broker.AddUser("pos-sandbox", "sandbox-pw");
  broker.AddUser(user, password);
  ASSERT_TRUE(broker.Start());
  // The subscriber connects before serve starts, so it is already listening when the first push is
  // sent.
  ProgramSubscriber subscriber(ip, clientId, user, password, true);
  ASSERT_TRUE(subscriber.Connect());

  const std::string log = home() + "/serve.log";
  // Port 0 on --api leaves the port for serve to choose; the chosen address is read back from
  // api.url. The restart command greps its own blocked-signal mask into dir/sigblk.
  ASSERT_TRUE(Serve({"--dir", dir, "--api", ip + ":0", "--broker", ip, "--broker-user",
                     "pos-sandbox", "--interval", "0", "--history", "20", "--seed", "7",
                     "--broker-restart-cmd", "grep SigBlk /proc/self/status > " + ShellQuote(dir + "/sigblk"),
                     "--broker-restart-every", "3600"},
                    log, "sandbox-pw"));
  // serve creates the admin file once it is ready and removes it on exit, as checked after
  // Terminate. On a timeout, the serve log is printed.
  ASSERT_TRUE(pos::test::WaitFor([&] { return pos::test::FileExists(dir + "/admin"); },
                                 std::chrono::seconds(20)))
      << ReadFile(log);

  // The program logs in at the address serve wrote down, trusting its CA.
  pos::test::InitCurlOnce();
  std::string apiUrl = ReadFile(dir + "/api.url");
  ASSERT_FALSE(apiUrl.empty());
  // pop_back drops exactly one character, so api.url must end in a single newline.
  apiUrl.pop_back();  // the line's end
  pos::SetApiBaseUrl(apiUrl);
  pos::SetApiCaFile(dir + "/tls/ca.pem");
  pos::SetLoginAccount("demo", "demo123");
  std::string errmsg;
  // Login uses the base URL, CA file and account set just above, so the TLS check runs against
  // serve's own CA.
  ASSERT_TRUE(CMorvantoHttpClient::Login(errmsg)) << errmsg;

  // Twenty orders of the past: 8 finished, 1 failed, 1 cancelled, 2 in
  // delivery, 1 confirmed with a refund request, 3 more confirmed, 4 new.
  const std::pair<const char*, int> lists[] = {
      {"/order/getopenlist", 4},      {"/order/getconfirmedlist", 4},
      {"/order/getdeliverylist", 2},  {"/order/getsucceededlist", 8},
      {"/order/getfailedlist", 1},    {"/order/getcancelledlist", 1},
      {"/order/getrefundorderlist", 1},
  };
  // The counts add up to 20 across the first six lists, matching --history 20. The refund list
  // overlaps the confirmed list instead of adding to it. The fixed --seed 7 is what keeps this mix
  // the same on every run.
  for (const auto& [endpoint, count] : lists) {
    rapidjson::Document reply;
    ASSERT_TRUE(Call(endpoint, {{"page", "1"}}, &reply)) << endpoint;
    EXPECT_EQ(reply["data"]["count"].GetInt(), count) << endpoint;
  }

  std::string out;
  // rfind with position 0 only matches at the start, so this checks that the output begins with
  // the new order's line.
  EXPECT_EQ(Sandbox("new-order --dir " + ShellQuote(dir), &out), 0) << out;
  EXPECT_EQ(out.rfind("new order 100021 ", 0), 0u) << out;
  ProgramSubscriber::Message m;
  // The command's order id must show up in the push as a type 1 message.
  ASSERT_TRUE(subscriber.Next(&m));
  EXPECT_NE(m.payload.find(R"("data":{"msg_type":"1","waimai_order_id":"100021",)"),
            std::string::npos)
      << m.payload;

  EXPECT_EQ(Sandbox("force-logout --dir " + ShellQuote(dir), &out), 0) << out;
  ASSERT_TRUE(subscriber.Next(&m));
  // A forced logout is pushed as type 0, and its data holds no order fields.
  EXPECT_NE(m.payload.find(R"("data":{"msg_type":"0"}})"), std::string::npos) << m.payload;

  // An unknown order id and an unknown chaos mode both fail with 1. A chaos command with no
  // argument at all is a usage error, exiting with 2.
  EXPECT_EQ(Sandbox("cancel 999999 --dir " + ShellQuote(dir), &out), 1) << out;
  EXPECT_EQ(Sandbox("chaos sideways --dir " + ShellQuote(dir), &out), 1) << out;

  // Chaos on: the restart command runs at once, without the blocked signals
  // of serve (so a broker it starts can be stopped with SIGTERM).
  EXPECT_EQ(Sandbox("chaos on --dir " + ShellQuote(dir), &out), 0) << out;
  // The restart command runs on its own, so the test waits until its output file has content.
  ASSERT_TRUE(pos::test::WaitFor([&] { return !ReadFile(dir + "/sigblk").empty(); }));
  // An all-zero SigBlk mask means the grep started by serve inherited no blocked signals.
  EXPECT_EQ(ReadFile(dir + "/sigblk"), "SigBlk:\t0000000000000000\n");
  EXPECT_EQ(Sandbox("status --dir " + ShellQuote(dir), &out), 0) << out;
  EXPECT_NE(out.find(R"("chaos":true)"), std::string::npos) << out;
  EXPECT_EQ(Sandbox("chaos off --dir " + ShellQuote(dir), &out), 0) << out;

  // serve exits with 0 on SIGTERM. Once it has stopped, a command sent to its directory fails with
  // 1.
  EXPECT_EQ(Terminate(), 0) << ReadFile(log);
  EXPECT_FALSE(pos::test::FileExists(dir + "/admin"));
  EXPECT_EQ(Sandbox("new-order --dir " + ShellQuote(dir), &out), 1) << out;
}

TEST_F(SandboxProgramTest, CommandLineMistakesAreUsageErrors) {
  const std::string cases[] = {"", "serve --api nowhere", "serve --interval -3", "chaos",
                               "cancel", "refund 1 2", "mqtt-password demo",
                               "preset-program", "fly"};
  // Each case is a separate run. The empty string means no subcommand at all, and every case must
  // exit with usage status 2.
  for (const std::string& args : cases) EXPECT_EQ(Sandbox(args), 2) << args;
}

TEST_F(SandboxProgramTest, MqttPasswordIsTheSignatureOfTheProgramsClientId) {
  std::string out;
  ASSERT_EQ(Sandbox("mqtt-password 张三 --secret SandboxTestSecretForTests00001", &out), 0);
  // Without --group-id, the client id is the default group joined to the name by @@@. The output
  // is the password followed by one newline.
  EXPECT_EQ(out, pos::test::OpensslSignaturePassword("SandboxTestSecretForTests00001",
                                                     "PLS_BFEGIOPM_QPIEJKY_XTW@@@张三") +
                     "\n");
  ASSERT_EQ(Sandbox("mqtt-password demo --secret s3 --group-id GID_test", &out), 0);
  // --group-id replaces the group part of the client id.
  EXPECT_EQ(out, pos::test::OpensslSignaturePassword("s3", "GID_test@@@demo") + "\n");
}

TEST_F(SandboxProgramTest, PresetProgramSetsEveryPrinterAndTheLogin) {
  const std::string programDir = home() + "/程序";
  const std::string args = "preset-program " + ShellQuote(programDir) +
                           " --receipt 127.0.12.61 --kitchen 127.0.12.62 --label 127.0.12.63"
                           " --dir " + ShellQuote(home() + "/sandbox");
  std::string out;
  ASSERT_EQ(Sandbox(args, &out), 0) << out;
  // Running it again must also succeed and still leave the settings checked below.
  ASSERT_EQ(Sandbox(args, &out), 0) << out;  // a second run changes nothing

  // POS_HOME points LoadSettings at the program directory that preset-program wrote.
  setenv("POS_HOME", programDir.c_str(), 1);
  pos::LoadSettings();
  const std::pair<const char*, const char*> expected[] = {
      {pos::kSettingIsNewWaimaiPrinter, "1"},
      {pos::kSettingPrinterLeixing, "wangkou"},
      {pos::kSettingPrinterWangkouIp, "127.0.12.61"},
      {pos::kSettingIsNewWaimaiBiaoqianPrinter, "1"},
      {pos::kSettingBiaoqianPrinterLeixing, "wangkou"},
      {pos::kSettingBiaoqianPrinterWangkouIp, "127.0.12.63"},
      {pos::kSettingIsNewWaimaiChufangPrinter, "1"},
      {pos::kSettingIsRememberPassword, "1"},
      {pos::kLastLoginUsername, "demo"},
      {pos::kSettingPrinterGuige, "58"},  // untouched: the default
  };
  for (const auto& [key, value] : expected) EXPECT_EQ(pos::GetParam(key), value) << key;
  // Kitchen printers are kept as a list apart from the other settings. The one --kitchen address
  // becomes a single entry with fenlei and fendan both "0".
  const std::vector<pos::ChufangPrinter> kitchens = pos::GetChufangPrinters();
  ASSERT_EQ(kitchens.size(), 1u);
  EXPECT_EQ(kitchens[0].ip, "127.0.12.62");
  EXPECT_EQ(kitchens[0].fenlei, "0");
  EXPECT_EQ(kitchens[0].fendan, "0");
  // remembered as the key of "demo123", never the password itself
  EXPECT_EQ(pos::GetUsers(), (pos::UserMap{{"demo", pos::RememberedPasswordKey("demo123")}}));
}

TEST_F(SandboxProgramTest, CertificatesAreMadeOnceAndReissuedForAnotherAddress) {
  sandbox::SandboxOptions o = QuietOptions("127.0.12.51");
  ASSERT_TRUE(StartSandbox(o));
  const std::string ca = ReadFile(o.dir + "/tls/ca.pem");
  const std::string server = ReadFile(o.dir + "/tls/server.pem");
  ASSERT_FALSE(ca.empty());
  ASSERT_FALSE(server.empty());
  // Stopping keeps the same directory, so the next start finds the certificates already there.
  platform().Stop();

  ASSERT_TRUE(StartSandbox(o));  // same directory, same address
  // Neither file changed, so an unchanged address reuses both the CA and the server certificate.
  EXPECT_EQ(ReadFile(o.dir + "/tls/ca.pem"), ca);
  EXPECT_EQ(ReadFile(o.dir + "/tls/server.pem"), server);
  platform().Stop();

  // Only the API address changes. The CA is kept, and a new server certificate is issued under it.
  o.api_ip = "127.0.12.52";  // another address: a new server certificate
  ASSERT_TRUE(StartSandbox(o));
  EXPECT_EQ(ReadFile(o.dir + "/tls/ca.pem"), ca);
  EXPECT_NE(ReadFile(o.dir + "/tls/server.pem"), server);
  // ... which the program's client accepts, verifying it against the CA.
  SignIn("demo", "demo123");
  std::string errmsg;
  EXPECT_TRUE(CMorvantoHttpClient::Login(errmsg)) << errmsg;
}

}  // namespace
