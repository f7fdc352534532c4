// Broker credentials of a shop's program.
#include "brokercredentials.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace sandbox {

std::string BrokerClientId(const std::string& groupId, const std::string& account) {
  return groupId + "@@@" + account;
}

std::string BrokerUserName(const std::string& accessKeyId, const std::string& instanceId) {
  return "Signature|" + accessKeyId + "|" + instanceId;
}

std::string BrokerPassword(const std::string& accessKeySecret, const std::string& clientId) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Keyed with the secret over the client id; a null result from OpenSSL gives "".
  if (HMAC(EVP_sha1(), accessKeySecret.data(), static_cast<int>(accessKeySecret.size()),
           reinterpret_cast<const unsigned char*>(clientId.data()), clientId.size(), digest,
           &length) == nullptr)
    return std::string();
  // Room for the Base64 of the largest digest plus the NUL that EVP_EncodeBlock writes; SHA-1's 20
  // bytes give 28 characters.
  unsigned char encoded[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  const int n = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
  // `n` excludes that NUL.
  return std::string(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(n));
}

}  // namespace sandbox
