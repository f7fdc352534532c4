// One signed PUT to object storage with libcurl, signed with OpenSSL.
#include "tool/ossupload.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "network/httpsclient.h"
#include "tool/deployconfig.h"
#include "tool/logging.h"

namespace pos {
namespace {

// The connect timeout is in milliseconds and is handed to ApplyHttpsPolicy along with the URL and
// CA file.
constexpr long kConnectTimeoutMs = 5000;
// A transfer that moves less than one byte a second for this long is given
// up; a large dump on a slow but working line is not cut off.
constexpr long kStallSeconds = 30;
// The same text goes into the Content-Type header and into the signed string; if the two differ,
// the service rejects the signature.
const char* const kContentType = "application/octet-stream";

// Base64 turns each 3 input bytes into 4 characters: a 16-byte MD5 gives 24 characters, a 20-byte
// SHA-1 gives 28. The string is then cut to the length EVP_EncodeBlock reports.
std::string Base64(const unsigned char* data, std::size_t length) {
  std::string out(4 * ((length + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data,
                                static_cast<int>(length));
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

bool IsIpv4(const std::string& host) {
  int parts = 0;
  std::size_t i = 0;
  while (i <= host.size()) {
    std::size_t digits = 0;
    int value = 0;
    while (i < host.size() && host[i] >= '0' && host[i] <= '9' && digits < 4) {
      value = value * 10 + (host[i] - '0');
      ++i;
      ++digits;
    }
    if (digits == 0 || value > 255) return false;
    ++parts;
    if (i == host.size()) break;
    if (host[i] != '.') return false;
    ++i;
  }
  return parts == 4;
}

// Only the five named entities are decoded, in one pass: "&amp;lt;" becomes "&lt;", and numeric
// references stay as written.
std::string DecodeXmlText(const std::string& text) {
  static const struct {
    const char* entity;
    char c;
  } kEntities[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&') {
      for (const auto& e : kEntities) {
        const std::size_t n = std::strlen(e.entity);
        if (text.compare(i, n, e.entity) == 0) {
          out += e.c;
          i += n;
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

// Only the first element with a plain tag (no attributes) is found; a missing open or close tag
// gives an empty text.
std::string XmlElement(const std::string& xml, const std::string& name) {
  const std::string open = "<" + name + ">";
  const std::string close = "</" + name + ">";
  const std::size_t begin = xml.find(open);
  if (begin == std::string::npos) return std::string();
  const std::size_t start = begin + open.size();
  const std::size_t end = xml.find(close, start);
  if (end == std::string::npos) return std::string();
  return DecodeXmlText(xml.substr(start, end - start));
}

// The printed fail line must stay one line whatever the service sends.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

// --- the libcurl exchange ---

struct Exchange {
  const std::string* body = nullptr;
  std::size_t sent = 0;
  std::string reply;
  std::string request_id;  // x-oss-request-id
};

std::size_t ReadBody(char* buffer, std::size_t size, std::size_t count, void* user) {
  Exchange* x = static_cast<Exchange*>(user);
  const std::size_t room = size * count;
  // `sent` never passes the body size, so `n` is never negative; returning 0 tells libcurl the
  // body is finished.
  const std::size_t n = std::min(room, x->body->size() - x->sent);
  std::memcpy(buffer, x->body->data() + x->sent, n);
  x->sent += n;
  return n;
}

std::size_t WriteReply(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<Exchange*>(user)->reply.append(data, size * count);
  return size * count;
}

// libcurl calls this once per header line, the status line included. The name is compared in lower
// case, the value is trimmed of blanks and line ends, and a later x-oss-request-id replaces an
// earlier one.
std::size_t ReadHeader(char* data, std::size_t size, std::size_t count, void* user) {
  const std::size_t n = size * count;
  std::string line(data, n);
  const std::size_t colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "x-oss-request-id") {
      std::string value = line.substr(colon + 1);
      const char* ws = " \t\r\n";
      const std::size_t b = value.find_first_not_of(ws);
      const std::size_t e = value.find_last_not_of(ws);
      static_cast<Exchange*>(user)->request_id =
          b == std::string::npos ? std::string() : value.substr(b, e - b + 1);
    }
  }
  return n;
}

}  // namespace

// Unreserved characters and '/' are kept so the key's path segments stay segments: "a b/c.zip"
// becomes "a%20b/c.zip", and each byte of a UTF-8 character is encoded on its own.
std::string OssEncodeKey(const std::string& key) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : key) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.' || c == '~' || c == '/';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string OssObjectUrl(const std::string& endpoint, const std::string& bucket,
                         const std::string& key) {
  std::string hostPort = endpoint;
  const std::string https = "https://";
  if (hostPort.compare(0, https.size(), https) == 0) {
    hostPort = hostPort.substr(https.size());
  } else if (hostPort.find("://") != std::string::npos) {
    return std::string();  // plain http or another scheme: never unverified
  }
  while (!hostPort.empty() && hostPort.back() == '/') hostPort.pop_back();
  if (hostPort.empty() || bucket.empty() || hostPort.find('/') != std::string::npos)
    return std::string();

  // The port is stripped only for the address test; find gives npos when there is no port, and the
  // substring is then the whole text.
  const std::string host = hostPort.substr(0, hostPort.find(':'));
  if (IsIpv4(host)) return https + hostPort + "/" + bucket + "/" + OssEncodeKey(key);
  return https + bucket + "." + hostPort + "/" + OssEncodeKey(key);
}

std::string OssAuthorization(const std::string& accessKeyId, const std::string& accessKeySecret,
                             const std::string& verb, const std::string& contentMd5,
                             const std::string& contentType, const std::string& date,
                             const std::string& canonicalizedHeaders,
                             const std::string& canonicalizedResource) {
  // No x-oss- headers are sent here, so callers pass empty canonicalized headers and the resource
  // follows the date line directly.
  const std::string toSign = verb + "\n" + contentMd5 + "\n" + contentType + "\n" + date + "\n" +
                             canonicalizedHeaders + canonicalizedResource;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  HMAC(EVP_sha1(), accessKeySecret.data(), static_cast<int>(accessKeySecret.size()),
       reinterpret_cast<const unsigned char*>(toSign.data()), toSign.size(), digest, &digestLength);
  return "OSS " + accessKeyId + ":" + Base64(digest, digestLength);
}

std::string OssContentMd5(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  EVP_Digest(data.data(), data.size(), digest, &digestLength, EVP_md5(), nullptr);
  return Base64(digest, digestLength);
}

// Seconds 0 give "Thu, 01 Jan 1970 00:00:00 GMT"; day and month names are fixed English whatever
// the locale.
std::string OssHttpDate(long long unixSeconds) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const time_t t = static_cast<time_t>(unixSeconds);
  struct tm utc {};
  gmtime_r(&t, &utc);
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday],
                utc.tm_mday, kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                utc.tm_sec);
  return text;
}

OssError ParseOssError(const std::string& xml) {
  OssError error;
  error.code = XmlElement(xml, "Code");
  error.message = XmlElement(xml, "Message");
  error.request_id = XmlElement(xml, "RequestId");
  return error;
}

bool OssPutObjectFromFile(const OssLocation& where, const std::string& key,
                          const std::string& path, OssError* error) {
  OssError local;
  // With no caller's error, results go to a local one, so the code below can always write to
  // `err`; it is reset first so no stale fields remain.
  OssError& err = error != nullptr ? *error : local;
  err = OssError();

  const std::string url = OssObjectUrl(where.endpoint, where.bucket, key);
  if (url.empty()) {
    err.code = "ClientError:endpoint";
    err.message = "object storage endpoint is not usable: " + where.endpoint;
    POS_LOG("PutObject " << key << ": " << err.message);
    return false;
  }

  // Only a regular file: a device such as /dev/zero would never end.
  struct stat st {};
  std::string body;
  if (stat(path.c_str(), &st) != 0) {
    err.code = "ClientError:file";
    err.message = "cannot open " + path + " (" + std::strerror(errno) + ")";
  } else if (!S_ISREG(st.st_mode)) {
    err.code = "ClientError:file";
    err.message = "not a regular file: " + path;
  } else {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      err.code = "ClientError:file";
      err.message = "cannot open " + path + " (" + std::strerror(errno) + ")";
    } else {
      body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (in.bad()) {
        err.code = "ClientError:file";
        err.message = "cannot read " + path;
      }
    }
  }
  // Every file failure above sets a code, so an empty code means the whole file is in `body`.
  if (!err.code.empty()) {
    POS_LOG("PutObject " << key << ": " << err.message);
    return false;
  }

