// The API address and the extra CA come from deploy.ini until something sets
// them. The deployment values are read once per process, so this program
// holds a single test.
#include <gtest/gtest.h>

#include <memory>

#include "network/cmorvantohttpclient.h"
#include "network/logincredentials.h"
#include "support/httpsapitest.h"
#include "support/httpsserver.h"
#include "support/sandbox.h"

namespace {

class ApiDefaultsTest : public pos::test::ProgramDirTest {};

TEST_F(ApiDefaultsTest, DeployIniNamesTheServerAndItsCa) {
  pos::test::InitCurlOnce();
  pos::test::HttpsServer server(home(), "127.0.3.4", "secret");
  ASSERT_TRUE(server.Start());
  server.Reply("/login/login",
               R"({"errcode":0,"errmsg":"","data":{"role_type":"1","shop_ids":["11"]}})");
  pos::test::WriteFile(Path("deploy.ini"), "[api]\nbase_url = " + server.BaseUrl() +
                                               "\nca_file = " + server.CaFile() + "\n");

  const pos::LoginCredentials before = pos::GetLoginCredentials();
  EXPECT_EQ(before.api_base_url, server.BaseUrl());
  EXPECT_EQ(before.api_ca_file, server.CaFile());
  EXPECT_EQ(before.shop_ids, "");

  pos::SetLoginAccount("店员", "secret");
  std::string errmsg;
  EXPECT_TRUE(CMorvantoHttpClient::Login(errmsg)) << errmsg;
  EXPECT_EQ(CMorvantoHttpClient::GetShopIds(), "11");
  ASSERT_EQ(server.RequestCount(), 1u);
  EXPECT_TRUE(server.Requests()[0].signature_ok);
}

}  // namespace
