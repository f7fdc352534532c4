// Kept-alive API connections (network/httpsclient.h) against the HTTPS
// stand-in: requests of one thread share one connection, a read whose kept
// connection was dropped is sent again on a new one, and an action
// (a confirmation) on a dropped connection fails rather than being sent
// twice.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "network/apireply.h"
#include "network/cmorvantohttpclient.h"
#include "network/logincredentials.h"
#include "order/cwaimaiorder.h"
#include "support/httpsapitest.h"

namespace {

using pos::test::HttpsReply;
using pos::test::HttpsRequest;

// A successful detail reply whose data carries order number E7; the reopened-connection test looks
// for "\"E7\"" in what FetchDetail returns.
const char* const kDetail = R"({"errcode":0,"errmsg":"","data":{"id":"7","order_no":"E7"}})";
const char* const kOk = R"({"errcode":0,"errmsg":"","data":{}})";

class KeepAliveTest : public pos::test::HttpsApiTest {
 protected:
  KeepAliveTest() : HttpsApiTest("127.0.3.40") {}

  // The requests the stand-in received for `endpoint`.
  std::vector<HttpsRequest> RequestsOf(const std::string& endpoint) {
    // Keeps the server's arrival order, so index 0 is the first request to that endpoint; the
    // tests compare requests by position.
    std::vector<HttpsRequest> found;
    for (const HttpsRequest& r : server().Requests())
      if (r.endpoint == endpoint) found.push_back(r);
    return found;
  }
};

TEST_F(KeepAliveTest, RequestsOfOneThreadShareOneConnection) {
  server().Reply("/order/getorderrow", kDetail);
  server().Reply("/order/getopenlist", kOk);
  // The middle request goes to another endpoint, so three requests over two paths still count one
  // connection: the kept connection is not tied to a path.
  for (int i = 0; i < 3; ++i) {
    std::string response;
    ASSERT_TRUE(CMorvantoHttpClient::Request(i == 1 ? "/order/getopenlist" : "/order/getorderrow",
                                             {{"id", "7"}}, response));
    EXPECT_EQ(i == 1 ? kOk : kDetail, response);
  }
  EXPECT_EQ(3u, server().RequestCount());
  EXPECT_EQ(1u, server().ConnectionCount()) << "one TLS handshake for three requests";
  // Reusing the connection must not change signing; every request's signature still verifies.
  for (const HttpsRequest& r : server().Requests()) EXPECT_TRUE(r.signature_ok) << r.endpoint;
}

TEST_F(KeepAliveTest, EachThreadKeepsItsOwnConnection) {
  server().Reply("/order/getorderrow", kDetail);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  // Two threads of three requests each: six requests over exactly two connections means each
  // thread kept one connection of its own, neither sharing nor opening one per request.
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 3; ++i) {
        std::string response;
        if (!CMorvantoHttpClient::Request("/order/getorderrow", {{"id", "7"}}, response)) ++failures;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0, failures.load());
  EXPECT_EQ(6u, server().RequestCount());
  EXPECT_EQ(2u, server().ConnectionCount());
}

TEST_F(KeepAliveTest, ADroppedKeptConnectionIsReopenedForADetailRequest) {
  std::atomic<int> calls{0};
  server().On("/order/getorderrow", [&](const HttpsRequest&) {
    HttpsReply reply;
    reply.body = kDetail;
    // Call 1 answers, call 2 drops, call 3 (the resend) answers, which is why two fetches make
    // three requests.
    reply.drop = ++calls == 2;  // the second request finds its connection gone
    return reply;
  });
  std::string detail;
  std::string error;
  EXPECT_EQ(pos::RequestOutcome::kAccepted, CWaimaiOrder().FetchDetail("7", "E7", &detail, &error)) << error;
  detail.clear();
  EXPECT_EQ(pos::RequestOutcome::kAccepted, CWaimaiOrder().FetchDetail("7", "E7", &detail, &error)) << error;
  EXPECT_NE(std::string::npos, detail.find("\"E7\""));
  const std::vector<HttpsRequest> requests = RequestsOf("/order/getorderrow");
  ASSERT_EQ(3u, requests.size()) << "sent once more after the drop, and only once";
  // Equal bodies show the resend is the request already signed, not a new one; remote_port tells
  // connections apart, so the first two share a port and the resend comes from another.
  EXPECT_EQ(requests[1].body, requests[2].body) << "the same signed request";
  EXPECT_EQ(requests[0].remote_port, requests[1].remote_port) << "the kept connection was used";
  EXPECT_NE(requests[1].remote_port, requests[2].remote_port) << "on a new connection";
}

