// CWaimaiOrder: the six order actions. Each posts one signed request and
// reads the reply envelope; the request's own result is not looked at, since
// a failed exchange leaves the reply empty and fails the parse.
#include <map>
#include <string>
#include <utility>

#include "network/apireply.h"
#include "network/cmorvantohttpclient.h"
#include "order/cwaimaiorder.h"
#include "tool/logging.h"

namespace {

// Sends the action and checks its reply; nothing is logged here.
pos::EnvelopeCheck SendAction(const char* path, std::map<std::string, std::string> params,
                              std::string* errmsg) {
  std::string response;
  CMorvantoHttpClient::Request(path, std::move(params), response);
  rapidjson::Document doc;
  // The parsed document is local and discarded; only the classification and *errmsg leave this
  // function.
  return pos::CheckEnvelope(response, doc, errmsg);
}

}  // namespace

// Turns the outcome into the result and its log line. A macro, so that each
// line is logged from within the action and carries that action's signature.
#define POS_ACTION_RESULT(check, errmsg)              \
  do {                                                \
    switch (check) {                                  \
      case pos::EnvelopeCheck::kSyntaxError:          \
        POS_LOG("parse response error!");             \
        return false;                                 \
      case pos::EnvelopeCheck::kIncomplete:           \
        POS_LOG("json error!");                       \
        return false;                                 \
      case pos::EnvelopeCheck::kRefused:              \
        POS_LOG("response failed! message:" << errmsg); \
        return false;                                 \
      case pos::EnvelopeCheck::kAccepted:             \
        return true;                                  \
    }                                                 \
    return false;                                     \
  } while (0)

// POS_ACTION_RESULT returns from inside this function, so the function has no return statement of
// its own. Each action logs its failure line here and returns true only for kAccepted.
bool CWaimaiOrder::ConfirmeOrder(const std::string& ids) {
  std::string errmsg;
  POS_ACTION_RESULT(SendAction("/order/orderconfirm", {{"ids", ids}}, &errmsg), errmsg);
}

// Unlike ConfirmeOrder, this checks the Request result, so a failed exchange is told apart from a
// reply that would not parse. It writes no log line. Both failures are kTransient; only the text
// in *error differs.
pos::RequestOutcome CWaimaiOrder::ConfirmOrderOutcome(const std::string& ids, std::string* error) {
  std::string response;
  if (!CMorvantoHttpClient::Request("/order/orderconfirm", {{"ids", ids}}, response)) {
    if (error) *error = "网络请求出错";
    return pos::RequestOutcome::kTransient;
  }
  rapidjson::Document doc;
  std::string errmsg;
  switch (pos::CheckEnvelope(response, doc, &errmsg)) {
    case pos::EnvelopeCheck::kAccepted:
      return pos::RequestOutcome::kAccepted;
    case pos::EnvelopeCheck::kRefused:
      if (error) *error = errmsg;
      return pos::RequestOutcome::kRefused;
    // Both parse failures fall through to the shared kTransient return below.
    case pos::EnvelopeCheck::kSyntaxError:
    case pos::EnvelopeCheck::kIncomplete:
      break;
  }
  // An HTTP error page or a cut-off reply: the platform did not answer.
  if (error) *error = "无法解析的应答";
  return pos::RequestOutcome::kTransient;
}

// Picks the endpoint and parameters for the action, then classifies the reply as
// ConfirmOrderOutcome does, but also logs. The confirm, success and fail endpoints take the id as
// "ids"; the three refund endpoints take it as "order_id".
pos::RequestOutcome CWaimaiOrder::ActionOutcome(Action action, const std::string& id, const std::string& reason,
                                                std::string* error) {
  // path stays "" only for an Action value outside the enum.
  const char* path = "";
  std::map<std::string, std::string> params;
  switch (action) {
    case Action::kConfirm: path = "/order/orderconfirm"; params = {{"ids", id}}; break;
    case Action::kSuccess: path = "/order/ordersucceeded"; params = {{"ids", id}}; break;
    // This is the only action that sends `reason`, as "failed_reason".
    case Action::kFail: path = "/order/orderfail"; params = {{"ids", id}, {"failed_reason", reason}}; break;
    case Action::kAgreeRefund: path = "/order/refundorder"; params = {{"order_id", id}}; break;
    case Action::kDisagreeRefund: path = "/order/refuserefundorder"; params = {{"order_id", id}}; break;
    case Action::kRefund: path = "/order/morvantorefund"; params = {{"order_id", id}}; break;
  }
  std::string response;
  if (!CMorvantoHttpClient::Request(path, std::move(params), response)) {
    // A failed exchange is logged with the path, because one function serves all six endpoints.
    POS_LOG("parse response error! no reply from " << path);
    if (error) *error = "网络请求出错";
    return pos::RequestOutcome::kTransient;
  }
  rapidjson::Document doc;
  std::string errmsg;
  switch (pos::CheckEnvelope(response, doc, &errmsg)) {
    case pos::EnvelopeCheck::kAccepted:
      return pos::RequestOutcome::kAccepted;
    // The platform's message is both logged and passed on in *error.
    case pos::EnvelopeCheck::kRefused:
      POS_LOG("response failed! message:" << errmsg);
      if (error) *error = errmsg;
      return pos::RequestOutcome::kRefused;
    // Each parse failure logs its own line, then both share the kTransient return.
    case pos::EnvelopeCheck::kSyntaxError:
      POS_LOG("parse response error!");
      break;
    case pos::EnvelopeCheck::kIncomplete:
      POS_LOG("json error!");
      break;
  }
  // An HTTP error page or a cut-off reply: the platform did not answer.
  if (error) *error = "无法解析的应答";
  return pos::RequestOutcome::kTransient;
}

// Posts "/order/ordersucceeded" and follows the same result rule as ConfirmeOrder.
bool CWaimaiOrder::SuccessOrder(const std::string& ids) {
  std::string errmsg;
  POS_ACTION_RESULT(SendAction("/order/ordersucceeded", {{"ids", ids}}, &errmsg), errmsg);
}

// Sends the reason along with the order id. A refusal from the platform is only logged; the caller
// sees just false.
bool CWaimaiOrder::FailOrder(const std::string& ids, const std::string& failed_reason) {
  std::string errmsg;
  POS_ACTION_RESULT(
      SendAction("/order/orderfail", {{"ids", ids}, {"failed_reason", failed_reason}}, &errmsg),
      errmsg);
}

// Keyed by "order_id", not by "ids" as the confirm, success and fail actions are.
bool CWaimaiOrder::AgreeRefund(const std::string& order_id) {
  std::string errmsg;
  POS_ACTION_RESULT(SendAction("/order/refundorder", {{"order_id", order_id}}, &errmsg), errmsg);
}

// Uses the same key and the same result rule as AgreeRefund, on "/order/refuserefundorder".
bool CWaimaiOrder::DisagreeRefund(const std::string& order_id) {
  std::string errmsg;
  POS_ACTION_RESULT(SendAction("/order/refuserefundorder", {{"order_id", order_id}}, &errmsg),
                    errmsg);
}

// Keyed by "order_id" like the other two refund actions.
bool CWaimaiOrder::Refund(const std::string& order_id) {
  std::string errmsg;
  POS_ACTION_RESULT(SendAction("/order/morvantorefund", {{"order_id", order_id}}, &errmsg), errmsg);
}
