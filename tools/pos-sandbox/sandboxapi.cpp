// The sandbox's HTTPS API: signature check, endpoints, chaos.
#include "sandboxapi.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "sandboxcatalogue.h"
#include "order.h"
#include "sandboxsignature.h"
#include "tool/logging.h"

namespace sandbox {
namespace {

// Every API path starts with this prefix; Serve cuts it off, and the rest is the endpoint that
// Answer looks up.
const char* const kBasePath = "/seller";
const char* const kJson = "application/json; charset=utf-8";
// Served by a GET route in Start, and also reported as the download url by
// /version/getwindowsversion, so both places always name the same path.
const char* const kInstallerPath = "/download/morvanto-pos-setup.run";

// The seven order lists by endpoint.
const std::map<std::string, int>& ListEndpoints() {
  // Maps each list endpoint to the list number that OrderStore::ListPage takes. Answer looks paths
  // up here after the login and version checks and before the order-detail check.
  static const std::map<std::string, int> lists = {
      {"/order/getopenlist", 1},      {"/order/getconfirmedlist", 2},
      {"/order/getdeliverylist", 3},  {"/order/getsucceededlist", 4},
      {"/order/getfailedlist", 5},    {"/order/getcancelledlist", 6},
      {"/order/getrefundorderlist", 7},
  };
  return lists;
}

// Describes one action endpoint: which OrderAction it asks the store for, and which form field
// carries the order ids.
struct ActionEndpoint {
  OrderAction action;
  // The confirm, succeed and fail endpoints read "ids"; the three refund endpoints read
  // "order_id". Either way the value goes to OrderStore::Act unchanged.
  const char* id_param;
};

const std::map<std::string, ActionEndpoint>& ActionEndpoints() {
  static const std::map<std::string, ActionEndpoint> actions = {
      {"/order/orderconfirm", {OrderAction::kConfirm, "ids"}},
      {"/order/ordersucceeded", {OrderAction::kSucceed, "ids"}},
      {"/order/orderfail", {OrderAction::kFail, "ids"}},
      {"/order/refundorder", {OrderAction::kAgreeRefund, "order_id"}},
      {"/order/refuserefundorder", {OrderAction::kRefuseRefund, "order_id"}},
      {"/order/morvantorefund", {OrderAction::kRefund, "order_id"}},
  };
  return actions;
}

using DataWriter = std::function<void(JsonWriter&)>;

// Builds the common reply object {"errcode","errmsg","data"}. The `data` callback must write
// exactly one JSON value; without a callback "data" is an empty object {}.
std::string Envelope(int errcode, const std::string& errmsg, const DataWriter& data = nullptr) {
  rapidjson::StringBuffer buffer;
  JsonWriter w(buffer);
  w.StartObject();
  w.Key("errcode");
  w.Int(errcode);
  w.Key("errmsg");
  w.String(errmsg.c_str(), static_cast<rapidjson::SizeType>(errmsg.size()));
  w.Key("data");
  if (data) {
    data(w);
  } else {
    w.StartObject();
    w.EndObject();
  }
  w.EndObject();
  return buffer.GetString();
}

// A refusal is sent with HTTP 200. Only errcode 1 and the message tell the client it failed, and
// "data" is {}.
std::string Refusal(const std::string& errmsg) { return Envelope(1, errmsg); }

// Splits on commas and drops empty pieces. For example, "101,205" finds the comma at 3, keeps
// "101", restarts at 4, keeps "205", then stops at 8. "a,,b" gives {"a","b"}, and "" or "," give
// an empty list.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The `<=` lets the last piece after the final comma be read; `start` reaches size()+1 only
  // after that piece.
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Any value that does not parse falls back to page 1, and so does a page outside 1..1000000.
// "abc", "0" and "2000000" all give 1, while "3x" gives 3 because strtol stops at the first
// non-digit.
int PageNumber(const std::string& text) {
  char* end = nullptr;
  const long page = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || page < 1 || page > 1000000) return 1;
  return static_cast<int>(page);
}

}  // namespace

// Holds the state the route lambdas need, reached through a raw pointer. Stop joins the server
// thread before the object is destroyed.
struct SandboxApi::Impl {
  Impl(SandboxApi& owner, OrderStore& store, Chaos& chaos, std::string newest_version)
      : owner(owner), store(store), chaos(chaos), newest_version(std::move(newest_version)) {}

