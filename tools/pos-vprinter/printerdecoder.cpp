// ESC/POS and TSPL stream decoding.
#include "printerdecoder.h"

#include <cstdio>
#include <cstdlib>

#include "tool/textcodec.h"

namespace vprinter {
namespace {

// Gives space-separated upper-case byte pairs, clipped at the end of `bytes`; for example 1B 74
// gives "1B 74". buf holds " XX" plus the terminating NUL.
std::string Hex(const std::string& bytes, size_t from, size_t count) {
  std::string out;
  char buf[4];
  for (size_t i = from; i < from + count && i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%s%02X", out.empty() ? "" : " ", static_cast<unsigned char>(bytes[i]));
    out += buf;
  }
  return out;
}

const char* StyleMark(bool w, bool h) {
  if (w && h) return "[2WH]";
  if (w) return "[2W]";
  if (h) return "[2H]";
  return "[N]";
}

// Walks the bytes once, with pos_ as the cursor. Text collects in pending_ until a LF or a control
// sequence flushes it into doc_, and a cut moves doc_ into out_. in_ is a reference, so the input
// must outlive Run.
class EscPosDecoder {
 public:
  explicit EscPosDecoder(const std::string& in) : in_(in) {}

  Transcript Run() {
    while (pos_ < in_.size()) Step();
    // Text with no final LF still becomes a line, and the last uncut document is kept.
    FlushText(false);
    CloseDocument();
    return out_;
  }

 private:
  unsigned char At(size_t i) const { return static_cast<unsigned char>(in_[i]); }
  bool Has(size_t n) const { return pos_ + n <= in_.size(); }

  void Step() {
    const unsigned char c = At(pos_);
    if (c == 0x0A) {
      ++pos_;
      // Each ESC * band is followed by a LF. Swallowing that LF keeps blank lines from appearing
      // between the bands of one picture.
      if (afterImage_) {
        afterImage_ = false;  // the line feed that ends a bit-image band
        return;
      }
      FlushText(true);
      return;
    }
    if (c == 0x10 && Has(3) && At(pos_ + 1) == 0x04 && At(pos_ + 2) >= 1 && At(pos_ + 2) <= 4) {
      pos_ += 3;  // a real-time status question: answered, never printed
      return;
    }
    if (c == 0x1B) return Esc();
    if (c == 0x1C) return Fs();
    if (c == 0x1D) return Gs();
    // Any other control byte, such as 0x09, becomes a one-byte hex line.
    if (c < 0x20) {
      Unknown(1);
      return;
    }
    // Text up to the next control byte; a GBK lead byte takes its trail byte.
    size_t start = pos_;
    while (pos_ < in_.size()) {
      unsigned char b = At(pos_);
      if (b < 0x20) break;
      // A byte at or above 0x81 takes the next byte as its trail even when that byte is below
      // 0x20. A lead byte at the very end takes only itself.
      pos_ += (b >= 0x81 && pos_ + 1 < in_.size()) ? 2 : 1;
    }
    AddText(in_.substr(start, pos_ - start));
  }

  void Esc() {
    // An ESC at the end of the input becomes a hex line of the remaining bytes.
    if (!Has(2)) return Unknown(in_.size() - pos_);
    const unsigned char cmd = At(pos_ + 1);
    switch (cmd) {
      case '@':
        FlushText(false);
        Emit(Marker(Line::kInit));
        w_ = h_ = false;
        align_ = 0;
        pos_ += 2;
        return;
      case '!':
        if (!Has(3)) return Unknown(in_.size() - pos_);
        // Bit 5 of n means double width and bit 4 double height; for example n = 0x30 sets both.
        w_ = (At(pos_ + 2) & 0x20) != 0;
        h_ = (At(pos_ + 2) & 0x10) != 0;
        pos_ += 3;
        return;
      case 'a':
        // Alignment 0 is left, 1 center and 2 right. A larger value, or a missing one, becomes a
        // hex line.
        if (!Has(3) || At(pos_ + 2) > 2) return Unknown(Has(3) ? 3 : in_.size() - pos_);
        align_ = At(pos_ + 2);
        pos_ += 3;
        return;
      case '3':
        // ESC 3 n and ESC 2 set the line spacing, which the transcript does not show, so they are
        // only skipped.
        if (!Has(3)) return Unknown(in_.size() - pos_);
        pos_ += 3;
        return;
      case '2':
        pos_ += 2;
        return;
      case '*':
        return BitImage();
      default:
        return Unknown(2);
    }
  }

  void Fs() {
    if (Has(3) && (At(pos_ + 1) == '!' || At(pos_ + 1) == 'W')) {
      pos_ += 3;  // the Chinese-character size follows ESC !, already known
      return;
    }
    Unknown(Has(2) ? 2 : 1);
  }

  void Gs() {
    // GS V m is a cut: it ends the document, so each receipt becomes its own Document.
    if (Has(3) && At(pos_ + 1) == 'V') {
      FlushText(false);
      Emit(Marker(Line::kCut));
      CloseDocument();
      pos_ += 3;
      return;
    }
    Unknown(Has(2) ? 2 : 1);
  }

