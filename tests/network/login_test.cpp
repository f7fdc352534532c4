// CMorvantoHttpClient::Login against the HTTPS stand-in: accepted roles, the
// shop id list, and every way a reply is refused.
#include <gtest/gtest.h>

#include <string>

#include "network/cmorvantohttpclient.h"
#include "support/httpsapitest.h"

namespace {

class LoginTest : public pos::test::HttpsApiTest {
 protected:
  LoginTest() : HttpsApiTest("127.0.3.3") {}

  // One login against `reply`; `errmsg` starts as "untouched".
  bool LoginWith(const std::string& reply, std::string* errmsg) {
    // Sets the server's reply for /login/login before each call, so one fixture can run many cases
    // in a loop.
    server().Reply("/login/login", reply);
    *errmsg = "untouched";
    // errmsg is preset so a test can tell that an accepted login leaves it unchanged while a
    // refusal overwrites it, even with empty text.
    return CMorvantoHttpClient::Login(*errmsg);
  }
};

const char* const kMerchantOnly = "墨凡托PC版仅支持商户类型的子账号登录";
const char* const kIllegal = "message 非法！";

TEST_F(LoginTest, MerchantRolesAreAcceptedAndShopIdsJoined) {
  struct Case {
    const char* reply;
    const char* shopIds;
  };
  // Roles 9 and 1 are accepted as a number or a numeric string; shop ids may mix strings and
  // numbers and are joined with commas, an empty list giving "".
  const Case cases[] = {
      {R"({"errcode":0,"errmsg":"","data":{"role_type":9,"shop_ids":["101","205"]}})", "101,205"},
      {R"({"errcode":0,"errmsg":"","data":{"role_type":"9","shop_ids":["7"]}})", "7"},
      {R"({"errcode":0,"errmsg":"ok","data":{"role_type":1,"shop_ids":[]}})", ""},
      {R"({"errcode":0,"errmsg":"","data":{"role_type":"1","shop_ids":[301,"302"]}})", "301,302"},
  };
  for (const Case& c : cases) {
    std::string errmsg;
    EXPECT_TRUE(LoginWith(c.reply, &errmsg)) << c.reply;
    EXPECT_EQ(errmsg, "untouched") << c.reply;
    EXPECT_EQ(CMorvantoHttpClient::GetShopIds(), c.shopIds) << c.reply;
  }
  // Each login is a signed "/login/login" with nothing of its own.
  for (const pos::test::HttpsRequest& r : server().Requests()) {
    EXPECT_EQ(r.endpoint, "/login/login");
    // Only these four parameter names are sent, whatever reply the server gives.
    EXPECT_EQ(r.Names(), (std::vector<std::string>{"nonce", "sign", "timestamp", "username"}));
    EXPECT_TRUE(r.signature_ok);
  }
}

TEST_F(LoginTest, RefusalsGiveTheirTextAndKeepTheShopIds) {
  std::string errmsg;
  // A first accepted login sets shop ids 101,205; every refusal below must leave them as they are.
  ASSERT_TRUE(LoginWith(
      R"({"errcode":0,"errmsg":"","data":{"role_type":9,"shop_ids":["101","205"]}})", &errmsg));

  struct Case {
    const char* reply;
    const char* errmsg;
    const char* logged;
  };
  // Three groups: a nonzero errcode passes errmsg through, even when empty; errcode 0 with a role
  // other than 9 or 1 (including 9.0, null or none) gives kMerchantOnly; a reply that is not an
  // object with errcode, object data, role_type and a shop_ids array of strings or numbers gives
  // kIllegal.
  const Case cases[] = {
      {R"({"errcode":1,"errmsg":"账号或密码错误","data":{}})", "账号或密码错误",
       "login failed! message:账号或密码错误"},
      {R"({"errcode":40003,"errmsg":"","data":{"role_type":9,"shop_ids":["9"]}})", "",
       "login failed! message:"},
      {R"({"errcode":0,"errmsg":"","data":{"role_type":2,"shop_ids":["9"]}})", kMerchantOnly,
       kMerchantOnly},
      {R"({"errcode":0,"errmsg":"","data":{"role_type":"2","shop_ids":["9"]}})", kMerchantOnly,
       kMerchantOnly},
      {R"({"errcode":0,"errmsg":"","data":{"role_type":9.0,"shop_ids":["9"]}})", kMerchantOnly,
       kMerchantOnly},
      {R"({"errcode":0,"errmsg":"","data":{"role_type":null,"shop_ids":["9"]}})", kMerchantOnly,
       kMerchantOnly},
      {R"({"errcode":0,"errmsg":"","data":{"shop_ids":["9"]}})", kMerchantOnly, kMerchantOnly},
      {R"([{"errcode":0,"errmsg":"","data":{"role_type":9,"shop_ids":["9"]}}])", kIllegal,
       kIllegal},
      {"<html><body>502 Bad Gateway</body></html>", kIllegal, kIllegal},
      {R"({"errcode":0,"errmsg":"","data":{"role_type":9,"shop_)", kIllegal, kIllegal},
      {R"({"errmsg":"","data":{"role_type":9,"shop_ids":["9"]}})", kIllegal, kIllegal},
      {R"({"errcode":0,"errmsg":""})", kIllegal, kIllegal},
      {R"({"errcode":0,"errmsg":"","data":[]})", kIllegal, kIllegal},
      {R"({"errcode":0,"errmsg":"","data":{"role_type":9}})", kIllegal, kIllegal},
      {R"({"errcode":0,"errmsg":"","data":{"role_type":9,"shop_ids":"9"}})", kIllegal, kIllegal},
      {R"({"errcode":0,"errmsg":"","data":{"role_type":9,"shop_ids":["9",{}]}})", kIllegal,
       kIllegal},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(LoginWith(c.reply, &errmsg)) << c.reply;
    EXPECT_EQ(errmsg, c.errmsg) << c.reply;
    EXPECT_EQ(CMorvantoHttpClient::GetShopIds(), "101,205") << c.reply;
  }
  const std::string log = LogText();
  for (const Case& c : cases)
    EXPECT_NE(log.find(std::string("[INFO] - ") + c.logged + " ["), std::string::npos) << c.logged;
}

TEST_F(LoginTest, NetworkFailureIsReported) {
  // With the server stopped the request itself fails: errmsg becomes "network failed!", logged
  // after the request error.
  server().Stop();
  std::string errmsg;
  EXPECT_FALSE(CMorvantoHttpClient::Login(errmsg));
  EXPECT_EQ(errmsg, "network failed!");
  const std::string log = LogText();
  const size_t requestError = log.find("request error, ret value:7");
  ASSERT_NE(requestError, std::string::npos);
  EXPECT_NE(log.find("network failed!", requestError), std::string::npos);
}

}  // namespace
