// Chaos at the sandbox: error pages and dropped connections reach the
// program's client while chaos is on, normal answers once it is off, and the
// broker restart command runs again and again while it is on.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "network/cmorvantohttpclient.h"
#include "sandboxfixture.h"

namespace {

class SandboxChaosTest : public SandboxFixture {};

TEST_F(SandboxChaosTest, FaultsReachTheClientUntilChaosIsSwitchedOff) {
  ASSERT_TRUE(StartSandbox(QuietOptions("127.0.12.12")));
  SignIn("demo", "demo123");

  // All three percentages are set explicitly, so each phase injects exactly one kind of fault.
  sandbox::ChaosMix errors;
  errors.slow_percent = 0;
  errors.error_percent = 100;
  errors.drop_percent = 0;
  platform().chaos().SetMix(errors);
  platform().SetChaos(true);
  std::string body;
  // Request is true because an error page is a complete HTTP exchange; Login then rejects its body
  // with its own message.
  EXPECT_TRUE(CMorvantoHttpClient::Request("/login/login", {}, body))
      << "an error page is a completed exchange";
  EXPECT_NE(body.find("500 Internal Server Error"), std::string::npos) << body;
  std::string errmsg;
  EXPECT_FALSE(CMorvantoHttpClient::Login(errmsg));
  EXPECT_EQ(errmsg, "message 非法！");

  sandbox::ChaosMix drops = errors;
  drops.error_percent = 0;
  drops.drop_percent = 100;
  platform().chaos().SetMix(drops);
  body.clear();
  // With drops the exchange never completes, so Request is false and Login reports a network
  // failure instead.
  EXPECT_FALSE(CMorvantoHttpClient::Request("/login/login", {}, body))
      << "the connection closes before the promised body";
  EXPECT_FALSE(CMorvantoHttpClient::Login(errmsg));
  EXPECT_EQ(errmsg, "network failed!");

  platform().SetChaos(false);
  // Once chaos is off, the same login succeeds again.
  EXPECT_TRUE(CMorvantoHttpClient::Login(errmsg));
}

TEST_F(SandboxChaosTest, TheBrokerRestartCommandRunsRepeatedlyWhileChaosIsOn) {
  sandbox::SandboxOptions o = QuietOptions("127.0.12.13");
  const std::string marks = home() + "/restarts.txt";
  // Each run appends one line. The path is shell-quoted because home() is a temporary directory
  // whose name the test does not control.
  o.broker_restart_command = "echo restart >> " + pos::test::ShellQuote(marks);
  o.broker_restart_every = 1;
  ASSERT_TRUE(StartSandbox(o));
  sandbox::ChaosMix calm;
  // A calm mix keeps chaos from disturbing requests, so only the restart schedule is exercised.
  calm.slow_percent = calm.error_percent = calm.drop_percent = 0;
  platform().chaos().SetMix(calm);
  // Nothing runs while chaos is off.
  EXPECT_FALSE(pos::test::FileExists(marks));

  platform().SetChaos(true);
  // Two lines prove the command ran more than once within ten seconds.
  EXPECT_TRUE(pos::test::WaitFor(
      [&] { return pos::test::ReadFile(marks) == "restart\nrestart\n"; },
      std::chrono::seconds(10)))
      << pos::test::ReadFile(marks);
  // Switching chaos off stops the restarts before teardown.
  platform().SetChaos(false);
}

}  // namespace