TEST_F(KeepAliveTest, AReadIsSentAtMostTwiceWhenEveryConnectionDrops) {
  std::atomic<int> calls{0};
  server().On("/order/getorderrow", [&](const HttpsRequest&) {
    HttpsReply reply;
    reply.body = kDetail;
    // Every call from the second on drops: the second Request is sent, dropped, sent once more and
    // dropped again, then fails with an empty response, making three requests in all.
    reply.drop = ++calls >= 2;
    return reply;
  });
  std::string response;
  ASSERT_TRUE(CMorvantoHttpClient::Request("/order/getorderrow", {{"id", "7"}}, response));
  response.clear();
  EXPECT_FALSE(CMorvantoHttpClient::Request("/order/getorderrow", {{"id", "7"}}, response));
  EXPECT_EQ("", response);
  EXPECT_EQ(3u, RequestsOf("/order/getorderrow").size());
}

TEST_F(KeepAliveTest, AConfirmationIsNotRepeatedOnADroppedConnection) {
  server().Reply("/order/getorderrow", kDetail);
  server().On("/order/orderconfirm", [](const HttpsRequest&) {
    HttpsReply reply;
    reply.body = kOk;
    reply.drop = true;  // taken, then the connection is gone before the answer
    return reply;
  });
  std::string response;
  ASSERT_TRUE(CMorvantoHttpClient::Request("/order/getorderrow", {{"id", "7"}}, response));
  std::string error;
  // A dropped confirmation gives kTransient and is not resent; the request error it logs is
  // checked below.
  EXPECT_EQ(pos::RequestOutcome::kTransient, CWaimaiOrder().ConfirmOrderOutcome("7", &error));
  EXPECT_EQ(1u, RequestsOf("/order/orderconfirm").size()) << "an action is never sent twice";
  EXPECT_NE(std::string::npos, LogText().find("request error, ret value:65")) << LogText();
  // The read after it still goes through.
  response.clear();
  // After the failed action a new read still gets the full detail.
  EXPECT_TRUE(CMorvantoHttpClient::Request("/order/getorderrow", {{"id", "7"}}, response));
  EXPECT_EQ(kDetail, response);
}

TEST_F(KeepAliveTest, AConfirmationUsesTheKeptConnectionAndIsSignedAsEver) {
  server().Reply("/order/getorderrow", kDetail);
  server().Reply("/order/orderconfirm", kOk);
  std::string response;
  ASSERT_TRUE(CMorvantoHttpClient::Request("/order/getorderrow", {{"id", "7"}}, response));
  std::string error;
  EXPECT_EQ(pos::RequestOutcome::kAccepted, CWaimaiOrder().ConfirmOrderOutcome("7", &error)) << error;
  const std::vector<HttpsRequest> requests = server().Requests();
  ASSERT_EQ(2u, requests.size());
  // The same remote port shows the confirmation went over the connection the read opened.
  EXPECT_EQ(requests[0].remote_port, requests[1].remote_port);
  EXPECT_TRUE(requests[1].signature_ok);
  EXPECT_EQ("application/x-www-form-urlencoded", requests[1].content_type);
  // The order id travels as the form parameter ids.
  EXPECT_EQ("7", requests[1].Param("ids"));
}

TEST_F(KeepAliveTest, AnotherCaFileIsNotServedByAConnectionVerifiedBefore) {
  server().Reply("/order/getorderrow", kDetail);
  std::string response;
  ASSERT_TRUE(CMorvantoHttpClient::Request("/order/getorderrow", {{"id", "7"}}, response));
  // Pointing the CA file at a path that does not exist makes the next request fail without
  // reaching the server, so the connection verified under the old file is not reused and
  // RequestCount stays 1.
  pos::SetApiCaFile(Path("missing-ca.pem"));
  response.clear();
  EXPECT_FALSE(CMorvantoHttpClient::Request("/order/getorderrow", {{"id", "7"}}, response));
  EXPECT_EQ(1u, server().RequestCount());
}

}  // namespace
