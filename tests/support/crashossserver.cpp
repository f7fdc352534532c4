// The object storage stand-in: cpp-httplib's SSLServer answering PUT
// requests the way the service does.
#include "support/crashossserver.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cctype>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "support/httpscerts.h"
#include "support/sandbox.h"

namespace pos::test {
namespace {

// Encodes with EVP_EncodeBlock, which writes 4 characters for every 3 input bytes (padded) plus a
// terminating NUL. The buffer is sized for all of them and then cut to the count returned. A
// 16-byte MD5 digest gets a buffer of 4*6+1 = 25 and ends as 24 characters; a 20-byte SHA-1 digest
// ends as 28.
std::string Base64(const unsigned char* data, std::size_t length) {
  std::string out(4 * ((length + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data,
                                static_cast<int>(length));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Content-MD5 is the Base64 of the raw 16-byte digest, not hex, so the result can be compared with
// the header string directly.
std::string Md5Base64(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
  return Base64(digest, length);
}

// Works byte by byte. The cast to unsigned char keeps bytes above 0x7F from reaching tolower as
// negative values, which would be undefined.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Code and message are inserted without XML escaping, so they must be plain text.
std::string ErrorXml(const std::string& code, const std::string& message) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error>\n  <Code>" + code +
         "</Code>\n  <Message>" + message + "</Message>\n  <RequestId>" +
         CrashOssServer::kRequestId + "</RequestId>\n  <HostId>oss.test</HostId>\n</Error>\n";
}

}  // namespace

const char* const CrashOssServer::kRequestId = "5F1A2B3C4D5E6F7A8B9C0D1E";

// Takes a lower-case name because Serve stores every header name lower-cased. An absent header
// gives "", which then enters the signature and MD5 checks as an empty field.
std::string OssRequest::Header(const std::string& lowerName) const {
  auto it = headers.find(lowerName);
  return it == headers.end() ? std::string() : it->second;
}

// The five fields are joined by newlines with no trailing newline. A missing header leaves an
// empty line: without Content-Type the string is "PUT\n<md5>\n\n<date>\n/bucket/key".
std::string ExpectedOssSignature(const std::string& secret, const std::string& verb,
                                 const std::string& contentMd5, const std::string& contentType,
                                 const std::string& date, const std::string& resource) {
  const std::string toSign =
      verb + "\n" + contentMd5 + "\n" + contentType + "\n" + date + "\n" + resource;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(toSign.data()), toSign.size(), digest, &length);
  return Base64(digest, length);
}

// The fields above the mutex are set by the constructor and Start, before any request is served.
struct CrashOssServer::Impl {
  std::string dir, ip, bucket, access_key_id, access_key_secret;
  TestCertificates certs;
  int port = -1;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;

  mutable std::mutex mutex;  // guards the members below
  std::vector<OssRequest> requests;
  std::optional<OssAnswer> answer;

