// Text conversions with glibc iconv.
#include "tool/textcodec.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace pos {
namespace {

// Length of the UTF-8 sequence that starts with `lead` (1 for invalid bytes,
// so they are skipped one at a time).
size_t Utf8SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

// The conversion descriptors of the calling thread, opened on first use and
// kept: opening one loads glibc's converter module (GBK.so for printer
// text) and closing the last one unloads it again, which for every short
// text of a ticket cost more than the conversion itself. A descriptor is
// reset before each use, so no state carries over between texts.
class Converters {
 public:
  ~Converters() {
    for (Slot& slot : slots_) iconv_close(slot.cd);
  }
  // (iconv_t)-1 when iconv cannot convert between the two.
  iconv_t Get(const char* to, const char* from) {
    for (Slot& slot : slots_) {
      if (std::strcmp(slot.to, to) == 0 && std::strcmp(slot.from, from) == 0) {
        iconv(slot.cd, nullptr, nullptr, nullptr, nullptr);
        return slot.cd;
      }
    }
    iconv_t cd = iconv_open(to, from);
    if (cd != reinterpret_cast<iconv_t>(-1)) slots_.push_back(Slot{to, from, cd});
    return cd;
  }

 private:
  struct Slot {
    const char* to;  // string literals of this file
    const char* from;
    iconv_t cd;
  };
  std::vector<Slot> slots_;
};

// Converts with iconv, writing `replacement` for every input sequence that
// cannot be converted and skipping `skip(pos)` bytes of it.
template <typename Skip>
std::string Convert(const char* to, const char* from, const std::string& input, const std::string& replacement,
                    Skip skip) {
  std::string out;
  if (input.empty()) return out;
  thread_local Converters converters;
  iconv_t cd = converters.Get(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return out;
  std::string buf(input.size() * 4 + 16, '\0');
  size_t pos = 0;
  while (pos < input.size()) {
    char* in = const_cast<char*>(input.data() + pos);
    size_t inLeft = input.size() - pos;
    char* outp = buf.data();
    size_t outLeft = buf.size();
    size_t r = iconv(cd, &in, &inLeft, &outp, &outLeft);
    out.append(buf.data(), static_cast<size_t>(outp - buf.data()));
    pos = input.size() - inLeft;
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL (truncated at the end): replace and move on.
    out += replacement;
    pos += skip(pos);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

}  // namespace

std::u16string Utf8ToUtf16(const std::string& utf8) {
  std::string bytes = Convert("UTF-16LE", "UTF-8", utf8, std::string("\xFD\xFF", 2), [&](size_t pos) {
    size_t n = Utf8SequenceLength(static_cast<unsigned char>(utf8[pos]));
    return pos + n <= utf8.size() ? n : utf8.size() - pos;
  });
  std::u16string out;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    out += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
  return out;
}

std::string Utf16ToUtf8(const std::u16string& utf16) {
  std::string bytes;
  for (char16_t c : utf16) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return Convert("UTF-8", "UTF-16LE", bytes, "\xEF\xBF\xBD", [](size_t) { return size_t(2); });
}

std::string BlankControls(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return text;
}

std::string ToPrinterText(const std::string& utf8) {
  // Text from orders is typed by customers and shops: a control byte in it
  // (ESC, GS, a line feed, a zero byte) would reach the printer as a
  // command or cut the text short, so every one prints as a blank instead.
  const std::string input = BlankControls(utf8);
  return Convert("GBK", "UTF-8", input, "?", [&](size_t pos) {
    size_t n = Utf8SequenceLength(static_cast<unsigned char>(input[pos]));
    return pos + n <= input.size() ? n : input.size() - pos;
  });
}

std::string GbkToUtf8(const std::string& gbk) {
  return Convert("UTF-8", "GBK", gbk, "\xEF\xBF\xBD", [&](size_t pos) {
    // A lead byte takes its trail byte along; a lone ASCII byte goes alone.
    return static_cast<unsigned char>(gbk[pos]) >= 0x81 && pos + 1 < gbk.size() ? size_t(2) : size_t(1);
  });
}

std::string FormatMoney(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", value);
  std::string s = buf;
  if (s == "-0.00") s = "0.00";
  return s;
}

std::vector<std::string> Split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  if (separator.empty()) {
    parts.push_back(text);
    return parts;
  }
  size_t start = 0;
  for (;;) {
    size_t hit = text.find(separator, start);
    if (hit == std::string::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, hit - start));
    start = hit + separator.size();
  }
}

std::string Join(const std::vector<std::string>& parts, const std::string& separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

std::string TrimBlanks(const std::string& text) {
  size_t b = text.find_first_not_of(" \t");
  if (b == std::string::npos) return std::string();
  size_t e = text.find_last_not_of(" \t");
  return text.substr(b, e - b + 1);
}

}  // namespace pos
