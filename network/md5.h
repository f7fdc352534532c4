// MD5 digest (RFC 1321) of a byte string as 32 lower-case hexadecimal digits,
// computed by OpenSSL's digest interface. Used only to sign platform requests.
// Threads: any.
#pragma once

#include <string>

namespace pos {

// "" only if the digest could not be computed (logged).
std::string Md5Hex(const std::string& bytes);

}  // namespace pos
