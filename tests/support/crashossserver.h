// CrashOssServer: a stand-in for object storage (OSS) on a loopback address,
// for the crash dump upload tests.
//
// It serves HTTPS with its own test CA (support/httpscerts.h) and accepts
// path-style PUT requests "/<bucket>/<key>". Like the service, it checks each
// request before storing it and answers with the service's XML error body:
//   - wrong bucket                       404 NoSuchBucket
//   - Authorization not "OSS <id>:<sig>" with the signature recomputed from
//     the received request and the secret  403 SignatureDoesNotMatch
//   - Content-MD5 not that of the body   400 InvalidDigest
// Every request is recorded, refused or not. A fixed answer can replace the
// checks (Answer), to play a service that fails in a given way.
//
//   pos::test::CrashOssServer oss(dir, "127.0.11.20", "bucket", "id", "secret");
//   ASSERT_TRUE(oss.Start());
//   ... client PUTs to oss.Endpoint() ("https://127.0.11.20:<port>"), trusting oss.CaFile()
//   oss.Requests()[0].key
//
// Requests are served on the server's threads; every method is safe to call
// from the test thread meanwhile.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pos::test {

struct OssRequest {
  std::string method;
  std::string target;  // the request target as sent, percent-encoded
  std::string bucket;  // decoded from the path
  std::string key;     // decoded from the path
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  bool signature_ok = false;
  bool md5_ok = false;

  std::string Header(const std::string& lowerName) const;  // "" when absent
};

struct OssAnswer {
  int status = 200;
  std::string body;
  std::string request_id;  // sent as x-oss-request-id
};

class CrashOssServer {
 public:
  CrashOssServer(std::string dir, std::string ip, std::string bucket, std::string accessKeyId,
                 std::string accessKeySecret);
  ~CrashOssServer();  // stops the server
  CrashOssServer(const CrashOssServer&) = delete;
  CrashOssServer& operator=(const CrashOssServer&) = delete;

  // Makes the certificates, binds a port chosen by the system and returns
  // once the server accepts connections; false (with a gtest failure) if not.
  bool Start();
  void Stop();

  std::string Endpoint() const;  // "https://<ip>:<port>"
  const std::string& CaFile() const;

  // Every later request gets this answer instead of the checks' own.
  void Answer(const OssAnswer& answer);

  std::vector<OssRequest> Requests() const;

  // The request id the server sends with every answer of its own.
  static const char* const kRequestId;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The signature the service expects for a request without x-oss-* headers:
// Base64(HMAC-SHA1(secret, verb \n md5 \n type \n date \n /bucket/key)).
std::string ExpectedOssSignature(const std::string& secret, const std::string& verb,
                                 const std::string& contentMd5, const std::string& contentType,
                                 const std::string& date, const std::string& resource);

}  // namespace pos::test
