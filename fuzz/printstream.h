// Strict readers of the bytes the program sends to printers, for the fuzz
// targets: they accept exactly the commands the program may send and
// report the first byte that is anything else.
//
//   ESC/POS: ESC @, ESC ! n, ESC a 0..2, ESC 3 0, ESC 2, ESC * 33 nL nH +
//            3 x (nL + 256 nH) bytes, FS ! n, FS W 0, GS V 1, LF; between
//            them only printable ASCII, the single byte 0x80 and whole GBK
//            characters (lead 0x81..0xFE, trail 0x40..0xFE but 0x7F).
//   TSPL:    lines ended by CR LF, each SIZE, GAP, SPEED, DENSITY,
//            DIRECTION, REFERENCE, SET PEEL, SET TEAR, CLS, PRINT 1 or a
//            TEXT whose quoted text holds only printable ASCII, escaped
//            quotes (\["]) and whole GBK characters.
#pragma once

#include <cstddef>
#include <string>

namespace posfuzz {

struct StreamReport {
  bool ok = true;
  std::string problem;  // the first fault, with its offset
  std::size_t cuts = 0;
  std::size_t inits = 0;
  std::size_t prints = 0;  // TSPL PRINT commands
};

StreamReport ReadEscPos(const std::string& bytes);
StreamReport ReadTspl(const std::string& bytes);

}  // namespace posfuzz
