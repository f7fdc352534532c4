// UTF-8 / UTF-16 / UTF-32 conversions and code-point stepping for the
// toolkit's UTF-16 strings. Malformed input never fails: each bad byte or
// lone surrogate becomes U+FFFD. Pure functions, any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace uilib {

std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);
// wchar_t is UTF-32 on Linux.
std::u16string WideToUtf16(std::wstring_view s);
std::wstring Utf16ToWide(std::u16string_view s);

// Index just after the code point that starts at `i` (a surrogate pair is one
// code point). `i` at or past the end gives size().
std::size_t NextCodePoint(std::u16string_view s, std::size_t i);
// Start index of the code point that ends at `i`; 0 gives 0.
std::size_t PrevCodePoint(std::u16string_view s, std::size_t i);
// Number of code points.
std::size_t CountCodePoints(std::u16string_view s);
// UTF-8 byte offset of UTF-16 index `i`, and back (an offset inside a
// sequence rounds down to its start).
std::size_t Utf16IndexToUtf8Offset(std::u16string_view s, std::size_t i);
std::size_t Utf8OffsetToUtf16Index(std::string_view s, std::size_t offset);
// Appends code point `cp` as UTF-16.
void AppendCodePoint(std::u16string* out, char32_t cp);

}  // namespace uilib
