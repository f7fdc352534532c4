// Signature checking for the HTTPS test server.
#include "support/httpssigning.h"

#include <openssl/evp.h>

#include <cstdio>
#include <map>

namespace pos::test {

// Each digest byte becomes two upper-case hex characters, so an MD5 gives 32; a failing digest
// gives "" instead.
std::string UpperMd5(const std::string& bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  size_t length = 0;
  if (EVP_Q_digest(nullptr, "MD5", nullptr, bytes.data(), bytes.size(), md, &length) != 1)
    return std::string();
  std::string hex;
  char pair[3];
  for (size_t i = 0; i < length; ++i) {
    std::snprintf(pair, sizeof pair, "%02X", md[i]);
    hex += pair;
  }
  return hex;
}

namespace {

// Returns -1 for any character that is not a hex digit, which makes Unescape keep such a "%"
// sequence literally.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && HexDigit(s[i + 1]) >= 0 &&
               HexDigit(s[i + 2]) >= 0) {
      // A valid "%XX" becomes one byte, and the two digits are skipped.
      out += static_cast<char>(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

FormParams DecodeForm(const std::string& body) {
  FormParams params;
  // An empty body gives no parameters, but "a&" gives ("a","") and then an empty name with an
  // empty value from the text after the last "&".
  if (body.empty()) return params;
  size_t start = 0;
  while (start <= body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    const std::string pair = body.substr(start, end - start);
    const size_t eq = pair.find('=');
    if (eq == std::string::npos) params.emplace_back(Unescape(pair), std::string());
    else params.emplace_back(Unescape(pair.substr(0, eq)), Unescape(pair.substr(eq + 1)));
    start = end + 1;
  }
  return params;
}

std::string ExpectedSign(const FormParams& params, const std::string& url,
                         const std::string& password) {
  std::map<std::string, std::string> sorted;
  for (const auto& [name, value] : params) {
    if (name == "sign") continue;
    // A repeated name makes the whole signature "", which no request's sign can equal unless it is
    // also empty.
    if (!sorted.emplace(name, value).second) return std::string();
  }
  // "url" is set last, so it replaces any received parameter of that name.
  sorted["url"] = url;
  std::string text;
  for (const auto& [name, value] : sorted) {
    if (!text.empty()) text += "&";
    text += name + "=" + value;
  }
  // For params b=2, a=1 and url U, the text hashed is "a=1&b=2&url=U" followed by the 32-character
  // MD5 of the password.
  return UpperMd5(text + UpperMd5(password));
}

}  // namespace pos::test
