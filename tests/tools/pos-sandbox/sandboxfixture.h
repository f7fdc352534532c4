// SandboxFixture: a sandbox platform inside the test process, and the
// program's own API client pointed at it.
//
// Each test gets a temporary program directory (ProgramDirTest); the sandbox
// keeps its files in its "sandbox" folder and listens on the given loopback
// address with a port chosen by the system. SignIn sets the program's login
// credentials, API base URL and CA file, so requests go through
// CMorvantoHttpClient exactly as the program sends them.
//
//   class ListTest : public SandboxFixture {};
//   TEST_F(ListTest, X) {
//     ASSERT_TRUE(StartSandbox(QuietOptions("127.0.12.10")));
//     SignIn("demo", "demo123");
//     rapidjson::Document reply;
//     ASSERT_TRUE(Call("/order/getopenlist", {{"page", "1"}}, &reply));
//   }
#pragma once

#include <rapidjson/document.h>

#include <map>
#include <memory>
#include <string>

#include "sandboxserver.h"
#include "support/sandbox.h"

class SandboxFixture : public pos::test::ProgramDirTest {
 protected:
  void TearDown() override;

  // No history, no generated orders, no broker, no command channel, a fixed
  // seed: a sandbox whose orders are only those the test makes.
  sandbox::SandboxOptions QuietOptions(const std::string& ip) const;

  // Starts the sandbox (its directory defaults to home()/sandbox).
  bool StartSandbox(sandbox::SandboxOptions options);
  sandbox::SandboxServer& platform() { return *server_; }

  // The program's client signs as `account` and talks to the sandbox.
  void SignIn(const std::string& account, const std::string& password);

  // One request through CMorvantoHttpClient::Request; true when the
  // exchange completed and the reply is a JSON object.
  bool Call(const std::string& path, const std::map<std::string, std::string>& params,
            rapidjson::Document* reply, std::string* raw = nullptr);

  // Reply member helpers (errcode, errmsg, data.count).
  static int Errcode(const rapidjson::Document& reply);
  static std::string Errmsg(const rapidjson::Document& reply);

 private:
  std::unique_ptr<sandbox::SandboxServer> server_;
};
