// ESC/POS byte builders, column rules and QR bit images.
#include "tool/escpos.h"

#include <qrencode.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tool/textcodec.h"

namespace pos::escpos {
namespace {

std::string Bytes(std::initializer_list<unsigned char> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// A decimal number at the start of the text (0 when there is none); control
// characters read as the blanks they print as.
double ReadNumber(const std::string& text) { return std::strtod(BlankControls(text).c_str(), nullptr); }
long ReadInteger(const std::string& text) { return std::strtol(BlankControls(text).c_str(), nullptr, 10); }

// The narrowest goods name column before the numbers move to a line of
// their own.
constexpr int kMinNameColumn = 6;

}  // namespace

std::string InitPrinter() { return Bytes({0x1B, 0x40}); }
std::string LineFeed() { return Bytes({0x0A}); }
std::string CutPaper() { return Bytes({0x1D, 0x56, 0x01}); }

std::string Style(bool doubleWidth, bool doubleHeight) {
  if (doubleWidth && doubleHeight) return Bytes({0x1B, 0x21, 0x30, 0x1C, 0x21, 0x0C});
  if (doubleWidth) return Bytes({0x1B, 0x21, 0x20, 0x1C, 0x21, 0x04});
  if (doubleHeight) return Bytes({0x1B, 0x21, 0x10, 0x1C, 0x21, 0x08});
  return Bytes({0x1B, 0x21, 0x00, 0x1C, 0x57, 0x00});
}

std::string Align(int n) {
  if (n < 0 || n > 2) return std::string();
  return Bytes({0x1B, 0x61, static_cast<unsigned char>(n)});
}

std::string PrintText(bool doubleWidth, bool doubleHeight, int align, const std::string& gbk) {
  return Style(doubleWidth, doubleHeight) + Align(align) + gbk;
}

std::string PrintLine(bool doubleWidth, bool doubleHeight, int align, const std::string& gbk) {
  return PrintText(doubleWidth, doubleHeight, align, gbk) + LineFeed();
}

std::string PrintQrCode(const std::string& text) {
  // The string encoder picks numeric or alphanumeric segments where they
  // are shorter than 8-bit ones, so an order number fits a smaller symbol.
  QRcode* qr = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_H, QR_MODE_8, 1);
  if (!qr) {
    std::fputs("error occur\n", stdout);
    std::fflush(stdout);
    return std::string();
  }
  const int modules = qr->width;
  const int size = modules * 8;
  auto dark = [&](int x, int y) { return (qr->data[(y / 8) * modules + (x / 8)] & 1) != 0; };

