// MD5 through OpenSSL's EVP digest interface.
#include "network/md5.h"

#include <openssl/evp.h>

#include <cstdio>

#include "tool/logging.h"

namespace pos {

// Each digest byte becomes two hex digits, high half first: the byte 0xA5 gives "a5". MD5's 16
// bytes give 32 characters.
std::string Md5Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1) {
    POS_LOG("md5 digest failed");
    return std::string();
  }
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0F];
  }
  return hex;
}

}  // namespace pos
