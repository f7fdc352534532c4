// The platform API client: signed HTTPS form posts and the login check.
#include "network/cmorvantohttpclient.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <ctime>
#include <map>
#include <mutex>
#include <new>
#include <utility>

#include "network/apireply.h"
#include "network/logincredentials.h"
#include "network/requestsigning.h"
#include "tool/logging.h"

namespace {

constexpr long kConnectTimeoutSeconds = 8;
constexpr long kTotalTimeoutSeconds = 10;

// libcurl write callback: appends the reply body as it arrives. Returning
// less than was offered (out of memory) makes libcurl fail the transfer.
size_t AppendToResponse(char* data, size_t size, size_t count, void* userdata) {
  const size_t bytes = size * count;
  try {
    static_cast<std::string*>(userdata)->append(data, bytes);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return bytes;
}

// The trust store of every request: the system CAs plus the extra CA file,
// parsed once per CA file for the whole process instead of once per request
// (reading the system bundle costs some 20 ms of processor time, which a
// burst of orders would pay for every detail fetch). OpenSSL stores are
// reference-counted and safe to share between threads. A CA file that cannot
// be read is not cached, so each request reports it.
// The cache owns one reference to each store; a TLS context that took a
// store holds its own, so releasing the cache at exit is safe.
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

// libcurl TLS set-up callback: puts the shared trust store in place.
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

// Sets every option of one exchange; the first option libcurl refuses ends
// the set-up with its code.
CURLcode SetUpExchange(CURL* curl, const std::string& url, const std::string& body,
                       const std::string& caFile, std::string* response) {
  CURLcode code = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = curl_easy_setopt(curl, option, value);
  };
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  set(CURLOPT_TIMEOUT, kTotalTimeoutSeconds);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_POST, 1L);
  set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  set(CURLOPT_POSTFIELDS, body.c_str());
  set(CURLOPT_WRITEFUNCTION, &AppendToResponse);
  set(CURLOPT_WRITEDATA, static_cast<void*>(response));
  if (code != CURLE_OK) return code;

  // The shared store replaces the CA bundle libcurl would otherwise read for
  // every request. A TLS back end without the set-up callback keeps
  // libcurl's own loading (system CAs, or the extra CA file alone).
  if (curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &UseSharedTrustStore) == CURLE_OK) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    return curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, const_cast<void*>(static_cast<const void*>(&caFile)));
  }
  return caFile.empty() ? CURLE_OK : curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
}

}  // namespace

bool CMorvantoHttpClient::Request(const std::string& path,
                                  std::map<std::string, std::string> params,
                                  std::string& response) {
  const pos::LoginCredentials credentials = pos::GetLoginCredentials();
  const std::string url = credentials.api_base_url + path;
  const std::string timestamp = std::to_string(static_cast<long long>(std::time(nullptr)));
  const std::string body = pos::BuildSignedBody(std::move(params), credentials.account,
                                                credentials.password, url, timestamp);

  CURLcode code = CURLE_FAILED_INIT;  // no handle: counted as code 2
  if (CURL* curl = curl_easy_init()) {
    code = SetUpExchange(curl, url, body, credentials.api_ca_file, &response);
    if (code == CURLE_OK) code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
  }

  if (path == "/goodstype/getlist") POS_LOG("response:" << pos::LogExcerpt(response));
  if (code != CURLE_OK) {
    POS_LOG("request error, ret value:" << static_cast<int>(code));
    return false;
  }
  return true;
}

bool CMorvantoHttpClient::Login(std::string& errmsg, bool* unanswered) {
  static const char* const kIllegal = "message 非法！";
  static const char* const kMerchantOnly = "墨凡托PC版仅支持商户类型的子账号登录";

  bool unusable = true;
  if (unanswered == nullptr) unanswered = &unusable;
  *unanswered = true;
  std::string response;
  if (!Request("/login/login", {}, response)) {
    POS_LOG("network failed!");
    errmsg = "network failed!";
    return false;
  }

  // A reply without a success code, data or shop list is refused rather than
  // taken for an accepted login; the shop id list then keeps its old value.
  rapidjson::Document doc;
  const rapidjson::Value* errcode = nullptr;
  if (pos::ParseJsonReply(response, doc)) errcode = pos::JsonMember(&doc, "errcode");
  if (errcode == nullptr) {
    POS_LOG(kIllegal);
    errmsg = kIllegal;
    return false;
  }
  if (!pos::IsZeroCode(errcode)) {
    *unanswered = false;
    const std::string message = pos::JsonValueText(pos::JsonMember(&doc, "errmsg"));
    POS_LOG("login failed! message:" << message);
    errmsg = message;
    return false;
  }

  const rapidjson::Value* data = pos::JsonMember(&doc, "data");
  if (data == nullptr || !data->IsObject()) {
    POS_LOG(kIllegal);
    errmsg = kIllegal;
    return false;
  }
  const std::string role = pos::JsonValueText(pos::JsonMember(data, "role_type"));
  if (role != "1" && role != "9") {
    *unanswered = false;
    POS_LOG(kMerchantOnly);
    errmsg = kMerchantOnly;
    return false;
  }

  // Shop ids are strings (a 32-bit integer is taken as its decimal text);
  // any other element makes the list unusable.
  const rapidjson::Value* shops = pos::JsonMember(data, "shop_ids");
  std::string shopIds;
  bool usable = shops != nullptr && shops->IsArray();
  if (usable) {
    for (const rapidjson::Value& shop : shops->GetArray()) {
      if (!shop.IsString() && !shop.IsInt()) {
        usable = false;
        break;
      }
      shopIds += pos::JsonValueText(&shop);
      shopIds += ',';
    }
  }
  if (!usable) {
    POS_LOG(kIllegal);
    errmsg = kIllegal;
    return false;
  }
  if (!shopIds.empty()) shopIds.pop_back();
  pos::SetShopIds(shopIds);
  return true;
}

std::string CMorvantoHttpClient::GetShopIds() { return pos::GetLoginCredentials().shop_ids; }
