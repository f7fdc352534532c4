// Test prints: the sample order they print, and one kitchen printer's test
// print through the kitchen print path to a TCP printer listener (and to an
// address where nothing listens).
#include "tool/testprint.h"

#include <gtest/gtest.h>

#include "printerdecoder.h"
#include "support/messageboxrecorder.h"
#include "support/printerlistener.h"
#include "support/sandbox.h"
#include "tool/goodscategories.h"

namespace {

using pos::test::PrinterListener;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class TestPrintTest : public pos::test::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    pos::ClearGoodsCategories();
    pos::AddGoodsCategory("5", "【小馆】热菜");
    pos::AddGoodsCategory("9", "【粥铺】粥品");
  }
};

TEST_F(TestPrintTest, TheSampleCarriesGoodsOfTheAskedCategories) {
  struct Case {
    std::vector<std::string> ids;
    std::vector<std::string> names;  // after the two plain goods
  } const cases[] = {
      {{}, {}},
      {{"9"}, {"【粥铺】粥品"}},
      // at most three; an id the list does not know is named by its number
      {{"5", "11", "9", "13"}, {"【小馆】热菜", "测试商品（分类 11）", "【粥铺】粥品"}},
  };
  for (const Case& c : cases) {
    const CWaimaiOrder o = pos::TestPrintOrder(c.ids);
    ASSERT_EQ(o.items.size(), 2 + c.names.size());
    EXPECT_EQ(o.items[0].food_name, "测试商品一");
    EXPECT_EQ(o.items[1].food_name, "测试商品二");
    EXPECT_EQ(o.items[0].type_id, "");
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      EXPECT_EQ(o.items[2 + i].food_name, c.names[i]);
      EXPECT_EQ(o.items[2 + i].type_id, c.ids[i]);
      EXPECT_EQ(o.items[2 + i].quantity, "1");
    }
    // 1.00 + 2.00 + 1.00 per category line
    EXPECT_DOUBLE_EQ(o.price, 3.0 + static_cast<double>(c.names.size()));
    ASSERT_EQ(o.pockets.size(), 1u);
    EXPECT_EQ(o.pockets.begin()->second.size(), o.items.size());
  }
}

TEST_F(TestPrintTest, OneKitchenPrinterGetsTicketsForItsCategories) {
  PrinterListener kitchen("127.0.10.16");
  ASSERT_TRUE(kitchen.listening());
  pos::test::MessageBoxRecorder boxes;
  pos::PrintTestChufangOne({"1700000001", "粥档", "127.0.10.16", "58", "1", "1", "9,5"});
  ASSERT_TRUE(kitchen.WaitForClosed(1));
  const vprinter::Transcript t = vprinter::Decode(kitchen.Connections()[0]);
  const std::string text = t.ToString();
  // One ticket per item (fendan "1"), only the printer's categories.
  int tickets = 0;
  for (const vprinter::Document& d : t.documents)
    if (Has(d.ToString(), "派工单")) ++tickets;
  EXPECT_EQ(tickets, 2) << text;
  EXPECT_TRUE(Has(text, "【粥铺】粥品")) << text;
  EXPECT_TRUE(Has(text, "【小馆】热菜")) << text;
  EXPECT_FALSE(Has(text, "测试商品一")) << text;
  EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(TestPrintTest, AKitchenPrinterThatDoesNotAnswerIsReported) {
  pos::test::MessageBoxRecorder boxes;
  // Nothing listens on this address.
  pos::PrintTestChufangOne({"1700000001", "粥档", "127.0.10.17", "58", "0", "0", ""});
  const auto shown = boxes.boxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "厨房网口打印机连接失败，IP地址：127.0.10.17");
  EXPECT_EQ(shown[0].caption, "打印机连接失败");
  EXPECT_NE(pos::test::ReadFile(Path("log/pos.log")).find("厨房网口打印机连接失败，IP地址：127.0.10.17，错误信息："),
            std::string::npos);
}

}  // namespace
