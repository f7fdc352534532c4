// Printer health: reading the answers of ESC/POS, TSPL and usblp printers,
// and what a print job does with them on a TCP printer listener that
// answers like the virtual printer (or never answers).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "order/cwaimaiorder.h"
#include "printerdecoder.h"
#include "statusresponder.h"
#include "support/fakesysfs.h"
#include "support/printerlistener.h"
#include "support/sandbox.h"
#include "tool/cposprinter.h"
#include "tool/printerstatus.h"
#include "tool/printjob.h"
#include "tool/settings.h"
#include "tool/settingscatalogue.h"

namespace pos::test {
namespace {

using Clock = std::chrono::steady_clock;
using test::FakeDeviceTree;

// Each int is narrowed to one char, so values above 0x7F such as 0x92 keep their bit pattern.
// Bytes({0x10, 0x04, 1}), for example, gives the three bytes of one DLE EOT 1 question. This lets
// the tables below spell raw printer answers as numbers.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// Every status byte carries 0x12 (bits 1 and 4 set, 0 and 7 clear).
TEST(PrinterStatusTest, EscPosAnswersReadByTheirDocumentedBits) {
  // One row per answer set. `what` is streamed into the failure message so that a failing row
  // names itself.
  struct Case {
    const char* what;
    std::string replies;  // answers to DLE EOT 1, 2, 3, 4
    PrinterState state;
  };
  // Worked bits against the fixed 0x12: 0x1A adds 0x08 (bit 3), 0x1E adds 0x0C (bits 2-3), 0x72
  // adds 0x60 (bits 5-6), 0x32 adds 0x20 (bit 5) and 0x16 adds 0x04 (bit 2). The rows fix
  // precedence: cover open beats paper end (0x36 with 0x72). Any byte off the fixed pattern, or a
  // count other than exactly four, reads as kUnknown. An echoed question is therefore never taken
  // for a status.
  const Case cases[] = {
      {"ready", Bytes({0x12, 0x12, 0x12, 0x12}), PrinterState::kOnline},
      {"roll near its end (n=4 bits 2-3)", Bytes({0x12, 0x12, 0x12, 0x1E}), PrinterState::kPaperNearEnd},
      {"roll end (n=4 bits 5-6)", Bytes({0x1A, 0x12, 0x12, 0x72}), PrinterState::kPaperOut},
      {"stopped by paper end (n=2 bit 5) only", Bytes({0x1A, 0x32, 0x12, 0x12}), PrinterState::kPaperOut},
      {"cover open (n=2 bit 2)", Bytes({0x1A, 0x16, 0x12, 0x12}), PrinterState::kCoverOpen},
      {"cover open wins over paper end", Bytes({0x1A, 0x36, 0x12, 0x72}), PrinterState::kCoverOpen},
      {"auto-cutter error (n=3 bit 3)", Bytes({0x1A, 0x52, 0x1A, 0x12}), PrinterState::kError},
      {"unrecoverable error (n=3 bit 5)", Bytes({0x12, 0x12, 0x32, 0x12}), PrinterState::kError},
      {"off-line for no named cause (n=1 bit 3)", Bytes({0x1A, 0x12, 0x12, 0x12}), PrinterState::kOffline},
      {"fixed bits wrong: not a status byte", Bytes({0x00, 0x12, 0x12, 0x12}), PrinterState::kUnknown},
      {"high bit set", Bytes({0x12, 0x12, 0x12, 0x92}), PrinterState::kUnknown},
      {"three answers of four", Bytes({0x12, 0x12, 0x12}), PrinterState::kUnknown},
      {"five bytes", Bytes({0x12, 0x12, 0x12, 0x12, 0x12}), PrinterState::kUnknown},
      {"nothing", std::string(), PrinterState::kUnknown},
      {"text, as a printer that echoes", std::string("\x10\x04\x01\x10", 4), PrinterState::kUnknown},
  };
  // Every row is checked with EXPECT rather than ASSERT, so one wrong row does not hide the rest.
  for (const Case& c : cases) {
    EXPECT_EQ(StateFromEscPos(c.replies), c.state) << c.what;
  }
  // The query is four three-byte DLE EOT n questions, with n running 1 to 4. That is the same
  // order in which StateFromEscPos reads the four answers, 12 bytes in all.
  EXPECT_EQ(EscPosStatusQuery(), Bytes({0x10, 0x04, 1, 0x10, 0x04, 2, 0x10, 0x04, 3, 0x10, 0x04, 4}));
}

// A TSPL printer answers with one status byte, while a usblp line status is an int. The int is
// checked through its whole range, not just 0-255.
TEST(PrinterStatusTest, TsplAndLineStatusAnswers) {
  struct Tspl {
    std::string reply;
    PrinterState state;
  };
  // 0x05 is 0x01 | 0x04 and reads as cover open, so cover open wins over paper out here too. 0x20
  // alone still counts as online. An empty reply and a two-byte reply are both kUnknown.
  const Tspl tspl[] = {
      {Bytes({0x00}), PrinterState::kOnline},    {Bytes({0x20}), PrinterState::kOnline},  // printing
      {Bytes({0x01}), PrinterState::kCoverOpen}, {Bytes({0x05}), PrinterState::kCoverOpen},
      {Bytes({0x04}), PrinterState::kPaperOut},  {Bytes({0x02}), PrinterState::kError},   // jam
      {Bytes({0x08}), PrinterState::kError},     {Bytes({0x80}), PrinterState::kError},
      {Bytes({0x10}), PrinterState::kOffline},   {std::string(), PrinterState::kUnknown},
      {Bytes({0x00, 0x00}), PrinterState::kUnknown},
  };
  for (const Tspl& c : tspl) {
    // The raw byte would not print readably, so the message gives the size and the first byte as a
    // number. It uses -1 when the reply is empty.
    EXPECT_EQ(StateFromTspl(c.reply), c.state) << "reply of " << c.reply.size() << " bytes, first "
                                               << (c.reply.empty() ? -1 : static_cast<unsigned char>(c.reply[0]));
  }
  // The TSPL question is the three bytes ESC ! ?.
  EXPECT_EQ(TsplStatusQuery(), "\x1b!?");

  struct Line {
    // This is an int rather than a byte so that -1 and 0x100 can be fed in to check the range.
    int status;
    PrinterState state;
  };
  // 0x08 no error (active low), 0x10 selected, 0x20 paper out.
  const Line lines[] = {
      {0x18, PrinterState::kOnline},  {0x38, PrinterState::kPaperOut}, {0x30, PrinterState::kPaperOut},
      {0x10, PrinterState::kError},   {0x08, PrinterState::kOffline},  {0xD8, PrinterState::kOnline},
      {0x00, PrinterState::kUnknown}, {-1, PrinterState::kUnknown},    {0x100, PrinterState::kUnknown},
  };
  // 0x18 is no-error plus selected, which is online. 0x38 and 0x30 both read as paper out, even
  // with the no-error bit low, so paper out wins over error. 0x10 (selected, error line low) is an
  // error, and 0x08 (not selected) is offline. 0xD8 shows that the bits above 0x20 are ignored.
  // 0x00, -1 and 0x100 give kUnknown.
  for (const Line& c : lines) EXPECT_EQ(StateFromLpStatus(c.status), c.state) << "status " << c.status;
}

// The virtual printer's answers, read by the program, name the condition it
// was put into.
TEST(PrinterStatusTest, TheVirtualPrintersAnswersReadBackAsItsCondition) {
  // Paper near end reads as online over TSPL, because the TSPL table above has no near-end state.
  struct Case {
    vprinter::Condition condition;
    PrinterState escpos, tspl;
  };
  const Case cases[] = {
      {vprinter::Condition::kOk, PrinterState::kOnline, PrinterState::kOnline},
      {vprinter::Condition::kPaperNearEnd, PrinterState::kPaperNearEnd, PrinterState::kOnline},
      {vprinter::Condition::kPaperOut, PrinterState::kPaperOut, PrinterState::kPaperOut},
      {vprinter::Condition::kCoverOpen, PrinterState::kCoverOpen, PrinterState::kCoverOpen},
      {vprinter::Condition::kOffline, PrinterState::kOffline, PrinterState::kOffline},
      {vprinter::Condition::kError, PrinterState::kError, PrinterState::kError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(vprinter::ConditionName(c.condition));
    // A fresh responder for each row keeps Questions() counting only this row's questions.
    vprinter::StatusResponder responder;
    responder.SetCondition(c.condition);
    // A question split over two reads is answered once it is whole.
    const std::string query = EscPosStatusQuery();
    // The split falls after four bytes: DLE EOT 1 plus a lone DLE. The responder must therefore
    // hold a partial question until the rest arrives, rather than answer or drop it.
    std::string answer = responder.Feed(query.substr(0, 4));
    answer += responder.Feed(query.substr(4));
    EXPECT_EQ(StateFromEscPos(answer), c.escpos);
    // The TSPL question is split after ESC !, so its last byte arrives alone.
    std::string tsplAnswer = responder.Feed("\x1b!");
    tsplAnswer += responder.Feed("?");
    EXPECT_EQ(StateFromTspl(tsplAnswer), c.tspl);
    // Five is the four DLE EOT questions plus the one TSPL question.
    EXPECT_EQ(responder.Questions(), 5);
  }
  // A silent responder still counts the four questions it received, but it writes back nothing.
  vprinter::StatusResponder silent;
  silent.SetCondition(vprinter::Condition::kSilent);
  EXPECT_EQ(silent.Feed(EscPosStatusQuery()), "");
  EXPECT_EQ(silent.Questions(), 4);
}

// Questions never show in what the printer prints.
TEST(PrinterStatusTest, QuestionsAreNotPartOfThePrintedTranscript) {
  // The receipt is ESC @ (reset), the text AB with a line feed, and GS V 1 (cut).
  const std::string receipt = std::string("\x1b@") + "AB\n" + "\x1dV\x01";
  const std::string asked = EscPosStatusQuery() + receipt + EscPosStatusQuery();
  // Questions around the receipt must decode to exactly the receipt's transcript. The next check
  // adds that no HEX marker for unread bytes is left behind.
  EXPECT_EQ(vprinter::Decode(asked).ToString(), vprinter::Decode(receipt).ToString());
  EXPECT_EQ(vprinter::Decode(asked).ToString().find("HEX"), std::string::npos);
  const std::string label = "SIZE 40 mm,30 mm\r\nCLS\r\nPRINT 1\r\n";
  const std::string labelAsked = TsplStatusQuery() + label + TsplStatusQuery();
  // The same holds for TSPL questions wrapped around a label.
  EXPECT_EQ(vprinter::Decode(labelAsked).ToString(), vprinter::Decode(label).ToString());
}

// Runs one cashier job against a network receipt printer whose address is kIp. The fixture points
// the sysfs and dev roots into the sandbox. It also forgets every printer remembered as silent, so
// one test's silent record cannot stop the next test from asking.
class PrinterStatusJobTest : public ProgramDirTest {
 protected:
  // The address PrinterListener takes, and the one the receipt printer setting names.
  static constexpr const char* kIp = "127.0.6.189";

  void SetUp() override {
    ProgramDirTest::SetUp();
    // TearDown unsets both variables, so these sandbox paths do not reach later tests.
    setenv("POS_SYSFS_ROOT", (home() + "/sys").c_str(), 1);
    setenv("POS_DEV_ROOT", (home() + "/dev").c_str(), 1);
    SetParam(kSettingPrinterGuige, "80", false);
    SetParam(kSettingPrinterLianshu, "1", false);
    SetParam(kSettingPrinterLeixing, "wangkou", false);
    SetParam(kSettingPrinterWangkouIp, kIp, false);
    SilentPrinters::ForgetAll();
    // NO-9101 is the text the tests search for in the decoded printer output, to tell that a job
    // was printed.
    order_.id = "9101";
    order_.order_num = "NO-9101";
    order_.restaurant_number = "7";
    WaimaiOrderItem item;
    item.food_name = "米饭";
    item.item_price = "2.00";
    item.quantity = "1";
    item.type_id = "31";
    item.pocket_id = "1";
    order_.items.push_back(item);
    order_.pockets["1"].push_back(item);
  }
  void TearDown() override {
    unsetenv("POS_SYSFS_ROOT");
    unsetenv("POS_DEV_ROOT");
    ProgramDirTest::TearDown();
  }

  // A new CPosPrinter for each job means no earlier connection or timeout carries over. The job
  // uses the cashier role, no kitchen printer and no reprint mark.
  PrintResult Print(std::chrono::milliseconds statusLimit = CPosPrinter::kDefaultStatusTimeout) {
    CPosPrinter device;
    device.SetStatusTimeout(statusLimit);
    return SendPrintJob(PrintRole::kShouyin, order_, nullptr, false, device);
  }

  CWaimaiOrder order_;
};

// Printers that report paper out, cover open, error or offline get only the status question and a
// named error. Paper near end still prints, with a warning.
TEST_F(PrinterStatusJobTest, APrinterThatSaysWhyItCannotPrintGetsNoJob) {
  PrinterListener printer(kIp);
  struct Case {
    vprinter::Condition condition;
    bool done;
    const char* error;
    const char* warning;
  };
  const Case cases[] = {
      {vprinter::Condition::kPaperOut, false, "缺纸", ""},
      {vprinter::Condition::kCoverOpen, false, "开盖", ""},
      {vprinter::Condition::kError, false, "打印机错误", ""},
      {vprinter::Condition::kOffline, false, "离线", ""},
      {vprinter::Condition::kPaperNearEnd, true, "", "纸将尽"},
      {vprinter::Condition::kOk, true, "", ""},
  };
  // The listener keeps every connection in order, one per job, so entry connections-1 holds this
  // job's bytes.
  std::size_t connections = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(vprinter::ConditionName(c.condition));
    printer.AnswerStatus(c.condition);
    const PrintResult result = Print();
    EXPECT_EQ(result.done, c.done);
    EXPECT_TRUE(result.opened);
    EXPECT_EQ(result.wrote, c.done);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(result.warning, c.warning);
    ++connections;
    // The listener reads on its own thread, so the bytes are read only once the job's connection
    // has closed.
    ASSERT_TRUE(printer.WaitForClosed(connections)) << "waited for the job's connection to end";
    const std::string bytes = printer.Connections()[connections - 1];
    const std::string text = vprinter::Decode(bytes).ToString();
    if (c.done) {
      EXPECT_NE(text.find("NO-9101"), std::string::npos) << text;
    } else {
      // Only the question went out.
      EXPECT_EQ(bytes, EscPosStatusQuery());
      EXPECT_EQ(text, "");
    }
  }
}

// A printer that never answers costs the first job one full status wait. After that it is
// remembered as silent and the next jobs skip the question. Every job still prints, with state
// kUnknown.
TEST_F(PrinterStatusJobTest, APrinterThatNeverAnswersCostsOneStatusLimitAndPrints) {
  PrinterListener printer(kIp);  // answers no status question
  const auto limit = std::chrono::milliseconds(300);
  std::vector<std::chrono::milliseconds> took;
  for (int job = 0; job < 3; ++job) {
    const Clock::time_point start = Clock::now();
    const PrintResult result = Print(limit);
    took.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start));
    EXPECT_TRUE(result.done) << result.error;
    EXPECT_EQ(result.state, PrinterState::kUnknown);
  }
  ASSERT_TRUE(printer.WaitForClosed(3)) << "waited for three jobs";
  // The first job waited for the answer once (the question before the
  // job); the others did not ask at all.
  // (less a clock tick: the wait is measured by another clock)
  EXPECT_GE(took[0], limit - std::chrono::milliseconds(10));
  EXPECT_LT(took[1], limit);
  EXPECT_LT(took[2], limit);
  // Four questions in total means only the first job asked.
  EXPECT_EQ(printer.StatusQuestions(), 4);  // DLE EOT 1..4, once
  for (const std::string& bytes : printer.Connections()) {
    EXPECT_NE(vprinter::Decode(bytes).ToString().find("NO-9101"), std::string::npos);
  }
  // Asked on purpose (the settings page), it is asked again.
  CPosPrinter device;
  device.SetStatusTimeout(limit);
  ASSERT_TRUE(device.ConnectWangkou(kIp, nullptr));
  device.SetOutputMode(kOutputModeNetwork);
  printer.AnswerStatus(vprinter::Condition::kPaperOut);
  bool asked = false;
  EXPECT_EQ(device.QueryStatus(StatusProtocol::kEscPos, true, &asked), PrinterState::kPaperOut);
  EXPECT_TRUE(asked);
  device.ClosePorts();
  // Once the printer has answered, it is no longer remembered as silent under the key "tcp:" plus
  // its address.
  EXPECT_FALSE(SilentPrinters::IsSilent(std::string("tcp:") + kIp));
}

