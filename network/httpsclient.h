// The one HTTPS layer of the program: the TLS policy, written once, and a
// libcurl easy handle that cleans itself up. Used by the API client
// (network/cmorvantohttpclient.h), the installer download
// (network/updatedownload.h) and the crash upload (tool/ossupload.h).
//
// The policy (ApplyHttpsPolicy): only https, also after a redirect; the
// peer's certificate and host name are always verified, against the system
// CA store plus an optional extra CA file (deploy.ini [api] ca_file). The
// store of each CA file is parsed once per process and shared by every
// connection (reading the system bundle costs some 20 ms of processor
// time); a CA file that cannot be read is not cached, so each connection
// reports it and fails with CURLE_SSL_CACERT_BADFILE. No signals.
//
// Kept-alive connections (ThreadHttpsHandle): each thread that sends API
// requests keeps one easy handle for its whole life, so the connection to
// the platform stays open between requests (HTTP keep-alive) and a new
// connection of that thread resumes the TLS session of an earlier one.
// Before, every request used a fresh handle and so a new TCP connection and
// TLS handshake; each request is still built and signed afresh.
//
// curl_global_init must have run once in the process before any of this.
//
// Threads: everything may be called from any thread. A CurlHandle belongs
// to one thread at a time; ThreadHttpsHandle is the calling thread's own.
#pragma once

#include <curl/curl.h>

#include <string>

namespace pos {

// An easy handle released when the object goes.
class CurlHandle {
 public:
  CurlHandle() : curl_(curl_easy_init()) {}
  ~CurlHandle() {
    if (curl_ != nullptr) curl_easy_cleanup(curl_);
  }
  CurlHandle(const CurlHandle&) = delete;
  CurlHandle& operator=(const CurlHandle&) = delete;

  CURL* get() const { return curl_; }
  explicit operator bool() const { return curl_ != nullptr; }

 private:
  CURL* curl_;
};

// Sets the TLS policy and the common options on `curl`: the URL, https
// only (redirects too), no signals, verification of peer and host against
// the system store plus `caFile` (empty: none), the connect time-out.
// `caFile` is read during the transfer and must outlive it. The first
// option libcurl refuses ends the set-up with its code.
CURLcode ApplyHttpsPolicy(CURL* curl, const std::string& url, const std::string& caFile,
                          long connectTimeoutMs);

// The calling thread's kept-alive handle, its options reset to libcurl's
// defaults (its open connections, TLS sessions and DNS cache stay); nullptr
// when none could be made. A `caFile` other than at the thread's last call
// gives a new handle (connections and sessions verified against another
// trust store are not used). Released when the thread ends.
CURL* ThreadHttpsHandle(const std::string& caFile);

// True when a transfer on `curl` failed with `code` because a connection
// it reused had died: the connection was taken from the cache (no new one
// was opened) and not one byte of a reply arrived.
bool FailedOnReusedConnection(CURL* curl, CURLcode code);

}  // namespace pos
