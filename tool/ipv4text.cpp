// Dotted IPv4 text check.
#include "tool/ipv4text.h"

namespace pos {

bool IsDottedIpv4(const std::string& text) {
  if (text.empty() || text.size() > kMaxIpv4TextLength) return false;
  int parts = 0;
  std::size_t pos = 0;
  while (true) {
    const std::size_t start = pos;
    unsigned value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // Parts are at most a few digits long once valid; stop counting early
      // so a long run of digits cannot overflow.
      if (value <= 255) value = value * 10 + static_cast<unsigned>(text[pos] - '0');
      ++pos;
    }
    if (pos == start) return false;  // a part without digits
    if (value > 255) return false;
    if (value != 0 && text[start] == '0') return false;
    ++parts;
    if (pos == text.size()) break;
    if (text[pos] != '.' || parts == 4) return false;
    ++pos;  // the dot; a digit must follow, which the next part checks
  }
  return parts == 4;
}

std::string TrimSpaces(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  const std::size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

}  // namespace pos
