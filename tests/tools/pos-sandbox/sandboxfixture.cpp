// The in-process sandbox fixture.
#include "sandboxfixture.h"

#include "network/cmorvantohttpclient.h"
#include "network/logincredentials.h"
#include "support/httpsapitest.h"

void SandboxFixture::TearDown() {
  // The sandbox stops before the base class's teardown runs, since it keeps its files under
  // home().
  if (server_) server_->Stop();
  server_.reset();
  ProgramDirTest::TearDown();
}

sandbox::SandboxOptions SandboxFixture::QuietOptions(const std::string& ip) const {
  sandbox::SandboxOptions o;
  o.dir = home() + "/sandbox";
  o.api_ip = ip;
  o.api_port = 0;
  // Interval and history at zero give the sandbox no orders except those the test adds.
  // courier_delay 30 is the delay the orders test's timeline relies on.
  o.interval = 0;
  o.history = 0;
  o.seed = 20261212;
  o.newest_version = "1.0.0";
  o.courier_delay = 30;
  o.command_channel = false;
  return o;
}

bool SandboxFixture::StartSandbox(sandbox::SandboxOptions options) {
  // curl is set up once before the program's client sends anything.
  pos::test::InitCurlOnce();
  server_ = std::make_unique<sandbox::SandboxServer>(std::move(options));
  return server_->Start();
}

void SandboxFixture::SignIn(const std::string& account, const std::string& password) {
  // Requires a started sandbox, since server_ is dereferenced.
  pos::SetApiBaseUrl(server_->BaseUrl());
  pos::SetApiCaFile(server_->certificates().ca_file);
  pos::SetLoginAccount(account, password);
}

bool SandboxFixture::Call(const std::string& path,
                          const std::map<std::string, std::string>& params,
                          rapidjson::Document* reply, std::string* raw) {
  std::string body;
  // False when the exchange did not complete. In that case raw and reply are left untouched.
  if (!CMorvantoHttpClient::Request(path, params, body)) return false;
  if (raw != nullptr) *raw = body;
  reply->Parse(body.c_str());
  // A reply that parses but is not an object, such as an array, also gives false.
  return !reply->HasParseError() && reply->IsObject();
}

int SandboxFixture::Errcode(const rapidjson::Document& reply) {
  // -1 when errcode is absent or not an integer, so it never matches 0 or 1.
  return reply.HasMember("errcode") && reply["errcode"].IsInt() ? reply["errcode"].GetInt() : -1;
}

std::string SandboxFixture::Errmsg(const rapidjson::Document& reply) {
  // An empty string when errmsg is absent or not a string.
  return reply.HasMember("errmsg") && reply["errmsg"].IsString() ? reply["errmsg"].GetString()
                                                                   : "";
}