  // ESC * 33 nL nH, then 3 bytes per column: 24 rows, top row in the high bit.
  void BitImage() {
    // Only mode 33 is decoded. For example nL = 0x80 and nH = 0x01 give 384 columns and 1152 data
    // bytes; a band cut short becomes a hex line of the rest.
    if (!Has(5) || At(pos_ + 2) != 33) return Unknown(Has(3) ? 3 : in_.size() - pos_);
    const int columns = At(pos_ + 3) | (At(pos_ + 4) << 8);
    const size_t dataLen = static_cast<size_t>(columns) * 3;
    if (!Has(5 + dataLen)) return Unknown(in_.size() - pos_);
    FlushText(false);
    const size_t data = pos_ + 5;
    std::vector<std::vector<bool>> rows(24, std::vector<bool>(static_cast<size_t>(columns)));
    // Row r of column x is bit 7 - r % 8 of byte r / 8 in that column's triple. For example r = 10
    // reads byte 1 with mask 0x20.
    for (int x = 0; x < columns; ++x)
      for (int r = 0; r < 24; ++r)
        rows[static_cast<size_t>(r)][static_cast<size_t>(x)] =
            (At(data + static_cast<size_t>(x) * 3 + static_cast<size_t>(r / 8)) & (0x80 >> (r % 8))) != 0;
    Line* image = doc_.lines.empty() ? nullptr : &doc_.lines.back();
    // Bands of the same width join the previous image while imageOpen_ holds. Emitting any other
    // line or adding text clears it, so an image after text starts a new Line.
    if (!image || image->kind != Line::kImage || image->imageWidth != columns || !imageOpen_) {
      Line l;
      l.kind = Line::kImage;
      l.align = align_;
      l.imageWidth = columns;
      Emit(l);
      image = &doc_.lines.back();
    }
    image->imageRows.insert(image->imageRows.end(), rows.begin(), rows.end());
    imageOpen_ = true;
    afterImage_ = true;
    pos_ += 5 + dataLen;
  }

  void Unknown(size_t n) {
    // Bumping a zero count to one keeps pos_ moving, so Run cannot loop forever.
    if (n == 0) n = 1;
    FlushText(false);
    Line l;
    l.kind = Line::kHex;
    l.detail = Hex(in_, pos_, n);
    Emit(l);
    pos_ += n;
  }

  void AddText(const std::string& gbk) {
    if (gbk.empty()) return;
    imageOpen_ = false;
    afterImage_ = false;
    std::string utf8 = pos::GbkToUtf8(gbk);
    // Consecutive text in the same style extends the last run; a style change starts a new run.
    // The line takes the alignment in force at its last text.
    if (!pending_.runs.empty() && pending_.runs.back().doubleWidth == w_ && pending_.runs.back().doubleHeight == h_) {
      pending_.runs.back().text += utf8;
    } else {
      pending_.runs.push_back({utf8, w_, h_});
    }
    pending_.align = align_;
    hasPending_ = true;
  }

  // Ends the line being built; `lineFeed` says a LF printed it (an empty
  // LF still prints an empty line).
  void FlushText(bool lineFeed) {
    if (!hasPending_ && !lineFeed) return;
    // A LF with no pending text still prints an empty, left-aligned line.
    if (!hasPending_) pending_.align = 0;
    pending_.kind = Line::kText;
    Emit(pending_);
    pending_ = Line();
    hasPending_ = false;
  }

  static Line Marker(Line::Kind kind) {
    Line l;
    l.kind = kind;
    return l;
  }

  void Emit(const Line& line) {
    if (line.kind != Line::kImage) imageOpen_ = false;
    doc_.lines.push_back(line);
  }

  void CloseDocument() {
    // An empty document, such as the tail after a final cut, is dropped.
    if (!doc_.lines.empty()) out_.documents.push_back(doc_);
    doc_ = Document();
  }

