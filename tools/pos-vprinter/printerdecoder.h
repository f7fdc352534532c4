// Decodes the bytes a receipt or label printer receives into a readable
// transcript, one printed line per text line, so tests and demos can read a
// receipt like paper:
//
//   [C][2WH] #17  小馆          centred, double width and height
//   [2H] 【自取单】12:30[N]取货    a style change inside a line
//   <IMAGE 168x192>             a bit image (QR code)
//   <CUT>  <INIT>               partial cut, ESC @
//   <HEX 1B 99>                 bytes that are not understood
//
// Label streams (TSPL) are recognised by their first command and transcribed
// command by command with the texts decoded from GBK:
//   TEXT 12,6,1,1 外卖 #17
//
// Nothing in the input can make the decoder fail: unknown or truncated
// commands are shown as hex and decoding goes on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vprinter {

struct Run {
  std::string text;  // UTF-8
  bool doubleWidth = false;
  bool doubleHeight = false;
};

struct Line {
  enum Kind { kText, kImage, kInit, kCut, kHex, kLabelCommand } kind = kText;
  int align = 0;          // 0 left, 1 centre, 2 right (text and image lines)
  std::vector<Run> runs;  // kText
  // kImage: rows of dots, each row `imageWidth` wide, true = dark.
  int imageWidth = 0;
  std::vector<std::vector<bool>> imageRows;
  std::string detail;  // kHex: hex bytes; kLabelCommand: the command line
  // kLabelCommand TEXT: position, multipliers and decoded text
  int x = 0, y = 0, xMul = 1, yMul = 1;
  std::string labelText;

  std::string ToString() const;
};

// One receipt (ended by a cut) or one label (ended by PRINT).
struct Document {
  bool label = false;
  int labelWidthMm = 0, labelHeightMm = 0;
  std::vector<Line> lines;
  std::string ToString() const;  // the lines joined with '\n'
};

struct Transcript {
  std::vector<Document> documents;
  std::string ToString() const;  // documents one after another
};

Transcript Decode(const std::string& bytes);

}  // namespace vprinter
