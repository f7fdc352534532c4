// Request signing: signing text, MD5 signature, form body.
#include "network/requestsigning.h"

#include <cctype>

#include "network/md5.h"
#include "network/rememberedpassword.h"

namespace pos {
namespace {

std::string UpperCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Every byte outside these letters, digits and four marks is escaped by FormEncodeValue.
bool KeptAsIs(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '_' || c == '.' || c == '~';
}

}  // namespace

std::string FormEncodeValue(const std::string& value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Each byte grows to at most three characters, so one reservation covers the worst case.
  out.reserve(value.size() * 3);
  for (char ch : value) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (KeptAsIs(c)) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      // Example: byte 0xE4 gives 0xE4 >> 4 = 14, 'E', and 0xE4 & 0x0F = 4, '4', so it becomes
      // "%E4".
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string SigningText(const RequestParams& params) {
  std::string text;
  for (const auto& [name, value] : params) {
    if (!text.empty()) text += '&';
    text += name;
    text += '=';
    text += value;
  }
  return text;
}

std::string SignParams(const RequestParams& params, const std::string& password) {
  const std::string key = SigningKey(password);
  // Example: params {a: "1", b: "x y"} with key K hash "a=1&b=x y" followed by K; values are
  // signed raw even though the body carries them encoded.
  return UpperCase(Md5Hex(SigningText(params) + key));
}

std::string EncodeFormBody(const RequestParams& params) {
  std::string body;
  for (const auto& [name, value] : params) {
    if (!body.empty()) body += '&';
    body += name;
    body += '=';
    body += FormEncodeValue(value);
  }
  return body;
}

std::string BuildSignedBody(RequestParams params, const std::string& account,
                            const std::string& password, const std::string& url,
                            const std::string& timestamp) {
  params["username"] = account;
  params["nonce"] = "123456";
  params["timestamp"] = timestamp;
  params["url"] = url;
  // Dropping "sign" before signing keeps a signature from ever covering itself.
  params.erase("sign");  // a caller's own "sign" is replaced, never signed
  const std::string sign = SignParams(params, password);
  // "url" is part of the signing text but is not sent, so it is removed only after the signature
  // is computed.
  params.erase("url");
  params["sign"] = sign;
  return EncodeFormBody(params);
}

}  // namespace pos
