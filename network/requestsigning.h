// Signing and encoding of a platform request's parameters.
//
// The parameter set is a map ordered by byte-wise comparison of the names.
// The signing text is every "name=value" in map order, values raw, joined by
// "&". The key is the upper-case hex MD5 of the password bytes (or the key
// inside a remembered password key, network/rememberedpassword.h); the signature
// is the upper-case hex MD5 of signing text + key. The posted body is every
// "name=encoded value" in map order joined by "&"; names are not encoded.
// Threads: any (pure functions).
#pragma once

#include <map>
#include <string>

namespace pos {

using RequestParams = std::map<std::string, std::string>;

// Form encoding of one value, byte by byte: ASCII letters, digits and
// "-" "_" "." "~" stay, a space becomes "+", any other byte becomes "%XX"
// (upper-case hex).
std::string FormEncodeValue(const std::string& value);

// "name=value&name=value..." with raw values.
std::string SigningText(const RequestParams& params);

// Upper-case hex MD5 of (signing text of params + SigningKey(password)); the
// password may be a remembered password key.
std::string SignParams(const RequestParams& params, const std::string& password);

// "name=encoded value&..." in map order.
std::string EncodeFormBody(const RequestParams& params);

// The complete body of one request: the caller's params with "username",
// "nonce" ("123456"), "timestamp" and "url" set (replacing the caller's),
// signed, then "url" removed and "sign" added.
std::string BuildSignedBody(RequestParams params, const std::string& account,
                            const std::string& password, const std::string& url,
                            const std::string& timestamp);

}  // namespace pos