  std::string out = Bytes({0x1B, 0x33, 0x00}) + Align(1);
  for (int band = 0; band <= size / 24; ++band) {
    out += Bytes({0x1B, 0x2A, 0x21, static_cast<unsigned char>(size & 0xFF), static_cast<unsigned char>(size >> 8)});
    for (int x = 0; x < size; ++x) {
      for (int k = 0; k < 3; ++k) {
        unsigned char byte = 0;
        for (int bit = 0; bit < 8; ++bit) {
          int y = band * 24 + k * 8 + bit;
          if (y < size && dark(x, y)) byte |= static_cast<unsigned char>(0x80 >> bit);
        }
        out += static_cast<char>(byte);
      }
    }
    out += LineFeed();
  }
  out += LineFeed() + Bytes({0x1B, 0x32});
  QRcode_free(qr);
  return out;
}

PaperLayout LayoutFor(const std::string& guige) {
  if (guige == "58") {
    return {32, 15, 1, std::string(32, '-'), ToPrinterText("商品              单价 数量 金额")};
  }
  return {48, 28, 2, std::string(48, '-'), ToPrinterText("商品                            单价  数量  金额")};
}

bool IsLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

size_t CharLength(const std::string& gbk, size_t i) {
  return IsLeadByte(static_cast<unsigned char>(gbk[i])) && i + 1 < gbk.size() ? 2 : 1;
}

int DisplayWidth(const std::string& gbk) {
  int width = 0;
  for (size_t i = 0; i < gbk.size(); i += CharLength(gbk, i)) width += static_cast<int>(CharLength(gbk, i));
  return width;
}

std::vector<std::string> SplitToWidth(const std::string& gbk, int width) {
  std::vector<std::string> lines;
  const int total = DisplayWidth(gbk);
  if (total <= width) {
    lines.push_back(gbk + std::string(static_cast<size_t>(width - total), ' '));
    return lines;
  }
  std::string line;
  int columns = 0;
  for (size_t i = 0; i < gbk.size();) {
    const size_t len = CharLength(gbk, i);
    line.append(gbk, i, len);
    columns += static_cast<int>(len);
    i += len;
    const bool nextWide = i < gbk.size() && CharLength(gbk, i) == 2;
    if (columns >= width) {
      lines.push_back(line);
      line.clear();
      columns = 0;
    } else if (columns == width - 1 && nextWide) {
      lines.push_back(line + " ");
      line.clear();
      columns = 0;
    }
  }
  if (!line.empty()) lines.push_back(line + std::string(static_cast<size_t>(width - columns), ' '));
  return lines;
}

std::vector<std::string> SplitItemName(int mode, const std::string& gbk) {
  return SplitToWidth(gbk, mode == 1 ? 15 : 28);
}

std::string PadPrice(const std::string& text, int mode) {
  const double x = ReadNumber(text);
  int spaces;
  if (x < 10) {
    spaces = mode == 1 ? 3 : 4;
  } else if (x < 100) {
    spaces = mode == 1 ? 2 : 3;
  } else if (x < 1000) {
    spaces = mode == 1 ? 1 : 2;
  } else {
    spaces = 1;
  }
  return std::string(static_cast<size_t>(spaces), ' ') + text;
}

std::string PadQuantity(const std::string& text, int mode) {
  const long n = ReadInteger(text);
  int spaces;
  if (n <= 9) {
    spaces = mode == 1 ? 2 : 3;
  } else if (n <= 99) {
    spaces = mode == 1 ? 1 : 2;
  } else {
    spaces = mode == 1 ? 0 : 1;
  }
  return std::string(static_cast<size_t>(spaces), ' ') + text;
}

std::string PriceText(const std::string& text) {
  if (text.empty()) return text;
  // (a text with control characters is never a plain number: it prints as
  // its number read with the controls as blanks)
  // digits, an optional point with up to four decimals, an optional minus;
  // anything else (letters, control bytes, exponents) prints as the number
  // read from the start of the text.
  size_t i = text[0] == '-' ? 1 : 0;
  const size_t intStart = i;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
  const size_t intDigits = i - intStart;
  size_t decimals = 0;
  bool wellFormed = intDigits >= 1 && intDigits <= 9;
  if (wellFormed && i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++decimals;
    wellFormed = decimals >= 1 && decimals <= 4;
  }
  if (wellFormed && i == text.size()) return text;
  const double x = ReadNumber(text);
  return std::isfinite(x) && std::fabs(x) < 1e9 ? FormatMoney(x) : "0.00";
}

std::string QuantityText(const std::string& text) {
  if (text.empty()) return text;
  size_t i = text[0] == '-' ? 1 : 0;
  const size_t start = i;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
  if (i == text.size() && i - start >= 1 && i - start <= 9) return text;
  long n = ReadInteger(text);
  if (n > 999999999L) n = 999999999L;
  if (n < -999999999L) n = -999999999L;
  return std::to_string(n);
}

std::string GoodsLine(int mode, const std::string& nameUtf8, const std::string& price,
                      const std::string& quantity, bool big) {
  // Price and quantity come from the order as text: only their numbers
  // reach the paper, never bytes the printer could take for commands.
  const std::string p = PriceText(price);
  const std::string q = QuantityText(quantity);
  const double product = ReadNumber(q) * ReadNumber(p);
  std::string amount = std::isfinite(product) ? FormatMoney(product) : std::string();
  if (amount == "0.00") amount.clear();

  // The numbers keep every digit: when they are wider than their columns
  // (an amount of 1000 or more), the name column gives way; numbers too
  // wide for any name column get a line of their own under the name.
  const std::string numbers = PadPrice(p, mode) + PadQuantity(q, mode) + PadPrice(amount, mode);
  const int columns = mode == 1 ? 32 : 48;
  int nameColumn = mode == 1 ? 15 : 28;
  const int numbersWidth = DisplayWidth(numbers);
  const bool ownLine = nameColumn + numbersWidth > columns && columns - numbersWidth < kMinNameColumn;
  if (!ownLine && nameColumn + numbersWidth > columns) nameColumn = columns - numbersWidth;

  const std::vector<std::string> lines = SplitToWidth(ToPrinterText(nameUtf8), nameColumn);
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string text = lines[i];
    if (i == 0 && !ownLine) text += numbers;
    out += PrintLine(false, big, 0, text);
  }
  if (ownLine) out += PrintLine(false, big, 2, numbers);
  return out;
}

}  // namespace pos::escpos
