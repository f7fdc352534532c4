// SandboxApi: the platform's HTTPS API as the program calls it.
//
// cpp-httplib's SSLServer on the sandbox's own certificate. Every POST under
// "/seller" is checked first: the "username" must be an account of the
// catalogue and the "sign" must be the one that account's password gives
// for the request's parameters and the URL it was posted to (the URL is
// taken from the Host header, so a client that names the sandbox by another
// host name still signs correctly, and from the sandbox's own base URL).
// A request that fails the check is answered {"errcode":1,"errmsg":...}.
// Then the endpoint answers inside the envelope {"errcode","errmsg","data"}:
//
//   /login/login                  role_type and shop_ids of the account
//   /version/getwindowsversion    newest_version and the download url
//   /order/get...list (seven)     "page" -> {"count", "rows"}, 20 a page
//   /order/getorderrow            "id", "order_no" -> the full order
//   /order/orderconfirm ... /order/morvantorefund (six actions)
//   /goodstype/getlist            "shop_id" (ids joined by ",") -> goods_types
//
// Unknown paths get a 404 page. GET "/" answers a small page (the vendor
// site of the demo), GET "/download/morvanto-pos-setup.run" a stand-in
// installer. While chaos is on, requests may be slow, fail with 500 or be
// cut off (chaos.h).
//
// Threads: Start and Stop from one controlling thread; requests are served
// on the server's own pool threads.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "orderstore.h"
#include "sandboxcerts.h"
#include "chaos.h"

namespace sandbox {

class SandboxApi {
 public:
  SandboxApi(OrderStore& store, Chaos& chaos, std::string newest_version);
  ~SandboxApi();
  SandboxApi(const SandboxApi&) = delete;
  SandboxApi& operator=(const SandboxApi&) = delete;

  // Listens on `ip`:`port` (0: a port chosen by the system) and returns once
  // connections are accepted. False (logged) when the certificate cannot be
  // loaded or the address cannot be bound.
  bool Start(const std::string& ip, int port, const CertificateFiles& certs);
  void Stop();

  std::string BaseUrl() const;  // "https://<ip>:<port>/seller"
  int port() const;

  // Requests served, and those refused for their signature.
  long RequestCount() const { return requests_; }
  long RefusedCount() const { return refused_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::atomic<long> requests_{0};
  std::atomic<long> refused_{0};
};

}  // namespace sandbox
