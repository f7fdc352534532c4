// The virtual printer's answers to status questions, as a real one gives
// them: ESC/POS real-time status (DLE EOT n, n = 1..4) and TSPL's ESC ! ?,
// found in the byte stream as it arrives (a question may be split across
// reads) and answered at once, whatever else the stream carries.
//
//   vprinter::StatusResponder responder;
//   responder.SetCondition(vprinter::Condition::kPaperOut);
//   std::string answer = responder.Feed(chunk);   // send back to the sender
//
// Conditions: ok, paper-near-end, paper-out, cover-open, off-line, error,
// and silent (questions are never answered, like many cheap printers).
#pragma once

#include <string>

namespace vprinter {

enum class Condition { kOk, kPaperNearEnd, kPaperOut, kCoverOpen, kOffline, kError, kSilent };

// "ok", "paper-near-end", "paper-out", "cover-open", "off-line", "error",
// "silent"; false for any other word.
bool ConditionFromName(const std::string& name, Condition* condition);
const char* ConditionName(Condition condition);

// The one-byte answers.
unsigned char EscPosStatusByte(Condition condition, int n);  // n = 1..4
unsigned char TsplStatusByte(Condition condition);

class StatusResponder {
 public:
  void SetCondition(Condition condition) { condition_ = condition; }
  Condition condition() const { return condition_; }

  // The answers to the questions completed by `bytes`, in order.
  std::string Feed(const std::string& bytes);
  // Questions seen so far (answered or not).
  int Questions() const { return questions_; }

 private:
  Condition condition_ = Condition::kOk;
  std::string tail_;  // the start of a question cut by the end of the last read
  int questions_ = 0;
};

}  // namespace vprinter
