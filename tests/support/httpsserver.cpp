// The HTTPS stand-in platform: cpp-httplib's SSLServer with a recorder and a
// signature check in front of per-endpoint handlers.
#include "support/httpsserver.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "support/httpscerts.h"
#include "support/httpssigning.h"
#include "support/sandbox.h"

namespace pos::test {
namespace {

const char* const kBasePath = "/seller";

// Only IPv4 addresses give a port; any other family gives -1, which matches no server port.
int PortOf(const sockaddr_storage& address) {
  if (address.ss_family != AF_INET) return -1;
  return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
}

// An address that is not IPv4, or an ip that does not parse, never matches.
bool HasIp(const sockaddr_storage& address, const std::string& ip) {
  in_addr wanted {};
  return address.ss_family == AF_INET && inet_pton(AF_INET, ip.c_str(), &wanted) == 1 &&
         reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr == wanted.s_addr;
}

// Shuts down this process's socket that serves `serverIp`:`serverPort` to
// the client port `clientPort` (every client when it is -1): the client
// reads the end of the stream.
void DropConnection(const std::string& serverIp, int serverPort, int clientPort) {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return;
  while (dirent* e = readdir(dir)) {
    // "." and ".." parse as 0 and fall under the fd <= 2 test, as does stdio. The directory's own
    // descriptor is skipped too.
    const int fd = std::atoi(e->d_name);
    if (fd <= 2 || fd == dirfd(dir)) continue;
    sockaddr_storage local {}, peer {};
    socklen_t localLength = sizeof local, peerLength = sizeof peer;
    // Descriptors that are not sockets, and unconnected ones such as the listening socket, fail
    // here and are left alone.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) {
      continue;
    }
    if (PortOf(local) == serverPort && HasIp(local, serverIp) &&
        (clientPort == -1 || PortOf(peer) == clientPort)) {
      // shutdown rather than close: the descriptor stays with httplib, which closes it later,
      // while the peer reads end of stream.
      shutdown(fd, SHUT_RDWR);
    }
  }
  closedir(dir);
}

}  // namespace

// Names come in form order, with duplicates kept.
std::vector<std::string> HttpsRequest::Names() const {
  std::vector<std::string> names;
  for (const auto& p : params) names.push_back(p.first);
  return names;
}

bool HttpsRequest::Has(const std::string& name) const {
  for (const auto& p : params)
    if (p.first == name) return true;
  return false;
}

// Returns the first match. An absent name also gives "", the same as an empty value; Has tells the
// two apart.
std::string HttpsRequest::Param(const std::string& name) const {
  for (const auto& p : params)
    if (p.first == name) return p.second;
  return std::string();
}

struct HttpsServer::Impl {
  std::string dir;
  std::string ip;
  // Defaults to the served address. SetCertificateIp can make the certificate name a different
  // one.
  std::string certificate_ip;
  TestCertificates certs;
  int port = -1;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;

  mutable std::mutex mutex;  // guards the members below
  std::string password;
  std::map<std::string, Handler> handlers;
  std::vector<HttpsRequest> requests;

  void Serve(const httplib::Request& req, httplib::Response& res);
};

HttpsServer::HttpsServer(std::string dir, std::string ip, std::string password)
    : impl_(new Impl) {
  impl_->dir = std::move(dir);
  impl_->ip = std::move(ip);
  impl_->certificate_ip = impl_->ip;
  impl_->password = std::move(password);
}

HttpsServer::~HttpsServer() { Stop(); }

// Takes effect only before Start, which is where the certificates are made.
void HttpsServer::SetCertificateIp(const std::string& ip) { impl_->certificate_ip = ip; }

bool HttpsServer::Start() {
  if (!MakeTestCertificates(impl_->dir, impl_->certificate_ip, &impl_->certs)) {
    ADD_FAILURE() << "could not make the test certificates in " << impl_->dir;
    return false;
  }
  impl_->server = std::make_unique<httplib::SSLServer>(impl_->certs.cert_file.c_str(),
                                                       impl_->certs.key_file.c_str());
  if (!impl_->server->is_valid()) {
    ADD_FAILURE() << "the TLS server could not load its certificate";
    return false;
  }
  // Replies go out at once rather than waiting on Nagle's algorithm (about
  // 40 ms per small reply on loopback).
  impl_->server->set_tcp_nodelay(true);
  // Allows up to 1000 requests on one connection. ConnectionCount tells connections apart by
  // client port.
  impl_->server->set_keep_alive_max_count(1000);
  Impl* impl = impl_.get();
  // Only POST is routed to Serve.
  impl_->server->Post(".*", [impl](const httplib::Request& req, httplib::Response& res) {
    impl->Serve(req, res);
  });
  impl_->port = impl_->server->bind_to_any_port(impl_->ip);
  if (impl_->port <= 0) {
    ADD_FAILURE() << "could not bind to " << impl_->ip;
    return false;
  }
  httplib::SSLServer* server = impl_->server.get();
  impl_->thread = std::thread([server] { server->listen_after_bind(); });
  if (!WaitFor([server] { return server->is_running(); })) {
    ADD_FAILURE() << "the TLS server did not start on " << impl_->ip;
    return false;
  }
  return true;
}

