// The platform API client: signed HTTPS form posts and the login check.
#include "network/cmorvantohttpclient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <new>
#include <utility>

#include "network/apireply.h"
#include "network/httpsclient.h"
#include "network/logincredentials.h"
#include "network/requestsigning.h"
#include "tool/logging.h"

namespace {

constexpr long kConnectTimeoutMs = 8000;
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

// Requests that only read: sending one twice does no harm, so one that
// died on a kept-alive connection is sent again on a new one.
bool SafeToRepeat(const std::string& path) {
  static const std::string kListPrefix = "/order/get";
  static const std::string kListSuffix = "list";
  if (path == "/order/getorderrow" || path == "/goodstype/getlist" ||
      path == "/version/getwindowsversion") {
    return true;
  }
  return path.size() > kListPrefix.size() + kListSuffix.size() &&
         path.compare(0, kListPrefix.size(), kListPrefix) == 0 &&
         path.compare(path.size() - kListSuffix.size(), kListSuffix.size(), kListSuffix) == 0;
}

// The body of an action, handed to libcurl at most once. libcurl sends a
// request again by itself when a kept connection turns out dead before any
// reply came; for an action that may have reached the platform already,
// that must fail instead: the body cannot be rewound, and a second reading
// of it ends the transfer.
struct OnceBody {
  const std::string* body = nullptr;
  std::size_t sent = 0;
  bool ended = false;  // the whole body was handed out
};

size_t ReadOnce(char* buffer, size_t size, size_t count, void* userdata) {
  auto* once = static_cast<OnceBody*>(userdata);
  if (once->ended) return CURL_READFUNC_ABORT;
  const std::size_t n = std::min(size * count, once->body->size() - once->sent);
  std::memcpy(buffer, once->body->data() + once->sent, n);
  once->sent += n;
  once->ended = once->sent == once->body->size();
  return n;
}

int RefuseRewind(void* userdata, curl_off_t offset, int) {
  const auto* once = static_cast<const OnceBody*>(userdata);
  // Back to the start before a single byte went out is no repetition.
  return offset == 0 && once->sent == 0 ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_CANTSEEK;
}

// How an exchange uses connections.
enum class Connection {
  kKept,  // the thread's open connection when there is one, kept afterwards
  kNew,   // a new connection, kept afterwards (the retry of a read)
};

// Sets every option of one exchange; the first option libcurl refuses ends
// the set-up with its code. With `once` the body goes through it (an
// action), otherwise libcurl may send it again by itself (a read).
CURLcode SetUpExchange(CURL* curl, const std::string& url, const std::string& body,
                       const std::string& caFile, std::string* response, Connection connection,
                       OnceBody* once) {
  CURLcode code = pos::ApplyHttpsPolicy(curl, url, caFile, kConnectTimeoutMs);
  auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = curl_easy_setopt(curl, option, value);
  };
  set(CURLOPT_TIMEOUT, kTotalTimeoutSeconds);
  set(CURLOPT_TCP_KEEPALIVE, 1L);
  set(CURLOPT_FRESH_CONNECT, connection == Connection::kKept ? 0L : 1L);
  set(CURLOPT_POST, 1L);
  set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  if (once != nullptr) {
    once->body = &body;
    set(CURLOPT_READFUNCTION, &ReadOnce);
    set(CURLOPT_READDATA, static_cast<void*>(once));
    set(CURLOPT_SEEKFUNCTION, &RefuseRewind);
    set(CURLOPT_SEEKDATA, static_cast<void*>(once));
  } else {
    set(CURLOPT_POSTFIELDS, body.c_str());
  }
  set(CURLOPT_WRITEFUNCTION, &AppendToResponse);
  set(CURLOPT_WRITEDATA, static_cast<void*>(response));
  return code;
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
  const bool repeatable = SafeToRepeat(path);

  CURLcode code = CURLE_FAILED_INIT;  // no handle: counted as code 2
  if (CURL* curl = pos::ThreadHttpsHandle(credentials.api_ca_file)) {
    const std::size_t before = response.size();
    OnceBody once;
    code = SetUpExchange(curl, url, body, credentials.api_ca_file, &response, Connection::kKept,
                         repeatable ? nullptr : &once);
    if (code == CURLE_OK) code = curl_easy_perform(curl);
    // One more attempt, on a new connection, for a read whose kept-alive
    // connection had died unnoticed; never for an action.
    if (repeatable && pos::FailedOnReusedConnection(curl, code)) {
      POS_LOG("kept-alive connection dropped (" << static_cast<int>(code) << "), " << path
                                                << " sent again on a new connection");
      response.resize(before);
      code = SetUpExchange(curl, url, body, credentials.api_ca_file, &response, Connection::kNew, nullptr);
      if (code == CURLE_OK) code = curl_easy_perform(curl);
    }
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
