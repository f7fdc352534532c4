// ESC/POS building blocks for receipt and kitchen printers, as pure
// functions that return the bytes to send. Only these commands are ever
// sent to a receipt printer:
//
//   ESC @            initialise              ESC ! n / FS ! n / FS W 0   character size
//   LF               print and feed a line   ESC a n                     alignment
//   GS V 1           partial cut             ESC 3 0 / ESC 2             line spacing
//   ESC * 33 nL nH   24-dot bit-image band (QR codes)
//
// Text is GBK; its display width counts one column per single-byte
// character and two per two-byte character. A two-byte character starts
// with a lead byte 0x81..0xFE; 0x80 (the euro sign of code page 936) and
// 0xFF stand alone.
#pragma once

#include <string>
#include <vector>

namespace pos::escpos {

std::string InitPrinter();  // 1B 40
std::string LineFeed();     // 0A
std::string CutPaper();     // 1D 56 01

// The two size commands for a (double width, double height) pair.
std::string Style(bool doubleWidth, bool doubleHeight);
// ESC a n; empty for n outside 0..2.
std::string Align(int n);

// Size commands, alignment (when 0..2) and the GBK text; no line feed.
std::string PrintText(bool doubleWidth, bool doubleHeight, int align, const std::string& gbk);
// PrintText followed by one line feed.
std::string PrintLine(bool doubleWidth, bool doubleHeight, int align, const std::string& gbk);

// The QR code of `text` (level H, 8-bit hint, case-sensitive, through
// libqrencode's string encoder), 8x8 dots per
// module, centred, as 24-row bit-image bands. Empty when encoding fails
// ("error occur" is written to standard output).
std::string PrintQrCode(const std::string& text);

// ---- column layout ----
struct PaperLayout {
  int columns;            // 32 or 48
  int nameColumn;         // 15 or 28
  int mode;               // 1 narrow, 2 wide
  std::string separator;  // a full line of '-'
  std::string goodsHeader;  // GBK
};
// "58" is narrow; every other value wide.
PaperLayout LayoutFor(const std::string& guige);

// True for the first byte of a two-byte GBK character.
bool IsLeadByte(unsigned char c);
// Bytes of the character at `i`: 2 for a lead byte with a byte after it,
// otherwise 1.
size_t CharLength(const std::string& gbk, size_t i);
int DisplayWidth(const std::string& gbk);

// Splits GBK text into lines of exactly `width` columns without cutting a
// two-byte character; a short text gives one padded line.
std::vector<std::string> SplitToWidth(const std::string& gbk, int width);
// SplitToWidth at the goods name column of column mode 1 (15) or 2 (28).
std::vector<std::string> SplitItemName(int mode, const std::string& gbk);

// Right-justifying prefixes plus the text, for the price/amount and
// quantity columns.
std::string PadPrice(const std::string& text, int mode);
std::string PadQuantity(const std::string& text, int mode);

// The price and quantity texts of an order item as printed: a plain
// decimal number (price: up to 9 digits and 4 decimals; quantity: up to 9
// digits) prints as received, an empty text stays empty, anything else
// prints as the number read from its start (a price with two decimals).
std::string PriceText(const std::string& text);
std::string QuantityText(const std::string& text);

// One goods item: the name (UTF-8) over as many lines as it needs, the first
// line carrying price, quantity and amount; every line normal width, double
// height when `big`, each ended by a line feed. Price and quantity print
// through PriceText / QuantityText. When the numbers are wider than their
// columns the name column narrows so the line still fits the paper; numbers
// too wide even for that print right-aligned on a line of their own.
std::string GoodsLine(int mode, const std::string& nameUtf8, const std::string& price,
                      const std::string& quantity, bool big);

}  // namespace pos::escpos
