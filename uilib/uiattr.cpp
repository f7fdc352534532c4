// Layout attribute value parsers (see uiattr.h).
#include "uilib/uiattr.h"

#include <cerrno>
#include <cstdlib>

namespace uilib {
namespace {

std::string Trim(const std::string& s) {
  // An all-blank string trims to empty.
  std::size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::string();
  std::size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Splits at ',' and parses `count` integers.
bool ParseInts(const std::string& s, int count, int* values) {
  std::size_t start = 0;
  for (int i = 0; i < count; ++i) {
    std::size_t comma = s.find(',', start);
    // Exactly count-1 commas are required: with count 4, "1,2,3" fails at the third part (no
    // comma, not last) and "1,2,3,4,5" fails at the fourth (a comma after the last). Parts are
    // trimmed by ParseInt, so "1, 2" works.
    if ((comma == std::string::npos) != (i == count - 1)) return false;
    std::string part = s.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!ParseInt(part, &values[i])) return false;
    start = comma + 1;
  }
  return true;
}

}  // namespace

bool ParseBool(const std::string& s, bool* out) {
  std::string t = Trim(s);
  // Only these exact words or digits after trimming are accepted ("True" fails), and *out is
  // untouched on failure.
  if (t == "true" || t == "1") {
    *out = true;
    return true;
  }
  if (t == "false" || t == "0") {
    *out = false;
    return true;
  }
  return false;
}

bool ParseInt(const std::string& s, int* out) {
  std::string t = Trim(s);
  if (t.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(t.c_str(), &end, 10);
  // The whole trimmed text must be the number: "12px" and "" fail, as do values beyond ±1000000000
  // or outside long.
  if (errno != 0 || end == t.c_str() || *end != '\0' || v < -1000000000L || v > 1000000000L) return false;
  *out = static_cast<int>(v);
  return true;
}

bool ParseRect(const std::string& s, RECT* out) {
  int v[4];
  if (!ParseInts(s, 4, v)) return false;
  *out = RECT{v[0], v[1], v[2], v[3]};
  return true;
}

bool ParseSize(const std::string& s, SIZE* out) {
  int v[2];
  if (!ParseInts(s, 2, v)) return false;
  *out = SIZE{v[0], v[1]};
  return true;
}

bool ParseColor(const std::string& s, DWORD* out) {
  std::string t = Trim(s);
  std::string hex;
  if (!t.empty() && t[0] == '#') {
    hex = t.substr(1);
  } else if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    hex = t.substr(2);
  } else {
    return false;
  }
  // "#" alone leaves an empty hex string and fails here; "#336699" becomes 0xFF336699 and
  // "0x80FF0000" keeps 0x80 as its top byte.
  if (hex.size() != 6 && hex.size() != 8) return false;
  DWORD v = 0;
  for (char c : hex) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return false;
    }
    v = (v << 4) | static_cast<DWORD>(d);
  }
  if (hex.size() == 6) v |= 0xFF000000u;  // no alpha given: opaque
  *out = v;
  return true;
}

// Parses name="value" or name='value' pairs separated by blanks; values are taken raw, with no
// escapes, up to the next matching quote. For `text="a b" width='10'` the result is (text, a b),
// (width, 10); an empty string gives an empty list and true, and *out is set only on success.
bool ParseAttributeList(const std::string& s, std::vector<std::pair<std::string, std::string>>* out) {
  std::vector<std::pair<std::string, std::string>> result;
  std::size_t i = 0;
  auto skipBlanks = [&] {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
  };
  while (true) {
    skipBlanks();
    if (i >= s.size()) break;
    std::size_t nameStart = i;
    while (i < s.size() && s[i] != '=' && s[i] != ' ' && s[i] != '\t') ++i;
    std::string name = s.substr(nameStart, i - nameStart);
    skipBlanks();
    if (name.empty() || i >= s.size() || s[i] != '=') return false;
    ++i;
    skipBlanks();
    if (i >= s.size() || (s[i] != '"' && s[i] != '\'')) return false;
    char quote = s[i++];
    std::size_t close = s.find(quote, i);
    if (close == std::string::npos) return false;
    result.emplace_back(name, s.substr(i, close - i));
    i = close + 1;
  }
  *out = std::move(result);
  return true;
}

}  // namespace uilib
