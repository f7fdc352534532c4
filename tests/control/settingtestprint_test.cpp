// The "测试打印" buttons: a sample printed through the real print path of
// each printer role reaches a TCP printer listener on loopback and reads
// back through the virtual printer's decoder; the button shows that it is
// working until the print job has ended, and the line under it then says
// whether the sample went out or why not (no box is shown).
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "printerdecoder.h"
#include "printerrender.h"
#include "settingpagetest.h"
#include "support/printerlistener.h"

namespace settingtest {
namespace {

using pos::test::PrinterListener;

// Substring test used on the decoded printer transcripts and on hints.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The print cases use their own platform address, apart from the listeners' addresses.
class SettingTestPrintTest : public SettingPageTest {
 protected:
  SettingTestPrintTest() : SettingPageTest("127.0.10.8") {}

  // Clicks the button and waits until it is usable again (the job ended).
  void PrintWith(CControlUI* button) {
    ASSERT_NE(nullptr, button);
    ASSERT_TRUE(driver->Click(button));
    ASSERT_TRUE(driver->WaitUntil([&] { return button->IsEnabled(); }, 20000));
  }
  void PrintWith(const char* button) { PrintWith(Find(button)); }
};

// With lianshu "2", one connection must carry two complete copies of the sample receipt.
TEST_F(SettingTestPrintTest, ReceiptSampleReachesTheNetworkPrinterInEveryCopy) {
  PrinterListener printer("127.0.10.9");
  ASSERT_TRUE(printer.listening());
  pos::SetParam("setting_printer_leixing", "wangkou", false);
  pos::SetParam("setting_printer_wangkou_ip", "127.0.10.9", false);
  pos::SetParam("setting_printer_lianshu", "2", true);
  pos::test::MessageBoxRecorder boxes;
  OpenPage();
  ShowSubPage(1);
  PrintWith("setting_printer_test_btn");
  // Waiting for the first connection to close makes sure all of its bytes were received before
  // they are decoded.
  ASSERT_TRUE(printer.WaitForClosed(1));
  ASSERT_EQ(printer.ConnectionCount(), 1u);
  const vprinter::Transcript t = vprinter::Decode(printer.Connections()[0]);
  // Two copies, each ended by a cut, then the closing ESC @ of the job.
  ASSERT_EQ(t.documents.size(), 3u) << t.ToString();
  for (std::size_t i = 0; i < 2; ++i) {
    const vprinter::Document& d = t.documents[i];
    EXPECT_FALSE(d.label);
    EXPECT_EQ(d.lines.back().kind, vprinter::Line::kCut);
    const std::string text = d.ToString();
    EXPECT_TRUE(Has(text, "墨凡托测试小票")) << text;
    EXPECT_TRUE(Has(text, "测试商品一")) << text;
    EXPECT_TRUE(Has(text, "测试商品二")) << text;
  }
  // The first copy as paper, in the build directory, for people to look at.
  EXPECT_TRUE(vprinter::RenderPng(t.documents[0], std::string(POS_BINARY_DIR) + "/setting_testprint_receipt.png"));
  // The third document is only the single init line, with no text.
  ASSERT_EQ(t.documents[2].lines.size(), 1u);
  EXPECT_EQ(t.documents[2].lines[0].kind, vprinter::Line::kInit);
  EXPECT_EQ(Text("setting_printer_test_btn"), "测试打印");
  EXPECT_EQ(Text("setting_printer_test_result"), "测试打印已结束，请查看打印机出纸");
  // Results appear under the button only. The recorder confirms that no message box was raised.
  EXPECT_TRUE(boxes.boxes().empty());
}

// The busy state is checked right after the click: the silent listener keeps the job waiting for
// its connect limit, so the button is still disabled.
TEST_F(SettingTestPrintTest, TheButtonShowsThatItIsWorkingThenWhyThePrintFailed) {
  // Nothing answers the handshake on this address: the job waits for the
  // connect limit meanwhile, then fails.
  PrinterListener silent("127.0.10.10", PrinterListener::Mode::kNoAccept);
  ASSERT_TRUE(silent.listening());
  pos::SetParam("setting_printer_leixing", "wangkou", false);
  pos::SetParam("setting_printer_wangkou_ip", "127.0.10.10", true);
  pos::test::MessageBoxRecorder boxes;
  OpenPage();
  ShowSubPage(1);
  CControlUI* button = Find("setting_printer_test_btn");
  ASSERT_TRUE(driver->Click(button));
  EXPECT_FALSE(button->IsEnabled());
  EXPECT_EQ(button->GetText().ToUtf8(), "打印中…");
  EXPECT_EQ(Text("setting_printer_test_result"), "正在打印测试内容…");
  ASSERT_TRUE(driver->WaitUntil([&] { return button->IsEnabled(); }, 20000)) << "the test print never ended";
  EXPECT_EQ(button->GetText().ToUtf8(), "测试打印");
  const std::string hint = Text("setting_printer_test_result");
  // find returning 0 means the hint starts with this prefix; anything after it is not checked.
  EXPECT_EQ(0u, hint.find("测试打印失败：无法连接 127.0.10.10")) << hint;
  EXPECT_TRUE(boxes.boxes().empty());
}

// One listener serves all cases, and AnswerStatus changes its status reply before each opening.
// The page is opened and closed per case, so each result line starts afresh.
TEST_F(SettingTestPrintTest, APrinterThatReportsAProblemIsNamedUnderTheButton) {
  PrinterListener printer("127.0.10.18");
  ASSERT_TRUE(printer.listening());
  pos::SetParam("setting_printer_leixing", "wangkou", false);
  pos::SetParam("setting_printer_wangkou_ip", "127.0.10.18", true);
  struct Case {
    vprinter::Condition condition;
    const char* hint;
  };
  const Case cases[] = {
      {vprinter::Condition::kPaperOut, "测试打印失败：缺纸"},
      {vprinter::Condition::kCoverOpen, "测试打印失败：开盖"},
      {vprinter::Condition::kOk, "测试打印已结束，请查看打印机出纸"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(vprinter::ConditionName(c.condition));
    printer.AnswerStatus(c.condition);
    OpenPage();
    ShowSubPage(1);
    PrintWith("setting_printer_test_btn");
    EXPECT_EQ(0u, Text("setting_printer_test_result").find(c.hint)) << Text("setting_printer_test_result");
    ClosePage();
  }
}

// With is_type "0", the two sample goods are printed as one label each. With "1", one label is
// printed per selected category, in stored order (9 before 5). With "1" and no ids, no label is
// printed, but a connection is still made.
TEST_F(SettingTestPrintTest, LabelSamplesFollowTheCategoryFilter) {
  PrinterListener printer("127.0.10.11");
  ASSERT_TRUE(printer.listening());
  pos::SetParam("setting_biaoqian_printer_leixing", "wangkou", false);
  pos::SetParam("setting_biaoqian_printer_wangkou_ip", "127.0.10.11", true);
  pos::test::MessageBoxRecorder boxes;
  // The categories known are 5 【小馆】热菜, 7 【小馆】凉菜 and 9 【粥铺】粥品.
  struct Case {
    const char* isType;
    const char* ids;
    std::vector<std::string> goods;  // one label each
  } const cases[] = {
      {"0", "5", {"测试商品一", "测试商品二"}},
      {"1", "9,5", {"【粥铺】粥品", "【小馆】热菜"}},
      {"1", "", {}},
  };
  // Counts the connections made so far on the shared listener, so each case decodes only its own
  // connection.
  std::size_t connections = 0;
  for (const Case& c : cases) {
    pos::SetParam("setting_biaoqian_printer_is_type", c.isType, false);
    pos::SetParam("setting_biaoqian_printer_type_ids", c.ids, true);
    OpenPage();
    ShowSubPage(2);
    PrintWith("setting_biaoqian_printer_test_btn");
    ++connections;
    ASSERT_TRUE(printer.WaitForClosed(connections));
    const vprinter::Transcript t = vprinter::Decode(printer.Connections()[connections - 1]);
    ASSERT_EQ(t.documents.size(), c.goods.size()) << c.ids << "\n" << t.ToString();
    for (std::size_t i = 0; i < c.goods.size(); ++i) {
      EXPECT_TRUE(t.documents[i].label);
      const std::string text = t.documents[i].ToString();
      EXPECT_TRUE(Has(text, "测试打印 #0")) << text;
      EXPECT_TRUE(Has(text, c.goods[i])) << c.goods[i] << "\n" << text;
      // Each label carries its place in the batch, e.g. "2/2" on the second of two.
      EXPECT_TRUE(Has(text, std::to_string(i + 1) + "/" + std::to_string(c.goods.size()))) << text;
    }
    ClosePage();
  }
  EXPECT_TRUE(boxes.boxes().empty());
}

// The kitchen cases get their own platform address.
class SettingKitchenTestPrintTest : public SettingPageTest {
 protected:
  SettingKitchenTestPrintTest() : SettingPageTest("127.0.10.12") {}
};

// The hot printer has fenlei "0" and no ids; the cold one has fenlei "1" with category 7. The last
// add passes true, as the other series in these tests end.
TEST_F(SettingKitchenTestPrintTest, OnePrinterOrEveryPrinter) {
  PrinterListener hot("127.0.10.13");
  PrinterListener cold("127.0.10.14");
  ASSERT_TRUE(hot.listening() && cold.listening());
  pos::AddChufangPrinter(Printer("1700000001", "热菜档口", "127.0.10.13", "80", "0", "0", ""), false);
  pos::AddChufangPrinter(Printer("1700000002", "凉菜档口", "127.0.10.14", "58", "0", "1", "7"), true);
  pos::test::MessageBoxRecorder boxes;
  OpenPage();
  ShowSubPage(3);

  // The second printer's own button: only it prints, only its category.
  CControlUI* second = Container("setting_chufang_printer_list")->GetItemAt(1);
  CControlUI* button = Sub(second, "setting_chufang_printer_item_test_btn");
  ASSERT_TRUE(driver->Click(button));
  ASSERT_TRUE(driver->WaitUntil([&] { return button->IsEnabled(); }, 20000));
  ASSERT_TRUE(cold.WaitForClosed(1));
  EXPECT_EQ(hot.ConnectionCount(), 0u);
  std::string ticket = vprinter::Decode(cold.Connections()[0]).ToString();
  EXPECT_TRUE(Has(ticket, "派工单")) << ticket;
  // With fenlei "1" and id 7, the ticket names that category instead of the sample goods.
  EXPECT_TRUE(Has(ticket, "【小馆】凉菜")) << ticket;
  EXPECT_FALSE(Has(ticket, "测试商品一")) << ticket;
  EXPECT_EQ(button->GetText().ToUtf8(), "测试打印");

  // Every printer.
  ASSERT_TRUE(driver->Click(Find("setting_chufang_printer_test_btn")));
  ASSERT_TRUE(driver->WaitUntil([&] { return Find("setting_chufang_printer_test_btn")->IsEnabled(); }, 20000));
  ASSERT_TRUE(hot.WaitForClosed(1));
  ASSERT_TRUE(cold.WaitForClosed(2));
  ticket = vprinter::Decode(hot.Connections()[0]).ToString();
  EXPECT_TRUE(Has(ticket, "派工单")) << ticket;
  EXPECT_TRUE(Has(ticket, "测试商品一")) << ticket;
  EXPECT_TRUE(Has(ticket, "【小馆】凉菜")) << ticket;
  ticket = vprinter::Decode(cold.Connections()[1]).ToString();
  EXPECT_TRUE(Has(ticket, "【小馆】凉菜")) << ticket;
  EXPECT_FALSE(Has(ticket, "测试商品一")) << ticket;
  EXPECT_EQ(Text("setting_chufang_printer_test_result"), "测试打印已结束，请查看打印机出纸");
  EXPECT_TRUE(boxes.boxes().empty());
}

// The hot printer still prints, while the cold address has no listener. The hint names only the
// printer that failed.
TEST_F(SettingKitchenTestPrintTest, EveryPrinterPrintsAndTheOneThatFailedIsNamed) {
  PrinterListener hot("127.0.10.19");
  ASSERT_TRUE(hot.listening());
  // nothing listens on .20: the connection is refused
  pos::AddChufangPrinter(Printer("1700000001", "热菜档口", "127.0.10.19", "80", "0", "0", ""), false);
  pos::AddChufangPrinter(Printer("1700000002", "凉菜档口", "127.0.10.20", "58", "0", "0", ""), true);
  pos::test::MessageBoxRecorder boxes;
  OpenPage();
  ShowSubPage(3);
  ASSERT_TRUE(driver->Click(Find("setting_chufang_printer_test_btn")));
  ASSERT_TRUE(driver->WaitUntil([&] { return Find("setting_chufang_printer_test_btn")->IsEnabled(); }, 20000))
      << "the test print never ended";
  ASSERT_TRUE(hot.WaitForClosed(1));
  EXPECT_TRUE(Has(vprinter::Decode(hot.Connections()[0]).ToString(), "测试商品一"));
  const std::string hint = Text("setting_chufang_printer_test_result");
  EXPECT_EQ(0u, hint.find("测试打印失败：厨房打印机凉菜档口：无法连接 127.0.10.20")) << hint;
  EXPECT_FALSE(Has(hint, "热菜档口")) << hint;
  EXPECT_TRUE(boxes.boxes().empty());
}

// Without kitchen printers the button never becomes busy, and the hint asks for a printer to be
// added.
TEST_F(SettingKitchenTestPrintTest, WithoutKitchenPrintersNothingStarts) {
  OpenPage();
  ShowSubPage(3);
  ASSERT_TRUE(driver->Click(hwnd, L"setting_chufang_printer_test_btn"));
  EXPECT_TRUE(Find("setting_chufang_printer_test_btn")->IsEnabled());
  EXPECT_EQ(Text("setting_chufang_printer_test_result"), "还没有厨房打印机，请先新增");
}

}  // namespace
}  // namespace settingtest
