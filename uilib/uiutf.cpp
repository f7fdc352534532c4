// UTF conversions of the toolkit (see uiutf.h).
#include "uilib/uiutf.h"

namespace uilib {
namespace {

// Every malformed UTF-8 sequence, lone surrogate or out-of-range value is replaced by this code
// point, so no conversion here ever fails.
constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at s[i]; sets `len` to the bytes consumed (at
// least 1). Overlong forms, surrogates and values past U+10FFFF are bad.
char32_t DecodeUtf8(std::string_view s, std::size_t i, std::size_t* len) {
  // The caller must pass i < s.size(); s[i] is read unchecked, as in DecodeUtf16.
  unsigned char c = static_cast<unsigned char>(s[i]);
  *len = 1;
  if (c < 0x80) return c;
  int extra;
  char32_t cp;
  char32_t min;
  // The lead byte sets how many continuation bytes follow and the smallest value that form may
  // carry; the minimum rejects overlong forms, e.g. C0 80 decodes to 0, which is below 0x80.
  if ((c & 0xE0) == 0xC0) {
    extra = 1;
    cp = c & 0x1F;
    min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    extra = 2;
    cp = c & 0x0F;
    min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    extra = 3;
    cp = c & 0x07;
    min = 0x10000;
  } else {
    // A stray continuation byte (10xxxxxx) or a lead byte of F8..FF is consumed alone, so decoding
    // picks up again at the next byte.
    return kReplacement;
  }
  for (int k = 1; k <= extra; ++k) {
    // A sequence cut off by the end of the input consumes only its lead byte (len stays 1), so the
    // trailing bytes each become their own U+FFFD: "E2 82" at the end gives two replacements.
    if (i + k >= s.size()) return kReplacement;
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    // A byte that is not a continuation is not consumed; it starts the next decode.
    if ((cc & 0xC0) != 0x80) return kReplacement;
    cp = (cp << 6) | (cc & 0x3F);
  }
  // E.g. ED A0 80 decodes to 0xD800, a surrogate, and F4 90 80 80 to 0x110000; both give U+FFFD
  // with one byte consumed.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
  *len = static_cast<std::size_t>(extra) + 1;
  return cp;
}

// Expects a valid scalar value, which DecodeUtf16 always supplies; e.g. U+20AC gives E2 82 AC.
void AppendUtf8(std::string* out, char32_t cp) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Decodes the code point at s[i]; `len` = units consumed.
char32_t DecodeUtf16(std::u16string_view s, std::size_t i, std::size_t* len) {
  char16_t u = s[i];
  *len = 1;
  if (IsHigh(u)) {
    if (i + 1 < s.size() && IsLow(s[i + 1])) {
      *len = 2;
      // E.g. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      return 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (s[i + 1] - 0xDC00);
    }
    // A high surrogate without a following low one consumes one unit; the next unit is decoded by
    // itself.
    return kReplacement;
  }
  if (IsLow(u)) return kReplacement;
  return u;
}

}  // namespace

void AppendCodePoint(std::u16string* out, char32_t cp) {
  // Out-of-range and surrogate values are clamped here, so WideToUtf16 turns any wchar_t into
  // well-formed UTF-16.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x10000) {
    out->push_back(static_cast<char16_t>(cp));
  } else {
    // E.g. 0x1F600 - 0x10000 = 0xF600; 0xF600 >> 10 = 0x3D gives D83D, and 0xF600 & 0x3FF = 0x200
    // gives DE00.
    cp -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  // UTF-16 never needs more units than the UTF-8 input has bytes.
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len;
    char32_t cp = DecodeUtf8(s, i, &len);
    AppendCodePoint(&out, cp);
    i += len;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  // One UTF-16 unit yields at most three bytes, and a surrogate pair yields four bytes for its two
  // units.
  out.reserve(s.size() * 3);
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len;
    AppendUtf8(&out, DecodeUtf16(s, i, &len));
    i += len;
  }
  return out;
}

std::u16string WideToUtf16(std::wstring_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (wchar_t w : s) AppendCodePoint(&out, static_cast<char32_t>(w));
  return out;
}

std::wstring Utf16ToWide(std::u16string_view s) {
  std::wstring out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len;
    // A surrogate pair becomes one wchar_t; a lone surrogate becomes U+FFFD.
    out.push_back(static_cast<wchar_t>(DecodeUtf16(s, i, &len)));
    i += len;
  }
  return out;
}

std::size_t NextCodePoint(std::u16string_view s, std::size_t i) {
  if (i >= s.size()) return s.size();
  // A lone high surrogate steps one unit, matching DecodeUtf16.
  if (IsHigh(s[i]) && i + 1 < s.size() && IsLow(s[i + 1])) return i + 2;
  return i + 1;
}

std::size_t PrevCodePoint(std::u16string_view s, std::size_t i) {
  if (i == 0) return 0;
  // An index past the end is clamped to the end instead of stepping back from it.
  if (i > s.size()) return s.size();
  // i >= 2 is checked before s[i - 2] is read.
  if (IsLow(s[i - 1]) && i >= 2 && IsHigh(s[i - 2])) return i - 2;
  return i - 1;
}

std::size_t CountCodePoints(std::u16string_view s) {
  std::size_t n = 0;
  // Steps exactly as DecodeUtf16 does, so a lone surrogate counts as one code point.
  for (std::size_t i = 0; i < s.size(); i = NextCodePoint(s, i)) ++n;
  return n;
}

std::size_t Utf16IndexToUtf8Offset(std::u16string_view s, std::size_t i) {
  std::size_t bytes = 0;
  for (std::size_t k = 0; k < s.size() && k < i;) {
    std::size_t len;
    char32_t cp = DecodeUtf16(s, k, &len);
    // These lengths match AppendUtf8, and a lone surrogate counts as the three bytes of U+FFFD. An
    // index between the two halves of a pair counts the whole pair (four bytes), because the loop
    // only checks k < i before each step.
    bytes += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    k += len;
  }
  return bytes;
}

std::size_t Utf8OffsetToUtf16Index(std::string_view s, std::size_t offset) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len;
    char32_t cp = DecodeUtf8(s, i, &len);
    // A sequence that would run past `offset` is not counted, so an offset inside it rounds down;
    // e.g. for 61 C3 A9 at offset 2 the loop stops at the two-byte sequence and gives 1.
    if (i + len > offset) break;
    // A code point above U+FFFF takes a surrogate pair, so it counts as two units.
    units += cp >= 0x10000 ? 2 : 1;
    i += len;
  }
  return units;
}

}  // namespace uilib
