// CMorvantoHttpClient::Request against the HTTPS stand-in on loopback:
// what is signed, what is sent, how replies and failures come back, and that
// TLS is verified.
#include "network/cmorvantohttpclient.h"

#include <gtest/gtest.h>

#include <ctime>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "network/logincredentials.h"
#include "support/httpsapitest.h"
#include "support/httpssigning.h"

namespace {

using pos::test::HttpsReply;
using pos::test::HttpsRequest;

// Each test sends through the client to this fixture's HTTPS server and inspects what the server
// recorded.
class RequestTest : public pos::test::HttpsApiTest {
 protected:
  RequestTest() : HttpsApiTest("127.0.3.1") {}

  // Flags any count other than one, and when there is none returns an empty request so the test
  // can go on.
  HttpsRequest OnlyRequest() {
    const std::vector<HttpsRequest> requests = server().Requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? HttpsRequest() : requests.front();
  }
};

TEST_F(RequestTest, SignsNamesInByteOrderWithUrlAndSendsThemWithout) {
  server().Reply("/order/getorderrow", R"({"errcode":0,"errmsg":"","data":{}})");
  std::string response;
  // The timestamp sent must fall between these two clock readings.
  const long long before = std::time(nullptr);
  ASSERT_TRUE(CMorvantoHttpClient::Request("/order/getorderrow", {{"order_no", "E202612120001"}},
                                           response));
  const long long after = std::time(nullptr);
  EXPECT_EQ(response, R"({"errcode":0,"errmsg":"","data":{}})");

  const HttpsRequest r = OnlyRequest();
  // The request path comes after the base URL, whose own path is /seller.
  EXPECT_EQ(r.path, "/seller/order/getorderrow");
  EXPECT_EQ(r.content_type, "application/x-www-form-urlencoded");
  // Parameter names arrive sorted by byte; url is signed but never sent.
  EXPECT_EQ(r.Names(),
            (std::vector<std::string>{"nonce", "order_no", "sign", "timestamp", "username"}));
  EXPECT_EQ(r.Param("nonce"), "123456");
  EXPECT_EQ(r.Param("username"), kAccount);
  const std::string timestamp = r.Param("timestamp");
  ASSERT_FALSE(timestamp.empty());
  // The timestamp is a decimal number of seconds with no leading zero.
  EXPECT_NE(timestamp[0], '0');
  EXPECT_EQ(timestamp.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_GE(std::stoll(timestamp), before);
  EXPECT_LE(std::stoll(timestamp), after);

  // Signed: nonce, order_no, timestamp, url, username, raw, then the key.
  const std::string signingText = "nonce=123456&order_no=E202612120001&timestamp=" + timestamp +
                                  "&url=" + server().BaseUrl() + "/order/getorderrow" +
                                  "&username=" + kAccount;
  EXPECT_EQ(r.Param("sign"),
            pos::test::UpperMd5(signingText + pos::test::UpperMd5(kPassword)));
  EXPECT_TRUE(r.signature_ok);
  // The whole body, encoded by hand: "shop_张三" is 73 68 6F 70 5F E5 BC A0 E4 B8 89.
  EXPECT_EQ(r.body, "nonce=123456&order_no=E202612120001&sign=" + r.Param("sign") +
                        "&timestamp=" + timestamp + "&username=shop_%E5%BC%A0%E4%B8%89");
}

TEST_F(RequestTest, ValuesAreSignedRawAndSentEncoded) {
  server().Reply("/order/orderfail", R"({"errcode":0,"errmsg":"","data":{}})");
  struct Case {
    std::string raw;
    std::string encoded;
  };
  // Form encoding: reserved characters become %XX, a space becomes +, and % and + themselves are
  // escaped as %25 and %2B.
  const Case cases[] = {
      {"a&b", "a%26b"},
      {"k=v", "k%3Dv"},
      {"two words", "two+words"},
      {"顾客取消", "%E9%A1%BE%E5%AE%A2%E5%8F%96%E6%B6%88"},
      {"100%+", "100%25%2B"},
  };
  for (const Case& c : cases) {
    std::string response;
    ASSERT_TRUE(CMorvantoHttpClient::Request("/order/orderfail", {{"failed_reason", c.raw}},
                                             response));
  }
  const std::vector<HttpsRequest> requests = server().Requests();
  ASSERT_EQ(requests.size(), std::size(cases));
  for (size_t i = 0; i < requests.size(); ++i) {
    const HttpsRequest& r = requests[i];
    // failed_reason sorts before nonce, so its encoded value must end at the next &.
    EXPECT_NE(r.body.find("failed_reason=" + cases[i].encoded + "&"), std::string::npos) << r.body;
    // The server decodes back to the raw value, which is also what the signature covers.
    EXPECT_EQ(r.Param("failed_reason"), cases[i].raw);
    const std::string signingText = "failed_reason=" + cases[i].raw +
                                    "&nonce=123456&timestamp=" + r.Param("timestamp") +
                                    "&url=" + server().BaseUrl() + "/order/orderfail" +
                                    "&username=" + kAccount;
    EXPECT_EQ(r.Param("sign"), pos::test::UpperMd5(signingText + pos::test::UpperMd5(kPassword)))
        << cases[i].raw;
  }
}

TEST_F(RequestTest, CallersCannotSupplyTheAddedParameters) {
  server().Reply("/login/login", R"({"errcode":0,"errmsg":"","data":{}})");
  // Every name the client adds, plus url, is offered by the caller; only page should reach the
  // server.
  std::map<std::string, std::string> params{{"nonce", "1"},        {"timestamp", "2"},
                                            {"username", "other"}, {"url", "https://x"},
                                            {"sign", "0000"},      {"page", "3"}};
  const std::map<std::string, std::string> copy = params;
  std::string response;
  ASSERT_TRUE(CMorvantoHttpClient::Request("/login/login", params, response));
  EXPECT_EQ(params, copy);  // the caller's map is not changed

  const HttpsRequest r = OnlyRequest();
  // The caller's nonce, timestamp, username and sign are replaced, and its url is dropped.
  EXPECT_EQ(r.Names(),
            (std::vector<std::string>{"nonce", "page", "sign", "timestamp", "username"}));
  EXPECT_EQ(r.Param("nonce"), "123456");
  EXPECT_NE(r.Param("timestamp"), "2");
  EXPECT_EQ(r.Param("username"), kAccount);
  EXPECT_NE(r.Param("sign"), "0000");
  EXPECT_TRUE(r.signature_ok);
}

TEST_F(RequestTest, AnotherPasswordGivesAnotherSignature) {
  // The platform knows a different password: it refuses the signature.
  server().SetPassword("pässwörd 密码 ");
  server().Reply("/login/login", R"({"errcode":0,"errmsg":"","data":{}})");
  std::string response;
  // The transfer itself succeeds, so Request returns true and hands back the server's refusal.
  ASSERT_TRUE(CMorvantoHttpClient::Request("/login/login", {}, response));
  EXPECT_FALSE(OnlyRequest().signature_ok);
  EXPECT_EQ(response, R"({"errcode":40001,"errmsg":"sign error","data":{}})");
}

TEST_F(RequestTest, ReplyIsAppendedWhateverTheStatus) {
  HttpsReply page;
  page.status = 500;
  page.content_type = "text/html";
  page.body = "<html><body>500 Internal Server Error</body></html>";
  server().On("/goodstype/getlist", [page](const HttpsRequest&) { return page; });
  std::string response = "earlier:";
  // An HTTP 500 still counts as a completed transfer, and the body is appended to what response
  // already held.
  EXPECT_TRUE(CMorvantoHttpClient::Request("/goodstype/getlist", {{"shop_id", "101"}}, response));
  EXPECT_EQ(response, "earlier:" + page.body);
  // The log shows the whole response string, earlier text included.
  EXPECT_NE(LogText().find("response:earlier:" + page.body), std::string::npos);
}

TEST_F(RequestTest, OnlyTheCategoryListReplyIsLogged) {
  server().Reply("/order/getopenlist", R"({"errcode":0,"errmsg":"","data":["marker-7731"]})");
  std::string response;
  ASSERT_TRUE(CMorvantoHttpClient::Request("/order/getopenlist", {{"page", "1"}}, response));
  EXPECT_EQ(LogText().find("marker-7731"), std::string::npos);
}

TEST_F(RequestTest, HugeReplyArrivesWhole) {
  // 5 << 20 is 5242880 characters, plus the JSON around them.
  const std::string body = "{\"data\":\"" + std::string(5u << 20, 'x') + "\"}";
  server().Reply("/order/getorderrow", body);
  std::string response;
  ASSERT_TRUE(CMorvantoHttpClient::Request("/order/getorderrow", {}, response));
  EXPECT_EQ(response.size(), body.size());
  EXPECT_EQ(response, body);
}

TEST_F(RequestTest, TransferCutShortFailsWithWhatArrived) {
  HttpsReply cut;
  cut.body = std::string(200000, 'y');
  // The server stops after 1000 bytes of the 200000-byte body.
  cut.cut_after = 1000;
  server().On("/order/getorderrow", [cut](const HttpsRequest&) { return cut; });
  std::string response;
  EXPECT_FALSE(CMorvantoHttpClient::Request("/order/getorderrow", {}, response));
  // What arrived before the cut stays in response: at most 1000 bytes, all of them y.
  EXPECT_LE(response.size(), 1000u);
  EXPECT_EQ(response, std::string(response.size(), 'y'));
  EXPECT_NE(LogText().find("request error, ret value:18"), std::string::npos);  // partial file
}

TEST_F(RequestTest, ThreadsSendAtTheSameTime) {
  // The UI thread, the login worker and the push workers share the client.
  server().Reply("/order/getorderrow", R"({"errcode":0,"errmsg":"","data":{}})");
  std::vector<std::thread> threads;
  std::vector<int> completed(4, 0);
  // Four threads send five requests each; all 20 must succeed and come back with the expected
  // reply.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &completed] {
      for (int i = 0; i < 5; ++i) {
        std::string response;
        const std::string orderNo = std::to_string(t) + "-" + std::to_string(i);
        if (CMorvantoHttpClient::Request("/order/getorderrow", {{"order_no", orderNo}},
                                         response) &&
            response == R"({"errcode":0,"errmsg":"","data":{}})")
          ++completed[t];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(completed, std::vector<int>(4, 5));
  std::set<std::string> orderNos;
  for (const HttpsRequest& r : server().Requests()) {
    EXPECT_TRUE(r.signature_ok) << r.body;
    orderNos.insert(r.Param("order_no"));
  }
  // Each of the 20 order numbers reached the server.
  EXPECT_EQ(orderNos.size(), 20u);
}

TEST_F(RequestTest, RefusedConnectionFailsWithLibcurlsCode) {
  // With nothing listening, libcurl's connect fails and response stays empty.
  server().Stop();
  std::string response;
  EXPECT_FALSE(CMorvantoHttpClient::Request("/order/orderconfirm", {{"ids", "1"}}, response));
  EXPECT_EQ(response, "");
  EXPECT_NE(LogText().find("request error, ret value:7"), std::string::npos);  // couldn't connect
}

TEST_F(RequestTest, PlainHttpIsNeverUsed) {
  // The same server addressed without TLS: refused before anything is sent.
  pos::SetApiBaseUrl("http://127.0.3.1:" + std::to_string(server().port()) + "/seller");
  std::string response;
  EXPECT_FALSE(CMorvantoHttpClient::Request("/login/login", {}, response));
  EXPECT_NE(LogText().find("request error, ret value:1"), std::string::npos);  // unsupported protocol
  // libcurl rejects the scheme itself, so the server sees no request.
  EXPECT_EQ(server().RequestCount(), 0u);
}

// Certificate checks: each case points the client at a server it must not trust.
class TlsVerificationTest : public pos::test::HttpsApiTest {
 protected:
  TlsVerificationTest() : HttpsApiTest("127.0.3.2") {}
};

TEST_F(TlsVerificationTest, UnknownCertificateAuthorityIsRefused) {
  server().Reply("/login/login", R"({"errcode":0,"errmsg":"","data":{}})");
  pos::SetApiCaFile("");  // the system store alone does not know the test CA
  std::string response;
  EXPECT_FALSE(CMorvantoHttpClient::Request("/login/login", {}, response));
  // libcurl code 60 means the peer certificate could not be verified; the handshake fails before
  // any request is sent.
  EXPECT_NE(LogText().find("request error, ret value:60"), std::string::npos);
  EXPECT_EQ(server().RequestCount(), 0u);
}

TEST_F(TlsVerificationTest, CertificateForAnotherAddressIsRefused) {
  // A second server on this fixture's address, with a certificate for 127.0.3.99.
  pos::test::TempDir dir;
  pos::test::HttpsServer other(dir.path(), "127.0.3.2", kPassword);
  other.SetCertificateIp("127.0.3.99");
  ASSERT_TRUE(other.Start());
  other.Reply("/login/login", R"({"errcode":0,"errmsg":"","data":{}})");
  pos::SetApiBaseUrl(other.BaseUrl());
  pos::SetApiCaFile(other.CaFile());
  std::string response;
  EXPECT_FALSE(CMorvantoHttpClient::Request("/login/login", {}, response));
  // Code 60 again: the certificate's address does not match the one dialled.
  EXPECT_NE(LogText().find("request error, ret value:60"), std::string::npos);
  EXPECT_EQ(other.RequestCount(), 0u);
}

TEST_F(TlsVerificationTest, UnreadableCaFileFailsTheRequest) {
  pos::SetApiCaFile(Path("no-such-ca.pem"));
  std::string response;
  EXPECT_FALSE(CMorvantoHttpClient::Request("/login/login", {}, response));
  // libcurl code 77 means the CA file could not be read.
  EXPECT_NE(LogText().find("request error, ret value:77"), std::string::npos);
  EXPECT_EQ(server().RequestCount(), 0u);
}

}  // namespace
