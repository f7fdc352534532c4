// The six order actions against the HTTPS stand-in: what each sends, and its
// result and log line for an accepted, incomplete, refused, unreadable and
// unsent reply.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "order/cwaimaiorder.h"
#include "support/httpsapitest.h"

namespace {

using pos::test::HttpsReply;
using pos::test::HttpsRequest;

struct Action {
  const char* name;
  const char* endpoint;
  std::function<bool(CWaimaiOrder&)> call;
  std::vector<std::pair<std::string, std::string>> sent;  // the action's own parameters
};

// Built once on first use and returned by reference, so every test walks the same six rows in the
// same order; the tests match requests to rows by this order.
const std::vector<Action>& Actions() {
  static const std::vector<Action> actions = {
      {"ConfirmeOrder", "/order/orderconfirm",
       [](CWaimaiOrder& o) { return o.ConfirmeOrder("88001"); }, {{"ids", "88001"}}},
      {"SuccessOrder", "/order/ordersucceeded",
       [](CWaimaiOrder& o) { return o.SuccessOrder("88002"); }, {{"ids", "88002"}}},
      {"FailOrder", "/order/orderfail",
       [](CWaimaiOrder& o) { return o.FailOrder("88003", "联系不上顾客 & 地址错误"); },
       {{"failed_reason", "联系不上顾客 & 地址错误"}, {"ids", "88003"}}},
      {"AgreeRefund", "/order/refundorder",
       [](CWaimaiOrder& o) { return o.AgreeRefund("88004"); }, {{"order_id", "88004"}}},
      {"DisagreeRefund", "/order/refuserefundorder",
       [](CWaimaiOrder& o) { return o.DisagreeRefund("88005"); }, {{"order_id", "88005"}}},
      {"Refund", "/order/morvantorefund", [](CWaimaiOrder& o) { return o.Refund("88006"); },
       {{"order_id", "88006"}}},
  };
  return actions;
}

class OrderActionsTest : public pos::test::HttpsApiTest {
 protected:
  OrderActionsTest() : HttpsApiTest("127.0.3.6") {}

  // Returns only the log text written since the previous call, so each action's log line is
  // checked on its own. The std::min clamp keeps substr from throwing when the log is shorter than
  // the mark: a mark of 120 on a 90-byte log gives substr(90), which is "".
  std::string NewLog() {
    const std::string log = LogText();
    const std::string added = log.substr(std::min(log_mark_, log.size()));
    log_mark_ = log.size();
    return added;
  }

