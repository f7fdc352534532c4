// Checking a typed network printer address: dotted IPv4 text.
//
// Valid is exactly four parts joined by single dots, each part one or more
// decimal digits with a value from 0 to 255, where a part whose value is not
// 0 may not begin with "0" ("0" and "00" pass, "01" does not). Nothing else
// may appear, blanks included; an empty text is invalid, and so is any text
// longer than kMaxIpv4TextLength characters.
//
// Threads: any (pure functions).
#pragma once

#include <string>

namespace pos {

inline constexpr std::size_t kMaxIpv4TextLength = 99;

bool IsDottedIpv4(const std::string& text);

// `text` without blanks (0x20) at either end.
std::string TrimSpaces(const std::string& text);

}  // namespace pos
