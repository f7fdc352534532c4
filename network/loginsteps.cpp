// The login steps: version check, account clean-up, login, saving.
#include "network/loginsteps.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "network/apireply.h"
#include "network/cmorvantohttpclient.h"
#include "network/logincredentials.h"
#include "network/rememberedpassword.h"
#include "platform/programversion.h"
#include "tool/logging.h"
#include "tool/settings.h"
#include "tool/settingscatalogue.h"
#include "tool/textcodec.h"

namespace pos {
namespace {

constexpr const char* kNetworkError = "网络请求出错";
constexpr const char* kFormatError = "服务器返回数据格式错误";
constexpr const char* kRefusedPrefix = "response failed! message:";
constexpr const char* kEmptyAccount = "用户名不能为空";
constexpr const char* kEmptyPassword = "密码不能为空";
constexpr const char* kLoginFailedPrefix = "登录失败：";

LoginOutcome Failed(const std::string& text) {
  POS_LOG("login attempt ended: " << text);
  LoginOutcome outcome;
  outcome.kind = LoginOutcome::Kind::kFailed;
  outcome.text = text;
  return outcome;
}

// A failure of the network or the platform rather than of the account.
LoginOutcome Unanswered(const std::string& text) {
  LoginOutcome outcome = Failed(text);
  outcome.retryable = true;
  return outcome;
}

// Cuts U+0020 (and no other character) from both ends.
std::string CutBlanks(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  const std::size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// Splits "1.0.10.0" into its numbers as digit strings without leading
// zeros; false when a part is empty or holds anything but digits.
bool VersionNumbers(const std::string& text, std::vector<std::string>* numbers) {
  numbers->clear();
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string part =
        text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (part.empty() || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return false;
    }
    const std::size_t nonZero = part.find_first_not_of('0');
    numbers->push_back(nonZero == std::string::npos ? "" : part.substr(nonZero));
    if (dot == std::string::npos) return true;
    start = dot + 1;
  }
}

// Digit strings without leading zeros compare by length, then by digits;
// so numbers of any size compare without overflow.
int CompareNumbers(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// Step 1: the version check. True when the steps go on to the login.
bool CheckVersion(LoginOutcome* outcome) {
  std::string response;
  if (!CMorvantoHttpClient::Request("/version/getwindowsversion", {}, response)) {
    *outcome = Unanswered(kNetworkError);
    return false;
  }
  rapidjson::Document doc;
  std::string errmsg;
  switch (CheckEnvelope(response, doc, &errmsg)) {
    case EnvelopeCheck::kSyntaxError:
    case EnvelopeCheck::kIncomplete:
      POS_LOG("version reply unusable: " << LogExcerpt(response));
      *outcome = Unanswered(kFormatError);
      return false;
    case EnvelopeCheck::kRefused:
      *outcome = Failed(kRefusedPrefix + errmsg);
      return false;
    case EnvelopeCheck::kAccepted:
      break;
  }
  // Both members must be strings; a reply without them is as unusable as
  // one without "data", and nothing is guessed from it.
  const rapidjson::Value* data = JsonMember(&doc, "data");
  const rapidjson::Value* newest = JsonMember(data, "newest_version");
  const rapidjson::Value* url = JsonMember(data, "url");
  if (newest == nullptr || !newest->IsString() || url == nullptr || !url->IsString()) {
    POS_LOG("version reply without the strings newest_version and url: " << LogExcerpt(response));
    *outcome = Failed(kFormatError);
    return false;
  }
  outcome->updateUrl.assign(url->GetString(), url->GetStringLength());
  const std::string newestVersion(newest->GetString(), newest->GetStringLength());
  const std::string running = platform::GetProgramVersion();
  int order = 0;
  if (!CompareVersions(running, newestVersion, &order)) {
    POS_LOG("version check: running \"" << running << "\", newest \"" << newestVersion
                                        << "\" cannot be compared; no update offered");
    return true;
  }
  if (order < 0) {
    POS_LOG("version check: running " << running << ", newest " << newestVersion
                                      << ", update from " << outcome->updateUrl);
    outcome->kind = LoginOutcome::Kind::kNeedUpdate;
    return false;
  }
  POS_LOG("version check: running " << running << ", newest " << newestVersion);
  return true;
}

// What is remembered of the password: its key, never the password itself.
std::string RememberedKey(const std::string& password) {
  return IsRememberedPasswordKey(password) ? password : RememberedPasswordKey(password);
}

}  // namespace

int LoginRetryDelaySeconds(int retry) {
  constexpr int kFirst = 5;
  constexpr int kLongest = 60;
  int delay = kFirst;
  for (int i = 0; i < retry && delay < kLongest; ++i) delay *= 2;
  return delay < kLongest ? delay : kLongest;
}

bool CompareVersions(const std::string& a, const std::string& b, int* order) {
  std::vector<std::string> left;
  std::vector<std::string> right;
  if (!VersionNumbers(a, &left) || !VersionNumbers(b, &right)) return false;
  const std::size_t count = std::max(left.size(), right.size());
  left.resize(count);
  right.resize(count);
  *order = 0;
  for (std::size_t i = 0; i < count && *order == 0; ++i) *order = CompareNumbers(left[i], right[i]);
  return true;
}

std::string CleanAccount(const std::u16string& typed) {
  std::u16string account = typed;
  const std::size_t colon = account.find(u'\uFF1A');
  if (colon != std::u16string::npos) account[colon] = u':';
  return CutBlanks(Utf16ToUtf8(account));
}

std::string CleanPassword(const std::u16string& typed) { return CutBlanks(Utf16ToUtf8(typed)); }

LoginOutcome RunLoginSteps(const LoginInput& input) {
  const std::string account = CleanAccount(input.account);
  const std::string password = CleanPassword(input.password);
  // The version request is signed like every request; with the account
  // being logged in it is signed by someone the platform knows, also at
  // the very first login when no account was set before.
  if (!account.empty() && !password.empty()) SetLoginAccount(account, password);

  LoginOutcome outcome;
  if (!CheckVersion(&outcome)) return outcome;
  const std::string url = outcome.updateUrl;

  if (account.empty()) return Failed(kEmptyAccount);
  if (password.empty()) return Failed(kEmptyPassword);

  std::string errmsg;
  bool unanswered = false;
  if (!CMorvantoHttpClient::Login(errmsg, &unanswered)) {
    LoginOutcome failed = unanswered ? Unanswered(kLoginFailedPrefix + errmsg) : Failed(kLoginFailedPrefix + errmsg);
    failed.updateUrl = url;
    return failed;
  }

  // The two options first, unsaved; then the remembered account (saved);
  // then the last account, whose save writes the options as well.
  std::string remembered;
  if (input.autoLogin) {
    SetParam(kSettingIsAutoLogin, "1", false);
    SetParam(kSettingIsRememberPassword, "1", false);
    remembered = RememberedKey(password);
  } else {
    SetParam(kSettingIsAutoLogin, "0", false);
    SetParam(kSettingIsRememberPassword, input.rememberPassword ? "1" : "0", false);
    if (input.rememberPassword) remembered = RememberedKey(password);
  }
  SetUser(account, remembered, true);
  SetParam(kLastLoginUsername, account, true);
  POS_LOG("login succeeded for " << account);

  outcome.kind = LoginOutcome::Kind::kLoggedIn;
  outcome.account = account;
  outcome.updateUrl = url;
  return outcome;
}

}  // namespace pos
