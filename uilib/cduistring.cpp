// CDuiString: UTF-16 text with UTF-8 and wide-string conversions.
#include "uilib/cduistring.h"

#include <algorithm>

#include "uilib/uiutf.h"

namespace {

// Only ASCII A–Z and a–z move by 32; every other unit, accented letters and surrogate halves
// included, passes through unchanged, so CompareNoCase, MakeUpper and MakeLower act on ASCII
// letters only.
char16_t AsciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }
char16_t AsciiUpper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

}  // namespace

// A null pointer leaves the string empty instead of reading from it.
CDuiString::CDuiString(const char16_t* s) {
  if (s) str_ = s;
}

CDuiString::CDuiString(const char16_t* s, std::size_t n) {
  if (s) str_.assign(s, n);
}

CDuiString::CDuiString(const wchar_t* s) {
  if (s) str_ = uilib::WideToUtf16(s);
}

CDuiString::CDuiString(const std::wstring& s) : str_(uilib::WideToUtf16(s)) {}

CDuiString CDuiString::FromUtf8(std::string_view utf8) { return CDuiString(uilib::Utf8ToUtf16(utf8)); }

std::string CDuiString::ToUtf8() const { return uilib::Utf16ToUtf8(str_); }

std::wstring CDuiString::ToWString() const { return uilib::Utf16ToWide(str_); }

// Lowered units are compared up to the shorter length, then the shorter string sorts first; e.g.
// "abc" against "ABCD" matches for 3 units, then 3 < 4 gives -1.
int CDuiString::CompareNoCase(const CDuiString& s) const {
  std::size_t n = std::min(str_.size(), s.str_.size());
  for (std::size_t i = 0; i < n; ++i) {
    char16_t a = AsciiLower(str_[i]);
    char16_t b = AsciiLower(s.str_[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  if (str_.size() == s.str_.size()) return 0;
  return str_.size() < s.str_.size() ? -1 : 1;
}

CDuiString CDuiString::Left(int n) const {
  if (n <= 0) return CDuiString();
  return CDuiString(str_.substr(0, static_cast<std::size_t>(n)));
}

// A negative pos counts as 0, a pos at or past the end gives empty, a negative n takes the rest,
// and substr clamps a too-large n to what remains.
CDuiString CDuiString::Mid(int pos, int n) const {
  if (pos < 0) pos = 0;
  if (static_cast<std::size_t>(pos) >= str_.size()) return CDuiString();
  if (n < 0) return CDuiString(str_.substr(static_cast<std::size_t>(pos)));
  return CDuiString(str_.substr(static_cast<std::size_t>(pos), static_cast<std::size_t>(n)));
}

// An n at or above the length returns a copy of the whole string.
CDuiString CDuiString::Right(int n) const {
  if (n <= 0) return CDuiString();
  if (static_cast<std::size_t>(n) >= str_.size()) return *this;
  return CDuiString(str_.substr(str_.size() - static_cast<std::size_t>(n)));
}

int CDuiString::Find(char16_t ch, int start) const {
  if (start < 0) start = 0;
  auto pos = str_.find(ch, static_cast<std::size_t>(start));
  return pos == std::u16string::npos ? -1 : static_cast<int>(pos);
}

int CDuiString::Find(const CDuiString& s, int start) const {
  if (start < 0) start = 0;
  auto pos = str_.find(s.str_, static_cast<std::size_t>(start));
  return pos == std::u16string::npos ? -1 : static_cast<int>(pos);
}

// An empty `from` returns 0 at once, since find would match it at every position. The search
// resumes after the inserted text, so `to` is never searched again; e.g. replacing "a" with "ab"
// in "aa" gives "abab" and returns 2.
int CDuiString::Replace(const CDuiString& from, const CDuiString& to) {
  if (from.str_.empty()) return 0;
  int count = 0;
  std::size_t pos = 0;
  while ((pos = str_.find(from.str_, pos)) != std::u16string::npos) {
    str_.replace(pos, from.str_.size(), to.str_);
    pos += to.str_.size();
    ++count;
  }
  return count;
}

void CDuiString::MakeUpper() {
  for (auto& c : str_) c = AsciiUpper(c);
}

void CDuiString::MakeLower() {
  for (auto& c : str_) c = AsciiLower(c);
}