  SandboxApi& owner;
  OrderStore& store;
  Chaos& chaos;
  const std::string newest_version;
  std::string ip;
  int port = 0;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;

  // A kSlow fault holds its reply on stop_cv under this mutex. Stop sets `stopping` and notifies,
  // so Stop does not wait out a long delay.
  std::mutex stop_mutex;  // held back replies wait on it
  std::condition_variable stop_cv;
  bool stopping = false;

  // This origin is the second URL accepted when signatures are checked, and it is the base of
  // BaseUrl and the installer url.
  std::string Origin() const { return "https://" + ip + ":" + std::to_string(port); }

  void Serve(const httplib::Request& req, httplib::Response& res);
  // The JSON answer of an endpoint for a request already checked; false
  // when the endpoint does not exist.
  bool Answer(const std::string& endpoint, const Account& account, const FormParams& params,
              std::string* body);
  // Applies the fault chaos draws; true when the request is answered by it.
  bool ServeFault(const httplib::Request& req, httplib::Response& res);
};

SandboxApi::SandboxApi(OrderStore& store, Chaos& chaos, std::string newest_version)
    : impl_(new Impl(*this, store, chaos, std::move(newest_version))) {}

SandboxApi::~SandboxApi() { Stop(); }

bool SandboxApi::Start(const std::string& ip, int port, const CertificateFiles& certs) {
  Impl* impl = impl_.get();
  impl->ip = ip;
  impl->server = std::make_unique<httplib::SSLServer>(certs.cert_file.c_str(),
                                                      certs.key_file.c_str());
  if (!impl->server->is_valid()) {
    POS_LOG("the HTTPS server could not load " << certs.cert_file);
    return false;
  }
  impl->server->set_tcp_nodelay(true);  // no 40 ms Nagle wait on small replies
  // Every POST, whatever its path, goes to Serve, which does its own prefix and endpoint matching
  // and writes its own 404.
  impl->server->Post(".*", [impl](const httplib::Request& req, httplib::Response& res) {
    impl->Serve(req, res);
  });
  impl->server->Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>墨凡托 sandbox</title>"
        "</head><body><h1>墨凡托外卖平台（演示环境）</h1>"
        "<p>这是本机上的演示平台，订单均为模拟数据。</p></body></html>",
        "text/html; charset=utf-8");
  });
  impl->server->Get(kInstallerPath, [](const httplib::Request&, httplib::Response& res) {
    res.set_content("#!/bin/sh\necho '墨凡托接单软件: the sandbox has no real installer'\n",
                    "application/octet-stream");
  });
  // bind_to_any_port returns the port the system chose, or a negative value on failure.
  // bind_to_port only returns success, so -1 is stored on failure and one check below covers both
  // cases.
  if (port == 0) {
    impl->port = impl->server->bind_to_any_port(ip);
  } else if (impl->server->bind_to_port(ip, port)) {
    impl->port = port;
  } else {
    impl->port = -1;
  }
  if (impl->port <= 0) {
    POS_LOG("the HTTPS server could not listen on " << ip << ":" << port);
    return false;
  }
  httplib::SSLServer* server = impl->server.get();
  // listen_after_bind blocks for as long as the server runs, so it gets its own thread. The loop
  // below polls is_running for up to 500 × 10 ms = 5 s, so Start returns only once connections are
  // accepted.
  impl->thread = std::thread([server] { server->listen_after_bind(); });
  for (int i = 0; i < 500 && !server->is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!server->is_running()) {
    POS_LOG("the HTTPS server did not start on " << ip << ":" << impl->port);
    return false;
  }
  POS_LOG("platform API listening on " << BaseUrl());
  return true;
}

