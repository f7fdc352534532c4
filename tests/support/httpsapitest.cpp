// HttpsApiTest fixture.
#include "support/httpsapitest.h"

#include <curl/curl.h>

#include <mutex>

#include "network/logincredentials.h"

namespace pos::test {

const char* const HttpsApiTest::kAccount = "shop_张三";
const char* const HttpsApiTest::kPassword = "pässwörd 密码";

HttpsApiTest::HttpsApiTest(std::string ip) : ip_(std::move(ip)) {}

// call_once runs curl_global_init only once even if several fixtures call this, from any thread.
void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

// The server must be started before the base URL and CA file are set, since its port and CA exist
// only after Start. A failed ASSERT_TRUE returns from SetUp before those settings are made.
void HttpsApiTest::SetUp() {
  ProgramDirTest::SetUp();
  InitCurlOnce();
  server_ = std::make_unique<HttpsServer>(home(), ip_, kPassword);
  ASSERT_TRUE(server_->Start());
  pos::SetApiBaseUrl(server_->BaseUrl());
  pos::SetApiCaFile(server_->CaFile());
  pos::SetLoginAccount(kAccount, kPassword);
}

void HttpsApiTest::TearDown() {
  if (server_) server_->Stop();
  server_.reset();
  ProgramDirTest::TearDown();
}

std::string HttpsApiTest::LogText() const { return ReadFile(Path("log/pos.log")); }

}  // namespace pos::test
