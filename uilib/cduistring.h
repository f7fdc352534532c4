// CDuiString: the toolkit's text type. It holds UTF-16 code units; it is
// built from UTF-16 (u"..."), from wide literals (L"...", UTF-32 on Linux) or
// explicitly from UTF-8 (FromUtf8), and gives UTF-8 back with ToUtf8.
// A value type: any thread may use its own copies.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "uilib/uidefs.h"

class CDuiString {
 public:
  CDuiString() = default;
  CDuiString(const char16_t* s);  // null reads as empty
  CDuiString(const char16_t* s, std::size_t n);
  CDuiString(const std::u16string& s) : str_(s) {}
  CDuiString(std::u16string&& s) : str_(std::move(s)) {}
  CDuiString(const wchar_t* s);  // null reads as empty
  CDuiString(const std::wstring& s);

  static CDuiString FromUtf8(std::string_view utf8);
  std::string ToUtf8() const;
  std::wstring ToWString() const;

  const std::u16string& Str() const { return str_; }
  const char16_t* GetData() const { return str_.c_str(); }
  int GetLength() const { return static_cast<int>(str_.size()); }
  bool IsEmpty() const { return str_.empty(); }
  void Empty() { str_.clear(); }
  char16_t GetAt(int i) const { return str_[static_cast<std::size_t>(i)]; }
  char16_t operator[](int i) const { return GetAt(i); }

  CDuiString& operator+=(const CDuiString& s) {
    str_ += s.str_;
    return *this;
  }
  CDuiString& operator+=(char16_t ch) {
    str_ += ch;
    return *this;
  }
  void Append(const CDuiString& s) { str_ += s.str_; }

  int Compare(const CDuiString& s) const { return str_.compare(s.str_); }
  // Case-insensitive for ASCII letters only.
  int CompareNoCase(const CDuiString& s) const;

  CDuiString Left(int n) const;
  CDuiString Mid(int pos, int n = -1) const;
  CDuiString Right(int n) const;
  // Index of the first match at or after `start`, or -1.
  int Find(char16_t ch, int start = 0) const;
  int Find(const CDuiString& s, int start = 0) const;
  // Replaces every occurrence; returns how many were replaced.
  int Replace(const CDuiString& from, const CDuiString& to);
  void MakeUpper();
  void MakeLower();

  friend bool operator==(const CDuiString& a, const CDuiString& b) { return a.str_ == b.str_; }
  friend bool operator!=(const CDuiString& a, const CDuiString& b) { return a.str_ != b.str_; }
  friend bool operator<(const CDuiString& a, const CDuiString& b) { return a.str_ < b.str_; }
  friend CDuiString operator+(const CDuiString& a, const CDuiString& b) { return CDuiString(a.str_ + b.str_); }

 private:
  std::u16string str_;
};