  // The date is made once because the Date header and the signed string must carry the same text.
  const std::string date = OssHttpDate(static_cast<long long>(std::time(nullptr)));
  const std::string md5 = OssContentMd5(body);
  const std::string authorization =
      OssAuthorization(where.access_key_id, where.access_key_secret, "PUT", md5, kContentType,
                       date, "", "/" + where.bucket + "/" + key);

  Exchange x;
  x.body = &body;
  char curlError[CURL_ERROR_SIZE] = {0};
  // If no handle can be had, the code stays CURLE_FAILED_INIT and is reported as a client error.
  CURLcode code = CURLE_FAILED_INIT;
  long status = 0;
  CurlHandle handle;
  if (CURL* curl = handle.get()) {
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, ("Date: " + date).c_str());
    headers = curl_slist_append(headers, (std::string("Content-Type: ") + kContentType).c_str());
    headers = curl_slist_append(headers, ("Content-MD5: " + md5).c_str());
    headers = curl_slist_append(headers, ("Authorization: " + authorization).c_str());
    headers = curl_slist_append(headers, "Expect:");  // send the body at once, no 100-continue

    code = ApplyHttpsPolicy(curl, url, where.ca_file, kConnectTimeoutMs);
    // After the first failing option nothing more is set and perform is skipped; `code` keeps that
    // first failure.
    auto set = [&](CURLoption option, auto value) {
      if (code == CURLE_OK) code = curl_easy_setopt(curl, option, value);
    };
    set(CURLOPT_ERRORBUFFER, curlError);
    set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    set(CURLOPT_UPLOAD, 1L);
    set(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body.size()));
    set(CURLOPT_READFUNCTION, &ReadBody);
    set(CURLOPT_READDATA, static_cast<void*>(&x));
    set(CURLOPT_WRITEFUNCTION, &WriteReply);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&x));
    set(CURLOPT_HEADERFUNCTION, &ReadHeader);
    set(CURLOPT_HEADERDATA, static_cast<void*>(&x));
    set(CURLOPT_HTTPHEADER, headers);
    if (code == CURLE_OK) code = curl_easy_perform(curl);
    if (code == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // The header list is freed only after perform, because libcurl reads it during the transfer.
    curl_slist_free_all(headers);
  }

  if (code != CURLE_OK) {
    err.code = "ClientError:" + std::to_string(static_cast<int>(code));
    // libcurl's own detail text is used when it wrote one; otherwise the generic text for the code
    // is used.
    err.message = curlError[0] != '\0' ? curlError : curl_easy_strerror(code);
    POS_LOG("PutObject " << key << " to " << url << " failed: " << err.message);
    return false;
  }
  if (status >= 200 && status < 300) return true;

  // A non-2xx reply reads its error from the XML body; the header request id fills in when the
  // body has none, and the bare HTTP status fills in when the body has neither code nor message.
  err = ParseOssError(x.reply);
  if (err.request_id.empty()) err.request_id = x.request_id;
  if (err.code.empty() && err.message.empty()) err.message = "HTTP " + std::to_string(status);
  POS_LOG("PutObject " << key << " to " << url << " answered HTTP " << status << ": " << err.code);
  return false;
}

bool UploadDump(const std::string& path, const std::string& key) {
  // The API's CA file is used for object storage too, since the deployment settings hold no CA
  // file of their own for it.
  const DeployConfig& config = GetDeployConfig();
  OssLocation where;
  where.endpoint = config.oss_endpoint;
  where.bucket = config.oss_bucket;
  where.access_key_id = config.oss_access_key_id;
  where.access_key_secret = config.oss_access_key_secret;
  where.ca_file = config.api_ca_file;

  OssError error;
  if (OssPutObjectFromFile(where, key, path, &error)) return true;
  // The fail line goes to standard output with line breaks turned into blanks, so it stays a
  // single line.
  std::cout << "PutObject fail" << ",code:" << OneLine(error.code)
            << ",message:" << OneLine(error.message)
            << ",requestId:" << OneLine(error.request_id) << std::endl;
  return false;
}

}  // namespace pos
