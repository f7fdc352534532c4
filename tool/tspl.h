// TSPL building blocks for label printers, as pure functions that return the
// bytes to send. Every command line ends with CR LF. Coordinates are printer
// dots (8 per millimetre).
#pragma once

#include <string>

namespace pos::tspl {

struct LabelSize {
  int width;       // mm
  int height;      // mm
  int nameColumn;  // display columns of a goods name line
  int priceY;      // dots from the top for the price line
};

// The label size for a "W*Hmm" setting; unknown texts fall back to 40*30mm.
LabelSize LabelSizeFor(const std::string& guige);

// SIZE, GAP, SPEED, DENSITY, DIRECTION, REFERENCE, SET PEEL, SET TEAR, CLS.
std::string LabelSetup(int widthMm, int heightMm, int direction);

// TEXT x,y,"TSS24.BF2",0,xm,ym,"text" with the GBK text between double
// quotes; a double quote inside the text is written as TSPL's \["] escape so
// it cannot end the string early; a backslash of the text, which could
// start an escape with the closing quote, prints as "/". Only whole two-byte characters and
// printable ASCII pass: control bytes become blanks, and a byte of 0x80 or
// above that does not start a complete two-byte character (the euro sign
// 0x80, 0xFF, a lead byte cut off at the end) becomes "?".
std::string LabelText(int x, int y, int xMultiplier, int yMultiplier, const std::string& gbk);

std::string LabelPrint();  // PRINT 1
std::string LabelClear();  // CLS

}  // namespace pos::tspl
