// The login steps of the login window, without any window: the version
// check, the account clean-up and checks, the account check against the
// platform, and saving the choices and the remembered account. The window
// hands in what the operator entered and shows what comes back.
//
//   0. the account and password are cleaned up (below) and, when neither
//      is empty, set as the login credentials, which sign every request;
//   1. "/version/getwindowsversion"; a running version older than
//      "newest_version" (compared number by number) ends the steps with
//      kNeedUpdate and the download address;
//   2. neither account nor password may be empty once the account's first
//      full-width colon "：" became ":" and blanks (U+0020 only) were cut
//      from both ends of each;
//   3. CMorvantoHttpClient::Login checks the credentials;
//   4. on success the two options and the remembered account are saved;
//      what is remembered is the password's key ("{MD5}" + key), never the
//      password. A remembered key handed in as the password (the window's
//      fixed mask stood for it) signs like the password it came from.
// Every failure ends with kFailed and the text the operator sees; it is
// marked retryable when the network or the platform failed (no answer, or
// an answer that is not a reply at all), never when the platform refused
// the account or the input was incomplete. The password is never written
// to the log.
//
// Threads: RunLoginSteps runs on a login worker thread (one at a time);
// it uses only thread-safe stores. The helpers are pure functions.
#pragma once

#include <string>

namespace pos {

struct LoginInput {
  std::u16string account;   // as typed in accountedit
  std::u16string password;  // as typed in pwdedit, or the remembered key the mask stands for
  bool autoLogin = false;         // login_auto_login selected
  bool rememberPassword = false;  // login_remember_password selected
};

struct LoginOutcome {
  enum class Kind { kFailed, kNeedUpdate, kLoggedIn };
  Kind kind = Kind::kFailed;
  std::string text;        // kFailed: the text for loginresult (UTF-8)
  bool retryable = false;  // kFailed: the same input may log in once the platform answers
  std::string updateUrl;   // "url" of the version reply, once it was read
  std::string account;     // kLoggedIn: the account as it was logged in
};

LoginOutcome RunLoginSteps(const LoginInput& input);

// Compares two versions of dot-separated decimal numbers, number by number;
// missing trailing numbers count as 0 (1.0 equals 1.0.0.0). Returns false
// when either text is not such a version; otherwise `order` is negative,
// zero or positive as `a` is older than, equal to or newer than `b`.
// The wait before the automatic retry number `retry` (0 for the first) of
// a login that failed on the network or the platform: 5 seconds, doubling
// with each retry, at most 60 seconds.
int LoginRetryDelaySeconds(int retry);

bool CompareVersions(const std::string& a, const std::string& b, int* order);

// The account as it is sent: the first "：" replaced by ":", then UTF-8,
// blanks cut from both ends.
std::string CleanAccount(const std::u16string& typed);
// The password as it is sent: UTF-8, blanks cut from both ends.
std::string CleanPassword(const std::u16string& typed);

}  // namespace pos
