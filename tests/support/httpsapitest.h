// HttpsApiTest: fixture for code that talks to the platform API. Each test
// gets a temporary program directory with logging (ProgramDirTest), an
// HttpsServer on the fixture's own loopback address, and the login
// credentials pointed at that server with the test account, trusting the
// server's test CA. libcurl is initialised once per process.
//
//   class LoginTest : public pos::test::HttpsApiTest {
//    protected:
//     LoginTest() : HttpsApiTest("127.0.3.10") {}
//   };
#pragma once

#include <memory>
#include <string>

#include "support/httpsserver.h"
#include "support/sandbox.h"

namespace pos::test {

// Makes libcurl ready for use, once per process (the fixture calls it).
void InitCurlOnce();

class HttpsApiTest : public ProgramDirTest {
 protected:
  // The test account: a non-ASCII name and password, so signing and the
  // form encoding always see UTF-8.
  static const char* const kAccount;
  static const char* const kPassword;

  explicit HttpsApiTest(std::string ip);
  void SetUp() override;
  void TearDown() override;

  HttpsServer& server() { return *server_; }
  // The program's log so far (log/pos.log).
  std::string LogText() const;
 private:
  std::string ip_;
  std::unique_ptr<HttpsServer> server_;
};

}  // namespace pos::test
