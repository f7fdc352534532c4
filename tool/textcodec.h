// Text helpers: UTF-8 / UTF-16 / GBK conversions, money formatting, and
// split/join/trim of narrow strings.
//
// The program keeps text as UTF-8; the UI works in UTF-16; printers receive
// GBK (code page 936). Characters without a GBK form (emoji, for example)
// become "?" so the rest of the line still prints.
#pragma once

#include <string>
#include <vector>

namespace pos {

std::u16string Utf8ToUtf16(const std::string& utf8);
std::string Utf16ToUtf8(const std::u16string& utf16);

// UTF-8 → GBK bytes for a printer. Unmappable or invalid characters print as
// "?"; control characters (ESC, line feeds, zero bytes, ...) print as
// blanks so text can neither carry printer commands nor end early.
std::string ToPrinterText(const std::string& utf8);

// The text with every control character (below 0x20, and 0x7F) replaced by
// a blank: how order texts are read, for printing and for their numbers
// alike.
std::string BlankControls(std::string text);

// GBK bytes → UTF-8; bytes that are not valid GBK become U+FFFD.
std::string GbkToUtf8(const std::string& gbk);

// Fixed notation with two decimals ("%.2f"); a negative zero prints as "0.00".
std::string FormatMoney(double value);

std::vector<std::string> Split(const std::string& text, const std::string& separator);
std::string Join(const std::vector<std::string>& parts, const std::string& separator);
// Removes blanks (spaces and tabs) at both ends.
std::string TrimBlanks(const std::string& text);

}  // namespace pos
