// The login credentials: who signs the platform requests and where they go.
//
//   account, password  typed in the login window (or, for a remembered
//                      account, its remembered password key); every request
//                      is signed with them (the password never leaves the
//                      machine)
//   api_base_url       the platform's API base URL, every endpoint path is
//                      appended to it; from deploy.ini ([api] base_url) or the
//                      compiled-in default until a setter replaces it
//   api_ca_file        an extra CA certificate file trusted besides the system
//                      store ([api] ca_file); "" = the system store alone
//   shop_ids           the account's shops joined by ",", written by a
//                      successful login
//
// One process-wide set under its own lock; readers get a copy.
// Threads: every function may be called from any thread. The setters run
// during login (login worker or UI thread); requests read a copy from the UI
// thread, the login worker and the push workers.
#pragma once

#include <string>

namespace pos {

struct LoginCredentials {
  std::string account;
  std::string password;
  std::string api_base_url;
  std::string api_ca_file;
  std::string shop_ids;
};

// A copy of the current set (the deployment values are read on first use).
LoginCredentials GetLoginCredentials();

void SetLoginAccount(const std::string& account, const std::string& password);
void SetApiBaseUrl(const std::string& url);
void SetApiCaFile(const std::string& path);
void SetShopIds(const std::string& shopIds);

}  // namespace pos