// A serial receipt printer (a pseudo-terminal) asked with DLE EOT.
class SerialPrinterStatusTest : public PrinterStatusJobTest {
 protected:
  // The fake device tree exposes ttyS0, linked to the pseudo-terminal's slave side, and the
  // printer type is switched to chuankou.
  void SetUp() override {
    PrinterStatusJobTest::SetUp();
    tree_ = std::make_unique<FakeDeviceTree>(home() + "/machine");
    tree_->AddTty("ttyS0");
    tree_->LinkNode("ttyS0", pty_.slavePath());
    SetParam(kSettingPrinterLeixing, "chuankou", false);
  }
  void TearDown() override {
    // The answering thread uses pty_ and responder_, so it is joined before the tree and the
    // fixture go. A std::thread still joinable at destruction would call std::terminate.
    StopAnswering();
    tree_.reset();
    PrinterStatusJobTest::TearDown();
  }
  // Answers the questions written to the port in `condition`, and keeps
  // everything else the port received.
  // With `later`, questions after the first round are answered in that
  // condition instead (the printer stopped meanwhile).
  void Answer(vprinter::Condition condition, std::optional<vprinter::Condition> later = std::nullopt) {
    // The condition is set before the thread starts, so the very first question is already
    // answered in it.
    responder_.SetCondition(condition);
    answering_ = std::thread([this, later] {
      // The thread polls the terminal every 2 ms until StopAnswering sets stop_.
      while (!stop_) {
        const std::string bytes = pty_.Drain();
        if (!bytes.empty()) {
          received_ += bytes;
          // The switch happens before the new bytes are fed. The first round of four questions is
          // answered in `condition`, and once four have been counted, the job's later questions
          // get `later`, for example paper out after the job's bytes.
          if (later && responder_.Questions() >= 4) responder_.SetCondition(*later);
          const std::string answer = responder_.Feed(bytes);
          // Nothing is written back when the responder has no answer, which is how a silent
          // printer behaves.
          if (!answer.empty()) pty_.Write(answer);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  void StopAnswering() {
    stop_ = true;
    // Tests call this and TearDown calls it again. On the second call the thread is already
    // joined, so it returns before draining a second time.
    if (!answering_.joinable()) return;
    answering_.join();
    received_ += pty_.Drain();  // what came after the last look
  }

  test::PseudoTerminal pty_;
  std::unique_ptr<FakeDeviceTree> tree_;
  vprinter::StatusResponder responder_;
  std::thread answering_;
  // Atomic, because the test thread writes it and the answering thread reads it.
  std::atomic<bool> stop_{false};
  std::string received_;  // the answering thread's until it stops
};

// Over a serial line, paper out also stops the job before any printing, and only the 12-byte
// question reaches the port.
TEST_F(SerialPrinterStatusTest, APaperOutAnswerOnTheSerialLineKeepsTheJob) {
  Answer(vprinter::Condition::kPaperOut);
  const PrintResult result = Print();
  StopAnswering();
  EXPECT_FALSE(result.done);
  EXPECT_EQ(result.error, "缺纸");
  EXPECT_EQ(received_, EscPosStatusQuery()) << "only the question went out";
}

// The silent printer is asked once, waits out the 200 ms limit, and is then remembered, so the
// second job prints without asking.
TEST_F(SerialPrinterStatusTest, ASilentSerialPrinterPrintsAndIsNotAskedAgain) {
  Answer(vprinter::Condition::kSilent);
  const auto limit = std::chrono::milliseconds(200);
  EXPECT_TRUE(Print(limit).done);
  EXPECT_TRUE(Print(limit).done);
  StopAnswering();
  EXPECT_EQ(responder_.Questions(), 4) << "asked once, before the first job";
  // Searching from offset 1 skips the question at the very start. Finding no other question proves
  // the second job did not ask.
  EXPECT_EQ(received_.find(EscPosStatusQuery(), 1), std::string::npos);
  EXPECT_NE(received_.find("NO-9101"), std::string::npos);
}

// The printer is fine at the first question and out of paper at the second. The job writes, then
// reports the stop with the "（打印中）" suffix and marks the order to be printed again.
TEST_F(SerialPrinterStatusTest, APrinterThatStopsDuringTheJobLeavesItToBePrintedAgain) {
  Answer(vprinter::Condition::kOk, vprinter::Condition::kPaperOut);
  const PrintResult result = Print();
  StopAnswering();
  EXPECT_FALSE(result.done);
  EXPECT_TRUE(result.wrote) << "part may be on paper: the next attempt is marked";
  EXPECT_EQ(result.error, "缺纸（打印中）");
  EXPECT_EQ(result.state, PrinterState::kPaperOut);
  // Eight is four questions before the job plus four after it.
  EXPECT_EQ(responder_.Questions(), 8) << "asked before and after";
}

}  // namespace
}  // namespace pos::test
