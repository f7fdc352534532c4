// TSPL byte builders.
#include "tool/tspl.h"

namespace pos::tspl {

LabelSize LabelSizeFor(const std::string& guige) {
  struct Entry {
    const char* text;
    LabelSize size;
  };
  static const Entry table[] = {
      {"40*30mm", {40, 30, 24, 170}}, {"35*25mm", {35, 25, 21, 130}}, {"30*25mm", {30, 25, 18, 130}},
      {"30*20mm", {30, 20, 18, 90}},  {"60*50mm", {60, 50, 24, 330}}, {"50*40mm", {50, 40, 24, 250}},
      {"40*60mm", {40, 60, 24, 410}},
  };
  for (const Entry& e : table)
    if (guige == e.text) return e.size;
  return {40, 30, 24, 170};
}

std::string LabelSetup(int widthMm, int heightMm, int direction) {
  return "SIZE " + std::to_string(widthMm) + " mm," + std::to_string(heightMm) +
         " mm\r\n"
         "GAP 2 mm,0 mm\r\n"
         "SPEED 4.0\r\n"
         "DENSITY 12\r\n"
         "DIRECTION " +
         std::to_string(direction) +
         "\r\n"
         "REFERENCE 0,0\r\n"
         "SET PEEL OFF\r\n"
         "SET TEAR ON\r\n"
         "CLS\r\n";
}

std::string LabelText(int x, int y, int xMultiplier, int yMultiplier, const std::string& gbk) {
  std::string escaped;
  for (size_t i = 0; i < gbk.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(gbk[i]);
    const unsigned char next = i + 1 < gbk.size() ? static_cast<unsigned char>(gbk[i + 1]) : 0;
    if (c >= 0x81 && c <= 0xFE && next >= 0x40 && next <= 0xFE && next != 0x7F) {
      escaped.append(gbk, i, 2);  // a two-byte character: both bytes untouched
      ++i;
    } else if (c == '"') {
      escaped += "\\[\"]";
    } else if (c == '\\') {
      // TSPL reads "\[" as the start of an escape: a backslash of the text
      // could take the closing quote along.
      escaped += '/';
    } else if (c < 0x20 || c == 0x7F) {
      escaped += ' ';
    } else if (c >= 0x80) {
      // 0x80 (the euro sign), 0xFF or a lead byte without its trail byte
      // would take the closing quote for the second half of a character.
      escaped += '?';
    } else {
      escaped += static_cast<char>(c);
    }
  }
  return "TEXT " + std::to_string(x) + "," + std::to_string(y) + ",\"TSS24.BF2\",0," + std::to_string(xMultiplier) +
         "," + std::to_string(yMultiplier) + ",\"" + escaped + "\"\r\n";
}

std::string LabelPrint() { return "PRINT 1\r\n"; }
std::string LabelClear() { return "CLS\r\n"; }

}  // namespace pos::tspl