void SandboxApi::Stop() {
  {
    // The flag is set under the lock before notify_all. A slow reply that has just started waiting
    // will then see `stopping` in its predicate and not miss the wake-up.
    std::lock_guard<std::mutex> lock(impl_->stop_mutex);
    impl_->stopping = true;
  }
  impl_->stop_cv.notify_all();
  // The server is stopped before the join, because listen_after_bind only returns after stop().
  if (impl_->server) impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string SandboxApi::BaseUrl() const { return impl_->Origin() + kBasePath; }

int SandboxApi::port() const { return impl_->port; }

// chaos.Next picks the fault and, for kSlow, fills in `delay` in milliseconds.
bool SandboxApi::Impl::ServeFault(const httplib::Request& req, httplib::Response& res) {
  int delay = 0;
  switch (chaos.Next(&delay)) {
    case Fault::kNone:
      return false;
    case Fault::kSlow: {
      POS_LOG("chaos: holding the reply to " << req.path << " for " << delay << " ms");
      std::unique_lock<std::mutex> lock(stop_mutex);
      // The reply waits out the delay or ends early on Stop. It then returns false, so the request
      // is still answered normally, only late.
      stop_cv.wait_for(lock, std::chrono::milliseconds(delay), [this] { return stopping; });
      return false;
    }
    case Fault::kServerError:
      POS_LOG("chaos: answering " << req.path << " with 500");
      res.status = 500;
      res.set_content("<html><body><h1>500 Internal Server Error</h1></body></html>",
                      "text/html");
      return true;
    case Fault::kDrop:
      POS_LOG("chaos: dropping the connection of " << req.path);
      // The headers announce a body; the connection closes before any of it.
      res.set_content_provider(
          1024, kJson, [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
      return true;
  }
  // Reached only for a Fault value not listed above; the request is then served normally.
  return false;
}

void SandboxApi::Impl::Serve(const httplib::Request& req, httplib::Response& res) {
  // Counted before any fault is applied, so faulted requests are included in RequestCount.
  ++owner.requests_;
  if (ServeFault(req, res)) return;

  const std::size_t baseLength = std::char_traits<char>::length(kBasePath);
  // Only the prefix is compared. A path like "/sellerx" passes here and gets its 404 from Answer
  // instead.
  if (req.path.compare(0, baseLength, kBasePath) != 0) {
    res.status = 404;
    res.set_content("<html><body><h1>404 Not Found</h1></body></html>", "text/html");
    return;
  }
  const std::string endpoint = req.path.substr(baseLength);
  const FormParams params = DecodeForm(req.body);
  const std::string username = FormValue(params, "username");
  const bool isLogin = endpoint == "/login/login";

  const Account* account = FindAccount(username);
  std::string refusal;
  // Checks run in this order: missing sign, then unknown account, then a wrong signature. Only the
  // first failing check gives the refusal text.
  if (FormValue(params, "sign").empty()) {
    refusal = "缺少签名参数 sign";
  } else if (account == nullptr) {
    // For login, an unknown name and a wrong signature get the same message, so a failed login
    // does not reveal which of the two was wrong.
    refusal = isLogin ? "用户名或密码错误" : "账号不存在：" + username;
  } else {
    // The URL the client posted to, as it wrote it: its Host header names
    // the address it used; the sandbox's own address is the usual one.
    const std::string host = req.get_header_value("Host");
    bool signedOk = false;
    // The sign is accepted if it matches for either the Host-header URL or the sandbox's own
    // origin. An empty expected sign never counts as a match.
    for (const std::string& url : {"https://" + host + req.path, Origin() + req.path}) {
      const std::string expected = ExpectedSign(params, url, account->password);
      if (!expected.empty() && expected == FormValue(params, "sign")) signedOk = true;
    }
    if (!signedOk) refusal = isLogin ? "用户名或密码错误" : "签名错误，请重新登录";
  }
  if (!refusal.empty()) {
    // Counts every refusal, including a missing sign or an unknown account, not only a wrong
    // signature.
    ++owner.refused_;
    POS_LOG("refused " << endpoint << " from \"" << username << "\": " << refusal);
    res.set_content(Refusal(refusal), kJson);
    return;
  }

  std::string body;
  // Answer returns false only for an endpoint it does not know; a store refusal still returns true
  // with an errcode-1 body.
  if (!Answer(endpoint, *account, params, &body)) {
    POS_LOG("no endpoint " << req.path);
    res.status = 404;
    res.set_content("<html><body><h1>404 Not Found</h1></body></html>", "text/html");
    return;
  }
  res.set_content(body, kJson);
}

bool SandboxApi::Impl::Answer(const std::string& endpoint, const Account& account,
                              const FormParams& params, std::string* body) {
  if (endpoint == "/login/login") {
    POS_LOG("login of " << account.name);
    *body = Envelope(0, "", [&account](JsonWriter& w) {
      w.StartObject();
      w.Key("role_type");
      w.Int(account.role_type);
      w.Key("username");
      w.String(account.name.c_str());
      w.Key("shop_ids");
      w.StartArray();
      for (const std::string& shop : account.shop_ids) w.String(shop.c_str());
      w.EndArray();
      w.EndObject();
    });
    return true;
  }

  if (endpoint == "/version/getwindowsversion") {
    // The installer url is built from the listening ip and port, not from the Host header, so it
    // always points at the address the sandbox bound.
    const std::string url = Origin() + kInstallerPath;
    *body = Envelope(0, "", [this, &url](JsonWriter& w) {
      w.StartObject();
      w.Key("newest_version");
      w.String(newest_version.c_str());
      w.Key("url");
      w.String(url.c_str());
      w.EndObject();
    });
    return true;
  }

  const auto list = ListEndpoints().find(endpoint);
  if (list != ListEndpoints().end()) {
    std::vector<Order> rows;
    // The page is clamped by PageNumber. The store fills `rows` with that page and returns
    // `count`, which goes into the reply as is.
    const int count =
        store.ListPage(account, list->second, PageNumber(FormValue(params, "page")), &rows);
    *body = Envelope(0, "", [count, &rows](JsonWriter& w) {
      w.StartObject();
      w.Key("count");
      w.Int(count);
      w.Key("rows");
      w.StartArray();
      for (const Order& o : rows) WriteOrderRow(w, o);
      w.EndArray();
      w.EndObject();
    });
    return true;
  }

  if (endpoint == "/order/getorderrow") {
    Order order;
    std::string errmsg;
    // Both "id" and "order_no" are passed through unchanged; the store decides the lookup and
    // supplies the refusal text.
    if (!store.Detail(account, FormValue(params, "id"), FormValue(params, "order_no"), &order,
                      &errmsg)) {
      *body = Refusal(errmsg);
      return true;
    }
    *body = Envelope(0, "", [&order](JsonWriter& w) { WriteOrderDetail(w, order); });
    return true;
  }

  const auto action = ActionEndpoints().find(endpoint);
  if (action != ActionEndpoints().end()) {
    const std::string ids = FormValue(params, action->second.id_param);
    std::string errmsg;
    // The action is stamped with the current time. "failed_reason" is passed for every action,
    // empty when the client did not send it.
    if (!store.Act(account, action->second.action, ids, FormValue(params, "failed_reason"),
                   std::time(nullptr), &errmsg)) {
      POS_LOG(endpoint << " " << ids << " refused: " << errmsg);
      *body = Refusal(errmsg);
      return true;
    }
    POS_LOG(endpoint << " " << ids << " done");
    *body = Envelope(0, "");
    return true;
  }

  if (endpoint == "/goodstype/getlist") {
    // A missing or empty shop_id is refused. A value made only of commas instead gives an empty
    // goods_types array.
    if (FormValue(params, "shop_id").empty()) {
      *body = Refusal("缺少参数 shop_id");
      return true;
    }
    const std::vector<std::string> wanted = SplitList(FormValue(params, "shop_id"));
    *body = Envelope(0, "", [&account, &wanted](JsonWriter& w) {
      w.StartObject();
      w.Key("goods_types");
      w.StartArray();
      // Ids the account does not own and unknown shops are skipped without an error. An id listed
      // twice writes that shop's categories twice.
      for (const std::string& id : wanted) {
        bool own = false;
        for (const std::string& shop : account.shop_ids) own = own || shop == id;
        const Shop* shop = own ? FindShop(id) : nullptr;
        if (shop == nullptr) continue;
        for (const GoodsType& type : shop->goods_types) {
          w.StartObject();
          w.Key("type_id");
          w.String(type.type_id.c_str());
          w.Key("shopname");
          w.String(shop->name.c_str());
          w.Key("name");
          w.String(type.name.c_str());
          w.EndObject();
        }
      }
      w.EndArray();
      w.EndObject();
    });
    return true;
  }
  // The path is under /seller and the signature passed, but no endpoint matched; Serve turns this
  // into a 404.
  return false;
}

}  // namespace sandbox