  const std::string& in_;
  size_t pos_ = 0;
  bool w_ = false, h_ = false;
  int align_ = 0;
  Line pending_;
  bool hasPending_ = false;
  bool imageOpen_ = false;
  bool afterImage_ = false;
  Document doc_;
  Transcript out_;
};

// TSPL: text commands separated by CR LF.
Transcript DecodeTspl(const std::string& in) {
  Transcript out;
  Document doc;
  doc.label = true;
  // width and height carry over from the last SIZE to every later label.
  int width = 0, height = 0;
  size_t pos = 0;
  while (pos < in.size()) {
    size_t end = in.find("\r\n", pos);
    std::string raw = in.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? in.size() : end + 2;
    // A status question (ESC ! ?) is answered, not printed.
    while (raw.compare(0, 3, "\x1b!?") == 0) raw.erase(0, 3);
    if (raw.empty()) continue;
    Line l;
    l.kind = Line::kLabelCommand;
    if (raw.compare(0, 5, "TEXT ") == 0) {
      // TEXT x,y,"font",rotation,xm,ym,"text"
      int x = 0, y = 0, rot = 0, xm = 1, ym = 1;
      char font[32] = {0};
      int consumed = 0;
      // The %n records the offset just past the text's opening quote and is not counted in the 6
      // matches. The line must end with the closing quote; otherwise it is kept as hex.
      if (std::sscanf(raw.c_str(), "TEXT %d,%d,\"%31[^\"]\",%d,%d,%d,\"%n", &x, &y, font, &rot, &xm, &ym,
                      &consumed) == 6 &&
          consumed > 0 && raw.size() >= static_cast<size_t>(consumed) + 1 && raw.back() == '"') {
        std::string body = raw.substr(static_cast<size_t>(consumed), raw.size() - static_cast<size_t>(consumed) - 1);
        std::string text;
        for (size_t i = 0; i < body.size(); ++i) {
          // The escape sequence \["] stands for a literal quote inside the text.
          if (body.compare(i, 4, "\\[\"]") == 0) {
            text += '"';
            i += 3;
          } else {
            text += body[i];
          }
        }
        l.x = x;
        l.y = y;
        l.xMul = xm;
        l.yMul = ym;
        l.labelText = pos::GbkToUtf8(text);
        l.detail = "TEXT " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(xm) + "," +
                   std::to_string(ym) + " " + l.labelText;
      } else {
        l.kind = Line::kHex;
        l.detail = Hex(raw, 0, raw.size());
      }
    } else {
      l.detail = pos::GbkToUtf8(raw);
      // Commands other than TEXT are kept as text; only SIZE is parsed further, for the label's
      // size in millimetres.
      std::sscanf(raw.c_str(), "SIZE %d mm,%d mm", &width, &height);
    }
    // A label ends at a CLS that directly follows "PRINT 1" exactly. That CLS stays with the
    // finished label, and "PRINT 2" does not split.
    const bool endsLabel = raw == "CLS" && !doc.lines.empty() && doc.lines.back().detail == "PRINT 1";
    doc.lines.push_back(l);
    doc.labelWidthMm = width;
    doc.labelHeightMm = height;
    if (endsLabel) {  // the CLS after PRINT clears the buffer for the next label
      out.documents.push_back(doc);
      doc = Document();
      doc.label = true;
    }
  }
  if (!doc.lines.empty()) out.documents.push_back(doc);
  return out;
}

// Only the start of the job is checked; a match on one of these command prefixes selects TSPL for
// the whole stream.
bool LooksLikeTspl(const std::string& in) {
  static const char* const kCommands[] = {"SIZE ", "GAP ", "CLS", "TEXT ", "PRINT ", "DIRECTION ", "SPEED "};
  for (const char* c : kCommands)
    if (in.compare(0, std::char_traits<char>::length(c), c) == 0) return true;
  return false;
}

}  // namespace

std::string Line::ToString() const {
  switch (kind) {
    case kInit:
      return "<INIT>";
    case kCut:
      return "<CUT>";
    case kHex:
      return "<HEX " + detail + ">";
    case kLabelCommand:
      return detail;
    case kImage:
      return std::string(align == 1 ? "[C]" : align == 2 ? "[R]" : "") + "<IMAGE " + std::to_string(imageWidth) +
             "x" + std::to_string(imageRows.size()) + ">";
    case kText:
      break;
  }
  // An empty text line returns "", which Document::ToString still ends with a newline.
  if (runs.empty()) return std::string();
  // The alignment prefix and a non-normal first style are followed by a space; later runs always
  // carry their mark. For example, centered "Total" then double-width "9.50" gives "[C]
  // Total[2W]9.50".
  std::string out = align == 1 ? "[C]" : align == 2 ? "[R]" : "";
  bool marked = !out.empty();
  for (size_t i = 0; i < runs.size(); ++i) {
    const Run& r = runs[i];
    if (i == 0) {
      if (r.doubleWidth || r.doubleHeight) {
        out += StyleMark(r.doubleWidth, r.doubleHeight);
        marked = true;
      }
      if (marked) out += " ";
    } else {
      out += StyleMark(r.doubleWidth, r.doubleHeight);
    }
    out += r.text;
  }
  return out;
}

std::string Document::ToString() const {
  std::string out;
  for (const Line& l : lines) out += l.ToString() + "\n";
  return out;
}

std::string Transcript::ToString() const {
  std::string out;
  for (const Document& d : documents) out += d.ToString();
  return out;
}

Transcript Decode(const std::string& bytes) {
  // Status questions before the job say nothing about its language.
  std::size_t start = 0;
  for (;;) {
    if (bytes.compare(start, 3, "\x1b!?") == 0) {
      start += 3;
    } else if (start + 3 <= bytes.size() && bytes[start] == 0x10 && bytes[start + 1] == 0x04 &&
               bytes[start + 2] >= 1 && bytes[start + 2] <= 4) {
      start += 3;
    } else {
      break;
    }
  }
  const std::string job = bytes.substr(start);
  if (LooksLikeTspl(job)) return DecodeTspl(job);
  return EscPosDecoder(job).Run();
}

}  // namespace vprinter