  void Serve(const httplib::Request& req, httplib::Response& res);
};

// Only stores the settings; nothing is made or bound until Start.
CrashOssServer::CrashOssServer(std::string dir, std::string ip, std::string bucket,
                               std::string accessKeyId, std::string accessKeySecret)
    : impl_(new Impl) {
  impl_->dir = std::move(dir);
  impl_->ip = std::move(ip);
  impl_->bucket = std::move(bucket);
  impl_->access_key_id = std::move(accessKeyId);
  impl_->access_key_secret = std::move(accessKeySecret);
}

CrashOssServer::~CrashOssServer() { Stop(); }

bool CrashOssServer::Start() {
  std::error_code ec;
  // A failure here is ignored through ec; if the directory is missing, MakeTestCertificates fails
  // and reports it.
  std::filesystem::create_directories(impl_->dir, ec);
  if (!MakeTestCertificates(impl_->dir, impl_->ip, &impl_->certs)) {
    ADD_FAILURE() << "could not make the test certificates in " << impl_->dir;
    return false;
  }
  impl_->server = std::make_unique<httplib::SSLServer>(impl_->certs.cert_file.c_str(),
                                                       impl_->certs.key_file.c_str());
  if (!impl_->server->is_valid()) {
    ADD_FAILURE() << "the TLS server could not load its certificate";
    return false;
  }
  // The handler keeps a raw Impl pointer. The server thread is stopped and joined in Stop, which
  // the destructor calls before impl_ goes.
  Impl* impl = impl_.get();
  // Only PUT is routed to Serve; requests with other methods are neither recorded nor checked.
  impl_->server->Put(".*", [impl](const httplib::Request& req, httplib::Response& res) {
    impl->Serve(req, res);
  });
  // Port 0 semantics: the system picks a free port. Until this succeeds, port stays -1.
  impl_->port = impl_->server->bind_to_any_port(impl_->ip);
  if (impl_->port <= 0) {
    ADD_FAILURE() << "could not bind to " << impl_->ip;
    return false;
  }
  httplib::SSLServer* server = impl_->server.get();
  // listen_after_bind blocks on the thread until stop. WaitFor polls is_running, so Start returns
  // only once the loop accepts connections.
  impl_->thread = std::thread([server] { server->listen_after_bind(); });
  if (!WaitFor([server] { return server->is_running(); })) {
    ADD_FAILURE() << "the TLS server did not start on " << impl_->ip;
    return false;
  }
  return true;
}

// Can run twice, since the destructor calls it after a test's own Stop. The thread is joined only
// while it is joinable.
void CrashOssServer::Stop() {
  if (impl_->server) impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

// Before a successful Start, the port part reads "-1".
std::string CrashOssServer::Endpoint() const {
  return "https://" + impl_->ip + ":" + std::to_string(impl_->port);
}

const std::string& CrashOssServer::CaFile() const { return impl_->certs.ca_file; }

// Replaces any earlier fixed answer. Once set, it is used for every later request.
void CrashOssServer::Answer(const OssAnswer& answer) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->answer = answer;
}

// Returns a copy taken under the lock, so the test can inspect it while requests keep arriving.
std::vector<OssRequest> CrashOssServer::Requests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->requests;
}

void CrashOssServer::Impl::Serve(const httplib::Request& req, httplib::Response& res) {
  OssRequest r;
  r.method = req.method;
  r.target = req.target;
  // The decoded path is "/<bucket>/<key>".
  const std::size_t slash = req.path.find('/', 1);
  if (slash != std::string::npos) {
    r.bucket = req.path.substr(1, slash - 1);
    r.key = req.path.substr(slash + 1);
  }
  // req.headers is iterated in order, so of repeated headers the last one's value is kept.
  for (const auto& h : req.headers) r.headers[Lower(h.first)] = h.second;
  r.body = req.body;

  // The verb is fixed as "PUT". The resource is rebuilt from the decoded bucket and key, not taken
  // from the raw target.
  const std::string expected =
      "OSS " + access_key_id + ":" +
      ExpectedOssSignature(access_key_secret, "PUT", r.Header("content-md5"),
                           r.Header("content-type"), r.Header("date"),
                           "/" + r.bucket + "/" + r.key);
  r.signature_ok = r.Header("authorization") == expected;
  // The MD5 of a body is never empty, so a request without Content-MD5 always has md5_ok false.
  r.md5_ok = r.Header("content-md5") == Md5Base64(r.body);

  // Starts as 200 with the server's own request id. Each failed check below overwrites the status
  // and body.
  OssAnswer a;
  a.request_id = CrashOssServer::kRequestId;
  // The fixed answer is copied under the lock and used after it is released, so a concurrent
  // Answer cannot change it mid-request.
  std::optional<OssAnswer> fixed;
  {
    std::lock_guard<std::mutex> lock(mutex);
    requests.push_back(r);
    fixed = answer;
  }
  // Checks run in this order: fixed answer, bucket, signature, MD5. A wrong bucket thus gets 404
  // even when its signature is also bad.
  if (fixed) {
    // The fixed answer replaces the request id too; an empty one there sends no x-oss-request-id
    // header.
    a = *fixed;
  } else if (r.bucket != bucket) {
    a.status = 404;
    a.body = ErrorXml("NoSuchBucket", "The specified bucket does not exist.");
  } else if (!r.signature_ok) {
    a.status = 403;
    a.body = ErrorXml("SignatureDoesNotMatch",
                      "The request signature we calculated does not match the signature you "
                      "provided.");
  } else if (!r.md5_ok) {
    a.status = 400;
    a.body = ErrorXml("InvalidDigest", "The Content-MD5 you specified is not valid.");
  }

  res.status = a.status;
  if (!a.request_id.empty()) res.set_header("x-oss-request-id", a.request_id);
  if (!a.body.empty()) res.set_content(a.body, "application/xml");
}

}  // namespace pos::test
