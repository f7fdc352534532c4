// The TLS policy, the shared trust stores and the kept-alive handles.
#include "network/httpsclient.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <map>
#include <memory>
#include <mutex>

#include "tool/logging.h"

namespace pos {
namespace {

// The trust store of each extra CA file ("" = the system CAs alone). The
// cache owns one reference to each store; a TLS context that took a store
// holds its own, so releasing the cache at exit is safe. OpenSSL stores are
// reference-counted and safe to share between threads.
struct TrustStoreCache {
  std::mutex lock;
  std::map<std::string, X509_STORE*> stores;
  ~TrustStoreCache() {
    for (auto& entry : stores) X509_STORE_free(entry.second);
  }
};

X509_STORE* SharedTrustStore(const std::string& caFile) {
  static TrustStoreCache cache;
  std::lock_guard<std::mutex> guard(cache.lock);
  auto it = cache.stores.find(caFile);
  if (it != cache.stores.end()) return it->second;
  X509_STORE* store = X509_STORE_new();
  if (store == nullptr || X509_STORE_set_default_paths(store) != 1 ||
      (!caFile.empty() && X509_STORE_load_file(store, caFile.c_str()) != 1)) {
    X509_STORE_free(store);
    ERR_clear_error();
    return nullptr;
  }
  cache.stores.emplace(caFile, store);
  return store;
}

// libcurl TLS set-up callback of every new connection: the shared store.
CURLcode UseSharedTrustStore(CURL*, void* sslContext, void* userdata) {
  const std::string& caFile = *static_cast<const std::string*>(userdata);
  X509_STORE* store = SharedTrustStore(caFile);
  if (store == nullptr) {
    POS_LOG("cannot load the CA file " << caFile);
    return CURLE_SSL_CACERT_BADFILE;
  }
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslContext), store);
  return CURLE_OK;
}

// The calling thread's handle and the CA file its connections were
// verified with; cleaned up when the thread ends.
struct ThreadHandle {
  std::unique_ptr<CurlHandle> handle;
  std::string caFile;
};

}  // namespace

CURLcode ApplyHttpsPolicy(CURL* curl, const std::string& url, const std::string& caFile,
                          long connectTimeoutMs) {
  CURLcode code = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = curl_easy_setopt(curl, option, value);
  };
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (code != CURLE_OK) return code;

  // The shared store replaces the CA bundle libcurl would otherwise read for
  // every connection. A TLS back end without the set-up callback keeps
  // libcurl's own loading (system CAs, or the extra CA file alone).
  if (curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &UseSharedTrustStore) == CURLE_OK) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    return curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA,
                            const_cast<void*>(static_cast<const void*>(&caFile)));
  }
  return caFile.empty() ? CURLE_OK : curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
}

CURL* ThreadHttpsHandle(const std::string& caFile) {
  thread_local ThreadHandle mine;
  // Kept connections and TLS sessions were verified against the CA file
  // of their time: another one starts afresh.
  if (!mine.handle || !*mine.handle || mine.caFile != caFile) {
    mine.handle.reset();
    mine.handle = std::make_unique<CurlHandle>();
    mine.caFile = caFile;
  }
  CURL* curl = mine.handle->get();
  if (curl != nullptr) curl_easy_reset(curl);  // keeps connections and TLS sessions
  return curl;
}

bool FailedOnReusedConnection(CURL* curl, CURLcode code) {
  if (code != CURLE_SEND_ERROR && code != CURLE_RECV_ERROR && code != CURLE_GOT_NOTHING) return false;
  long connects = -1;
  long headerBytes = -1;
  curl_off_t bodyBytes = -1;
  if (curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &connects) != CURLE_OK ||
      curl_easy_getinfo(curl, CURLINFO_HEADER_SIZE, &headerBytes) != CURLE_OK ||
      curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &bodyBytes) != CURLE_OK) {
    return false;
  }
  return connects == 0 && headerBytes == 0 && bodyBytes == 0;
}

}  // namespace pos
