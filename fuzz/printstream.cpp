// Strict ESC/POS and TSPL readers.
#include "printstream.h"

#include <cstring>

namespace posfuzz {
namespace {

// Reads the byte as 0..255, so the range tests on bytes above 0x7F hold whether char is signed or
// not.
unsigned char At(const std::string& s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

bool IsTrail(unsigned char c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }

// Takes the report by value and returns it marked failed, so the counts gathered before the fault
// reach the caller.
StreamReport Fail(StreamReport r, const std::string& what, std::size_t at) {
  r.ok = false;
  r.problem = what + " at byte " + std::to_string(at);
  return r;
}

// Text between commands; `quoted` for TSPL strings. Returns the offset
// after the run, or npos with *fault set.
std::size_t ReadText(const std::string& s, std::size_t i, bool tspl, std::string* fault) {
  while (i < s.size()) {
    const unsigned char c = At(s, i);
    // A lead byte consumes its trail byte as well: 0xB0 0xA1 moves i on by 2, while 0xB0 as the
    // last byte is a fault.
    if (c >= 0x81 && c <= 0xFE) {
      if (i + 1 >= s.size() || !IsTrail(At(s, i + 1))) {
        *fault = "a GBK lead byte without its trail byte";
        return std::string::npos;
      }
      i += 2;
    } else if (c == 0x80) {
      if (tspl) {
        *fault = "the single byte 0x80 inside a TSPL string";
        return std::string::npos;
      }
      ++i;
    } else if (c >= 0x20 && c != 0x7F && c != 0xFF) {
      if (tspl && c == '\\') {
        // TSPL's one escape, \["] for a quote; any other backslash could
        // start an escape with the closing quote.
        if (s.compare(i, 4, "\\[\"]") != 0) {
          *fault = "a backslash that is not the quote escape inside a TSPL string";
          return std::string::npos;
        }
        i += 4;
        continue;
      }
      // Returns the quote's own offset, not the one past it, so the caller can check that the
      // quote is the line's last byte.
      if (tspl && c == '"') return i;  // the closing quote
      ++i;
    } else {
      // In ESC/POS a control byte ends the run and the caller reads it as a command. 0xFF also
      // lands here, so a run that starts with 0xFF returns its own start.
      if (!tspl) return i;  // a command
      *fault = "a control byte inside a TSPL string";
      return std::string::npos;
    }
  }
  // The end of the input ends the run without a fault. For TSPL the result is then s.size(), which
  // the caller compares with the closing quote's place.
  return i;
}

}  // namespace

// Each branch moves i on by the exact length of one command or text run, or returns at the first
// byte it cannot place, so i always lands on the start of something.
StreamReport ReadEscPos(const std::string& s) {
  StreamReport r;
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = At(s, i);
    if (c == 0x0A) {
      ++i;
    } else if (c == 0x1B) {
      if (i + 1 >= s.size()) return Fail(r, "ESC at the end", i);
      const unsigned char cmd = At(s, i + 1);
      if (cmd == '@') {
        ++r.inits;
        i += 2;
      } else if (cmd == '2') {
        i += 2;
      } else if (cmd == '!' && i + 2 < s.size()) {
        i += 3;
      } else if (cmd == 'a' && i + 2 < s.size() && At(s, i + 2) <= 2) {
        i += 3;
      } else if (cmd == '3' && i + 2 < s.size() && At(s, i + 2) == 0) {
        i += 3;
      } else if (cmd == '*' && i + 4 < s.size() && At(s, i + 2) == 33) {
        // Worked example: nL 0x10 and nH 1 give 272 columns, which is 816 data bytes after the
        // 5-byte header.
        const std::size_t columns = At(s, i + 3) + 256u * At(s, i + 4);
        i += 5 + 3 * columns;
        // i equal to the size means the image ended exactly at the end of the input. Any larger i
        // means the header claimed more bytes than remain.
        if (i > s.size()) return Fail(r, "a bit image cut short", i);
      } else {
        return Fail(r, "an ESC command the program never sends", i);
      }
    } else if (c == 0x1C) {
      // Two more bytes must be present before either form is tested, so FS ! at the very end fails
      // here.
      if (i + 2 >= s.size()) return Fail(r, "FS at the end", i);
      const unsigned char cmd = At(s, i + 1);
      if (cmd == '!' || (cmd == 'W' && At(s, i + 2) == 0)) {
        i += 3;
      } else {
        return Fail(r, "an FS command the program never sends", i);
      }
    } else if (c == 0x1D) {
      if (i + 2 < s.size() && At(s, i + 1) == 'V' && At(s, i + 2) == 1) {
        ++r.cuts;
        i += 3;
      } else {
        return Fail(r, "a GS command the program never sends", i);
      }
    } else if (c < 0x20 || c == 0x7F) {
      return Fail(r, "a control byte", i);
    } else {
      std::string fault;
      const std::size_t end = ReadText(s, i, false, &fault);
      if (end == std::string::npos) return Fail(r, fault, i);
      // ReadText returns its own start only for a byte it cannot place, such as 0xFF.
      if (end == i) return Fail(r, "a byte that is neither text nor a command", i);
      i = end;
    }
  }
  return r;
}

StreamReport ReadTspl(const std::string& s) {
  // These are matched as prefixes. The rest of such a line is checked only for printable ASCII.
  static const char* const kPlain[] = {"SIZE ", "GAP ", "SPEED ", "DENSITY ", "DIRECTION ",
                                       "REFERENCE ", "SET PEEL ", "SET TEAR ", "CLS"};
  StreamReport r;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t end = s.find("\r\n", i);
    // Trailing bytes after the last CR LF fail here as well.
    if (end == std::string::npos) return Fail(r, "a line without CR LF", i);
    const std::string line = s.substr(i, end - i);
    if (line == "PRINT 1") {
      ++r.prints;
    } else if (line.compare(0, 5, "TEXT ") == 0) {
      // TEXT x,y,"TSS24.BF2",0,xm,ym,"text"
      const std::size_t open = line.find(",\"", line.find("\",0,") + 4);
      if (open == std::string::npos || line.back() != '"')
        return Fail(r, "a TEXT line without its quoted text", i);
      std::string fault;
      // When the returned offset is before the last byte, the text holds an unescaped quote.
      const std::size_t close = ReadText(line, open + 2, true, &fault);
      // Offsets within the line are shifted by i to give the position in the whole stream.
      if (close == std::string::npos) return Fail(r, fault, i + open + 2);
      if (close != line.size() - 1) return Fail(r, "a TEXT string ended early", i + close);
    } else {
      bool known = false;
      for (const char* p : kPlain) known = known || line.compare(0, std::strlen(p), p) == 0;
      if (!known) return Fail(r, "a TSPL line the program never sends: " + line.substr(0, 20), i);
      // Bytes are compared as unsigned, so every byte from 0x7F up fails.
      for (unsigned char c : line)
        if (c < 0x20 || c >= 0x7F) return Fail(r, "a non-ASCII byte in a command line", i);
    }
    i = end + 2;
  }
  return r;
}

}  // namespace posfuzz
