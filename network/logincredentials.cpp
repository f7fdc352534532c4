// The process-wide login credentials and their lock.
#include "network/logincredentials.h"

#include <mutex>

#include "tool/deployconfig.h"

namespace pos {
namespace {

// A function-local static mutex is built on its first call, so the lock exists before any caller
// takes it, whatever the order in which other files' statics start.
std::mutex& CredentialsMutex() {
  static std::mutex mutex;
  return mutex;
}

// Starts with the deployment's API address; the caller holds the lock.
LoginCredentials& Credentials() {
  // The lambda runs once, at the first call, so the deployment config is read lazily; later
  // setters overwrite these fields.
  static LoginCredentials credentials = [] {
    LoginCredentials c;
    const DeployConfig& deploy = GetDeployConfig();
    c.api_base_url = deploy.api_base_url;
    c.api_ca_file = deploy.api_ca_file;
    return c;
  }();
  return credentials;
}

}  // namespace

LoginCredentials GetLoginCredentials() {
  std::lock_guard<std::mutex> lock(CredentialsMutex());
  // Returns a copy made under the lock; later setters leave the caller's copy unchanged.
  return Credentials();
}

void SetLoginAccount(const std::string& account, const std::string& password) {
  // Both fields change under one lock, so a reader never sees a new account paired with the old
  // password.
  std::lock_guard<std::mutex> lock(CredentialsMutex());
  Credentials().account = account;
  Credentials().password = password;
}

void SetApiBaseUrl(const std::string& url) {
  std::lock_guard<std::mutex> lock(CredentialsMutex());
  Credentials().api_base_url = url;
}

void SetApiCaFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(CredentialsMutex());
  Credentials().api_ca_file = path;
}

void SetShopIds(const std::string& shopIds) {
  std::lock_guard<std::mutex> lock(CredentialsMutex());
  Credentials().shop_ids = shopIds;
}

}  // namespace pos
