// Status answers of the virtual printer.
#include "statusresponder.h"

namespace vprinter {

namespace {

struct Name {
  Condition condition;
  const char* name;
};
// Each condition has exactly one name, and both lookups below scan this table.
constexpr Name kNames[] = {
    {Condition::kOk, "ok"},           {Condition::kPaperNearEnd, "paper-near-end"},
    {Condition::kPaperOut, "paper-out"}, {Condition::kCoverOpen, "cover-open"},
    {Condition::kOffline, "off-line"}, {Condition::kError, "error"},
    {Condition::kSilent, "silent"},
};

}  // namespace

// The match is exact and case-sensitive. On false, *condition is left unchanged.
bool ConditionFromName(const std::string& name, Condition* condition) {
  for (const Name& n : kNames) {
    if (name == n.name) {
      *condition = n.condition;
      return true;
    }
  }
  return false;
}

// Any value not in the table gives "ok".
const char* ConditionName(Condition condition) {
  for (const Name& n : kNames) {
    if (n.condition == condition) return n.name;
  }
  return "ok";
}

unsigned char EscPosStatusByte(Condition c, int n) {
  // Any n outside 1..4 gets just these fixed bits.
  unsigned char b = 0x12;  // the fixed bits of every status byte
  switch (n) {
    case 1:  // printer: bit 3 off-line
      if (c == Condition::kPaperOut || c == Condition::kCoverOpen || c == Condition::kOffline ||
          c == Condition::kError) {
        b |= 0x08;
      }
      break;
    case 2:  // off-line cause: bit 2 cover open, bit 5 paper end stop, bit 6 error
      if (c == Condition::kCoverOpen) b |= 0x04;
      if (c == Condition::kPaperOut) b |= 0x20;
      if (c == Condition::kError) b |= 0x40;
      break;
    case 3:  // error cause: bit 3 auto-cutter error
      if (c == Condition::kError) b |= 0x08;
      break;
    case 4:  // roll paper sensor: bits 2-3 near end, bits 5-6 end
      if (c == Condition::kPaperNearEnd) b |= 0x0C;
      // 0x6C includes the near-end bits 0x0C, so paper-out also reports near-end. With n = 4 the
      // answer is 0x12 | 0x6C = 0x7E.
      if (c == Condition::kPaperOut) b |= 0x6C;
      break;
    default:
      break;
  }
  return b;
}

// Each condition sets at most one bit. ok, paper-near-end and silent all answer 0.
unsigned char TsplStatusByte(Condition c) {
  switch (c) {
    case Condition::kCoverOpen: return 0x01;
    case Condition::kPaperOut: return 0x04;
    case Condition::kError: return 0x80;
    case Condition::kOffline: return 0x10;
    default: return 0x00;
  }
}

// Every question is three bytes: DLE EOT n or ESC ! ?. Bytes held back from the previous read are
// put in front of this one, then the buffer is scanned for DLE (0x10) and ESC (0x1B). Other bytes,
// print data included, are passed over without output.
std::string StatusResponder::Feed(const std::string& bytes) {
  std::string in = tail_ + bytes;
  tail_.clear();
  std::string out;
  std::size_t i = 0;
  for (; i < in.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    if (c != 0x10 && c != 0x1B) continue;
    // With fewer than three bytes left, the rest is kept only if it could still become a question:
    // a lone DLE or ESC, "10 04" or "1B 21". A read ending in "10 04" followed by a read starting
    // with "01" therefore gets its answer in the second Feed.
    if (i + 2 >= in.size()) {
      // A question may go on in the next read.
      if (i + 1 >= in.size() || (c == 0x10 && in[i + 1] == 0x04) || (c == 0x1B && in[i + 1] == '!')) {
        tail_ = in.substr(i);
        break;
      }
      continue;
    }
    // Three bytes that do not form a question, such as DLE EOT 5, skip only the first byte, and
    // scanning resumes at the next one.
    const unsigned char n = static_cast<unsigned char>(in[i + 2]);
    if (c == 0x10 && in[i + 1] == 0x04 && n >= 1 && n <= 4) {
      ++questions_;
      if (condition_ != Condition::kSilent) out.push_back(static_cast<char>(EscPosStatusByte(condition_, n)));
      // Together with the loop's ++i this steps over the whole question. A silent printer still
      // has the question counted.
      i += 2;
    } else if (c == 0x1B && in[i + 1] == '!' && n == '?') {
      ++questions_;
      if (condition_ != Condition::kSilent) out.push_back(static_cast<char>(TsplStatusByte(condition_)));
      i += 2;
    }
  }
  return out;
}

}  // namespace vprinter
