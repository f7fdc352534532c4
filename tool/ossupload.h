// Uploading a file to object storage (Alibaba Cloud OSS) with one signed PUT
// of its REST interface, and UploadDump, which sends a crash dump there with
// the deployment's endpoint, bucket and keys (deploy.ini [oss]).
//
// The request: PUT https://<bucket>.<endpoint>/<key> with the whole file as
// body and the headers Date, Content-Type (application/octet-stream),
// Content-MD5 and Authorization "OSS <AccessKeyId>:<Signature>", where the
// signature is Base64(HMAC-SHA1(secret, "PUT\n" + Content-MD5 + "\n" +
// Content-Type + "\n" + Date + "\n" + "/<bucket>/<key>")) over the raw key;
// in the URL the key is percent-encoded. An endpoint whose host is an IP
// address (a test server on loopback, "https://127.0.11.5:8443") is used
// path-style: https://127.0.11.5:8443/<bucket>/<key>. TLS is always
// verified, with the policy of network/httpsclient.h (system CA store plus
// the deployment's extra CA file); a fresh connection per upload.
//
// Threads: every function may be called from any thread; nothing is shared
// between calls.
#pragma once

#include <string>

namespace pos {

// Where an object goes and the keys to put it there.
struct OssLocation {
  std::string endpoint;  // "oss-cn-hangzhou.aliyuncs.com" or "https://host[:port]"
  std::string bucket;
  std::string access_key_id;
  std::string access_key_secret;
  std::string ca_file;  // a CA to trust besides the system store; may be empty
};

// Why a put failed. From the service's XML error reply (Code, Message,
// RequestId; the x-oss-request-id header when the body has none); for a
// failure before the service answered, code is "ClientError:<n>" with n
// libcurl's error number and message libcurl's error text, or
// "ClientError:file" / "ClientError:endpoint" for an unreadable file or an
// unusable endpoint. Fields the reply does not carry stay empty.
struct OssError {
  std::string code;
  std::string message;
  std::string request_id;
};

// The URL of `key` in `bucket`, "" when the endpoint is not usable (empty,
// a scheme other than https, or a path after the host).
std::string OssObjectUrl(const std::string& endpoint, const std::string& bucket,
                         const std::string& key);

// Percent-encodes an object key for a URL path: every byte but letters,
// digits, "-", "_", ".", "~" and "/" becomes %XX.
std::string OssEncodeKey(const std::string& key);

// The Authorization header value for a request with these parts.
// `canonicalizedHeaders` is the x-oss-* header block (each "name:value\n"),
// `canonicalizedResource` is "/<bucket>/<key>".
std::string OssAuthorization(const std::string& accessKeyId, const std::string& accessKeySecret,
                             const std::string& verb, const std::string& contentMd5,
                             const std::string& contentType, const std::string& date,
                             const std::string& canonicalizedHeaders,
                             const std::string& canonicalizedResource);

// Base64 of the MD5 digest of `data` (the Content-MD5 header).
std::string OssContentMd5(const std::string& data);

// An HTTP date in GMT, "Sun, 22 Nov 2015 08:16:38 GMT".
std::string OssHttpDate(long long unixSeconds);

// The fields of an OSS XML error reply; absent fields stay empty.
OssError ParseOssError(const std::string& xml);

// One PUT of the whole file at `path` as object `key`. True when the
// service stored it (HTTP 2xx); otherwise false with `error` filled (and a
// log line). No retry.
bool OssPutObjectFromFile(const OssLocation& where, const std::string& key,
                          const std::string& path, OssError* error);

// Uploads the crash dump at `path` under `key` to the deployment's bucket.
// On failure writes the one line
//   PutObject fail,code:<code>,message:<message>,requestId:<request id>
// to standard output (not to the log) and returns false.
bool UploadDump(const std::string& path, const std::string& key);

}  // namespace pos
