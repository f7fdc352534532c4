// Form decoding and the expected request signature.
#include "sandboxsignature.h"

#include <openssl/evp.h>

#include <cstdio>
#include <map>

namespace sandbox {
namespace {

// Maps one hex digit of either case to its value 0 to 15, or -1 for anything else, so Unescape can
// reject a malformed escape.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A "%" becomes a byte only when two hex digits follow it; "%4G" or a "%" at the very end is
// copied through literally, byte by byte.
std::string Unescape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      // For example "%E4" becomes the byte 14 * 16 + 4 = 228 (0xE4).
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

FormParams DecodeForm(const std::string& body) {
  FormParams params;
  std::size_t start = 0;
  // Empty pairs ("a=1&&b=2", or a trailing "&") are skipped, and the name and value are unescaped
  // separately, so an escaped "=" or "&" cannot split a pair.
  while (start < body.size()) {
    std::size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    const std::string pair = body.substr(start, end - start);
    if (!pair.empty()) {
      const std::size_t eq = pair.find('=');
      // A bare "flag" with no "=" gives the name "flag" with an empty value.
      if (eq == std::string::npos) params.emplace_back(Unescape(pair), std::string());
      else params.emplace_back(Unescape(pair.substr(0, eq)), Unescape(pair.substr(eq + 1)));
    }
    start = end + 1;
  }
  return params;
}

std::string FormValue(const FormParams& params, const std::string& name) {
  // With a repeated name, the first occurrence wins.
  for (const auto& [key, value] : params)
    if (key == name) return value;
  return std::string();
}

std::string UpperMd5(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  std::size_t length = 0;
  // A digest failure yields "", which ExpectedSign treats as "cannot sign".
  if (EVP_Q_digest(nullptr, "MD5", nullptr, bytes.data(), bytes.size(), digest, &length) != 1)
    return std::string();
  std::string hex;
  char pair[3];
  for (std::size_t i = 0; i < length; ++i) {
    std::snprintf(pair, sizeof pair, "%02X", digest[i]);
    hex += pair;
  }
  return hex;
}

std::string ExpectedSign(const FormParams& params, const std::string& url,
                         const std::string& password) {
  // std::map orders std::string keys by comparing chars as unsigned bytes, so "Zone" sorts before
  // "amount" and "amount" before "url".
  std::map<std::string, std::string> sorted;
  for (const auto& [name, value] : params) {
    if (name == "sign") continue;
    // A client-sent "url" or a repeated name makes the signature ambiguous, so "" is returned and
    // the request is refused.
    if (name == "url" || !sorted.emplace(name, value).second) return std::string();
  }
  // "url" is inserted after the loop so it takes its sorted place among the other names.
  sorted.emplace("url", url);
  std::string text;
  for (const auto& [name, value] : sorted) {
    if (!text.empty()) text += '&';
    text += name;
    text += '=';
    text += value;
  }
  // The key is the 32-character hex digest of the password, appended to the joined text before the
  // final digest.
  const std::string key = UpperMd5(password);
  if (key.empty()) return std::string();
  return UpperMd5(text + key);
}

}  // namespace sandbox