 private:
  // Byte length of the log at the last NewLog call; starting at 0 makes the first call return
  // everything logged so far.
  size_t log_mark_ = 0;
};

TEST_F(OrderActionsTest, EachActionPostsItsOwnSignedParameters) {
  // Every endpoint gets the accepted reply before any action runs, so no call reaches an endpoint
  // that has no reply.
  for (const Action& a : Actions())
    server().Reply(a.endpoint, R"({"errcode":0,"errmsg":"","data":{}})");
  for (const Action& a : Actions()) {
    CWaimaiOrder order;
    EXPECT_TRUE(a.call(order)) << a.name;
  }
  const std::vector<HttpsRequest> requests = server().Requests();
  // Each action must send exactly one request; after this check, requests[i] belongs to
  // Actions()[i].
  ASSERT_EQ(requests.size(), Actions().size());
  for (size_t i = 0; i < requests.size(); ++i) {
    const Action& a = Actions()[i];
    const HttpsRequest& r = requests[i];
    EXPECT_EQ(r.endpoint, a.endpoint);
    EXPECT_TRUE(r.signature_ok) << a.name;
    // Drops the four keys the request adds to every action, leaving only what the action itself
    // sent.
    std::vector<std::pair<std::string, std::string>> own;
    for (const auto& p : r.params)
      if (p.first != "nonce" && p.first != "sign" && p.first != "timestamp" &&
          p.first != "username")
        own.push_back(p);
    // Compares the whole vector, so a missing, extra or reordered parameter fails; FailOrder must
    // send failed_reason before ids.
    EXPECT_EQ(own, a.sent) << a.name;
  }
  // The reason travels as UTF-8, form-encoded: 联 = E8 81 94, space = +, & = %26.
  EXPECT_EQ(requests[2].body.find("failed_reason=%E8%81%94%E7%B3%BB%E4%B8%8D%E4%B8%8A%E9%A1%BE"
                                  "%E5%AE%A2+%26+%E5%9C%B0%E5%9D%80%E9%94%99%E8%AF%AF&"),
            0u);
}

TEST_F(OrderActionsTest, RepliesDecideTheResult) {
  // One reply body, given to all six endpoints, whether every action should report success with
  // it, and the text that must follow "[INFO] - " in that call's new log.
  struct Case {
    std::string body;
    bool accepted;
    const char* logged;  // nullptr: nothing logged
  };
  const Case cases[] = {
      {R"({"errcode":0,"errmsg":"","data":{}})", true, nullptr},
      {R"({"errcode":0,"errmsg":"","data":[]})", true, nullptr},
      {R"({"errcode":0,"errmsg":""})", false, "json error!"},
      {R"([{"errcode":0,"errmsg":"","data":{}}])", false, "json error!"},
      {R"({"errcode":1,"errmsg":"订单状态已变更","data":{}})", false,
       "response failed! message:订单状态已变更"},
      {"<html><body>500</body></html>", false, "parse response error!"},
      {R"({"errcode":0,"errmsg":"","da)", false, "parse response error!"},
  };
  for (const Case& c : cases) {
    // Replaces each endpoint's reply with this case's body before any action of the case runs.
    for (const Action& a : Actions()) server().Reply(a.endpoint, c.body);
    for (const Action& a : Actions()) {
      CWaimaiOrder order;
      EXPECT_EQ(a.call(order), c.accepted) << a.name << " " << c.body;
      // Read after every call, so one action's log line cannot pass the next action's check.
      const std::string log = NewLog();
      if (c.logged == nullptr) {
        EXPECT_EQ(log, "") << a.name << " " << c.body;
      } else {
        // The expected text must be followed directly by " [", so a logged message that only
        // begins with it does not pass.
        EXPECT_NE(log.find(std::string("[INFO] - ") + c.logged + " ["), std::string::npos)
            << a.name << " " << c.body;
      }
    }
  }
}

TEST_F(OrderActionsTest, NetworkFailureFailsAtTheParse) {
  server().Stop();
  for (const Action& a : Actions()) {
    CWaimaiOrder order;
    EXPECT_FALSE(a.call(order)) << a.name;
    const std::string log = NewLog();
    // The transport failure must be logged first and the parse error after it: with no reply, the
    // call still goes through the parse step and fails there.
    const size_t requestError = log.find("request error, ret value:7");
    ASSERT_NE(requestError, std::string::npos) << a.name;
    EXPECT_NE(log.find("parse response error!", requestError), std::string::npos) << a.name;
  }
}

TEST_F(OrderActionsTest, ActionOutcomeSendsWhatTheActionSendsAndClassifiesTheReply) {
  using Kind = CWaimaiOrder::Action;
  // Same order as Actions(), so kinds[i] and ids[i] belong to Actions()[i] and the new requests
  // can be matched by index.
  const Kind kinds[] = {Kind::kConfirm, Kind::kSuccess, Kind::kFail, Kind::kAgreeRefund, Kind::kDisagreeRefund,
                        Kind::kRefund};
  const char* const ids[] = {"88001", "88002", "88003", "88004", "88005", "88006"};
  struct Case {
    std::string body;
    pos::RequestOutcome outcome;
    std::string error;  // what the caller is told ("" when accepted)
  };
  const Case cases[] = {
      {R"({"errcode":0,"errmsg":"","data":{}})", pos::RequestOutcome::kAccepted, ""},
      {R"({"errcode":1,"errmsg":"订单状态已变更","data":{}})", pos::RequestOutcome::kRefused, "订单状态已变更"},
      {"<html><body>502</body></html>", pos::RequestOutcome::kTransient, "无法解析的应答"},
  };
  for (const Case& c : cases) {
    for (const Action& a : Actions()) server().Reply(a.endpoint, c.body);
    // Requests add up across cases, so the count before this case is kept to look only at the six
    // new ones.
    const std::size_t before = server().Requests().size();
    for (std::size_t i = 0; i < Actions().size(); ++i) {
      CWaimaiOrder order;
      std::string error;
      // Every kind gets the same reason text; only the fail row lists failed_reason among its
      // parameters to check.
      EXPECT_EQ(order.ActionOutcome(kinds[i], ids[i], "联系不上顾客 & 地址错误", &error), c.outcome)
          << Actions()[i].name << " " << c.body;
      EXPECT_EQ(error, c.error) << Actions()[i].name;
    }
    const std::vector<HttpsRequest> requests = server().Requests();
    ASSERT_EQ(requests.size(), before + Actions().size());
    for (std::size_t i = 0; i < Actions().size(); ++i) {
      const HttpsRequest& r = requests[before + i];
      EXPECT_EQ(r.endpoint, Actions()[i].endpoint);
      // Looked up by key, so this checks each expected key's value but not the exact set or order
      // of parameters.
      for (const auto& [key, value] : Actions()[i].sent) EXPECT_EQ(r.Param(key), value) << Actions()[i].name;
    }
  }
  // With the server stopped there is no reply at all; this is also transient, but the caller gets
  // a different message than for an unreadable reply.
  server().Stop();
  CWaimaiOrder order;
  std::string error;
  EXPECT_EQ(order.ActionOutcome(Kind::kConfirm, "1", "", &error), pos::RequestOutcome::kTransient);
  EXPECT_EQ(error, "网络请求出错");
}

}  // namespace
