// HttpsServer: a stand-in for the platform's HTTPS API on a loopback address.
//
// At Start it makes its own CA and server certificate (subjectAltName
// IP:<listen address>) in the given directory, listens on that address with
// a port chosen by the OS, and serves POST requests under "/seller". Every
// request is recorded: its path, content type, raw body and the form
// parameters in body order. Its signature is checked against the test
// account's password exactly as the platform does it (recomputed from the
// received parameters and the URL the request was posted to); a request
// whose signature does not match is answered with errcode 40001 "sign error"
// and never reaches a handler. Otherwise the handler registered for the
// endpoint answers; an endpoint without one gets a 404 HTML page.
//
//   pos::test::HttpsServer server(dir, "127.0.3.5", "secret");
//   server.Reply("/login/login", R"({"errcode":0,"errmsg":"","data":{...}})");
//   ASSERT_TRUE(server.Start());
//   ... client calls server.BaseUrl() + "/login/login", trusting server.CaFile()
//   server.Requests()[0].Param("username")
//
// Connections are kept alive between requests (up to 1000 requests, 5 s
// idle), as the platform does.
//
// Handlers run on the server's worker threads; every method is safe to call
// from the test thread while requests are served.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace pos::test {

struct HttpsRequest {
  std::string path;          // as requested, e.g. "/seller/login/login"
  std::string endpoint;      // the path after "/seller", e.g. "/login/login"
  std::string content_type;
  std::string body;          // raw body bytes
  std::vector<std::pair<std::string, std::string>> params;  // decoded, body order
  bool signature_ok = false;
  int remote_port = -1;      // the client's port: one per connection

  std::vector<std::string> Names() const;  // parameter names in body order
  bool Has(const std::string& name) const;
  std::string Param(const std::string& name) const;  // "" when absent
};

struct HttpsReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json; charset=utf-8";
  // Below body.size(): the headers announce the whole body, but the
  // connection is dropped after this many bytes have been sent.
  std::size_t cut_after = static_cast<std::size_t>(-1);
  // The connection is closed without a byte of the answer, as a kept-alive
  // connection the server dropped just as the request came.
  bool drop = false;
};

class HttpsServer {
 public:
  using Handler = std::function<HttpsReply(const HttpsRequest&)>;

  // `dir` receives the certificate files; `ip` is the loopback address to
  // listen on; `password` is the account password requests are signed with.
  HttpsServer(std::string dir, std::string ip, std::string password);
  ~HttpsServer();  // stops the server
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  // Before Start: issue the server certificate for another address than the
  // one listened on (host name checks).
  void SetCertificateIp(const std::string& ip);

  // Makes the certificates, binds, and returns once the server accepts
  // connections. False (with a gtest failure) when any step fails.
  bool Start();
  void Stop();

  std::string BaseUrl() const;  // "https://<ip>:<port>/seller"
  const std::string& CaFile() const;
  int port() const;

  void SetPassword(const std::string& password);
  void On(const std::string& endpoint, Handler handler);
  // A fixed 200 answer with a JSON body.
  void Reply(const std::string& endpoint, const std::string& json);

  std::vector<HttpsRequest> Requests() const;
  std::size_t RequestCount() const;
  // Connections that carried at least one request (each accept is one TLS
  // handshake, full or resumed).
  std::size_t ConnectionCount() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pos::test