void HttpsServer::Stop() {
  // Stop is called first, then every client connection on this server is shut down, and only then
  // is the thread joined.
  if (impl_->server) impl_->server->stop();
  // A kept-alive connection would hold its worker (and so the stop) until
  // its idle time ran out.
  if (impl_->port > 0 && impl_->thread.joinable()) DropConnection(impl_->ip, impl_->port, -1);
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string HttpsServer::BaseUrl() const {
  return "https://" + impl_->ip + ":" + std::to_string(impl_->port) + kBasePath;
}

const std::string& HttpsServer::CaFile() const { return impl_->certs.ca_file; }

int HttpsServer::port() const { return impl_->port; }

void HttpsServer::SetPassword(const std::string& password) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->password = password;
}

// One handler per endpoint; a later On for the same endpoint replaces the earlier one.
void HttpsServer::On(const std::string& endpoint, Handler handler) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->handlers[endpoint] = std::move(handler);
}

// The reply keeps its default status and content type; a copy is held in the handler.
void HttpsServer::Reply(const std::string& endpoint, const std::string& json) {
  HttpsReply reply;
  reply.body = json;
  On(endpoint, [reply](const HttpsRequest&) { return reply; });
}

std::vector<HttpsRequest> HttpsServer::Requests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->requests;
}

std::size_t HttpsServer::RequestCount() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->requests.size();
}

// Counts distinct client ports among recorded requests. Two connections that happen to reuse one
// port count once.
std::size_t HttpsServer::ConnectionCount() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  std::set<int> ports;
  for (const HttpsRequest& r : impl_->requests) ports.insert(r.remote_port);
  return ports.size();
}

void HttpsServer::Impl::Serve(const httplib::Request& req, httplib::Response& res) {
  HttpsRequest request;
  request.path = req.path;
  // "/seller/login" gives endpoint "/login". A path without the prefix leaves the endpoint empty,
  // and it is then served only by a handler registered for "".
  if (req.path.compare(0, std::char_traits<char>::length(kBasePath), kBasePath) == 0)
    request.endpoint = req.path.substr(std::char_traits<char>::length(kBasePath));
  request.content_type = req.get_header_value("Content-Type");
  request.body = req.body;
  request.params = DecodeForm(req.body);
  request.remote_port = req.remote_port;
  // The URL is rebuilt from the server's own address and port plus the path, as the signature
  // covers it.
  const std::string url = "https://" + ip + ":" + std::to_string(port) + req.path;

  Handler handler;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Computed under the lock because SetPassword may change the password. An empty expected value
    // always counts as a bad signature.
    const std::string expected = ExpectedSign(request.params, url, password);
    request.signature_ok = !expected.empty() && request.Param("sign") == expected;
    // Every request is recorded, including ones with a bad signature or an unknown endpoint.
    requests.push_back(request);
    auto it = handlers.find(request.endpoint);
    if (it != handlers.end()) handler = it->second;
  }

  HttpsReply reply;
  // The signature is checked first: a bad one gets a 200 with the JSON error code, even on an
  // unknown endpoint.
  if (!request.signature_ok) {
    reply.body = R"({"errcode":40001,"errmsg":"sign error","data":{}})";
  } else if (!handler) {
    reply.status = 404;
    reply.content_type = "text/html";
    reply.body = "<html><body><h1>404 Not Found</h1></body></html>";
  } else {
    reply = handler(request);
  }

  // Only this client's connection is shut down, and no response is sent.
  if (reply.drop) {
    DropConnection(ip, port, req.remote_port);
    return;
  }
  res.status = reply.status;
  // With cut_after at or beyond the size, the whole body is sent.
  if (reply.cut_after >= reply.body.size()) {
    res.set_content(reply.body, reply.content_type.c_str());
    return;
  }
  // Shared so that the provider's copies keep the body alive after Serve returns.
  auto body = std::make_shared<std::string>(std::move(reply.body));
  const std::size_t cut = reply.cut_after;
  // The declared length is the full body, but the provider stops at cut. For a 100-byte body cut
  // at 40: the first call writes 40 bytes, the call at offset 40 returns false, and the client
  // sees a short body.
  res.set_content_provider(
      body->size(), reply.content_type,
      [body, cut](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        if (offset >= cut) return false;  // drops the connection mid-body
        // Limits the chunk so that no write goes past cut.
        const std::size_t n = std::min(length, cut - offset);
        return sink.write(body->data() + offset, n);
      });
}

}  // namespace pos::test
