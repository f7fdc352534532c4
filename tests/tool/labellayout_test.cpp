// Label layouts on every label size, read back through the virtual
// printer's decoder: each TEXT box (12 dots per column and 24 dots per line
// of the TSS24 font, times its multipliers) lies inside the label and no two
// boxes overlap, whatever the goods name, head line or counter.
#include <gtest/gtest.h>

#include "order/cwaimaiorder.h"
#include "printerdecoder.h"
#include "printerrender.h"
#include "support/sandbox.h"
#include "tool/escpos.h"
#include "tool/receipts.h"
#include "tool/settings.h"
#include "tool/textcodec.h"

namespace {

struct Box {
  int left, top, right, bottom;  // dots; right and bottom exclusive
  std::string text;
};

std::vector<Box> TextBoxes(const vprinter::Document& d) {
  std::vector<Box> boxes;
  for (const vprinter::Line& l : d.lines) {
    if (l.kind != vprinter::Line::kLabelCommand || l.detail.compare(0, 5, "TEXT ") != 0) continue;
    const int columns = pos::escpos::DisplayWidth(pos::ToPrinterText(l.labelText));
    boxes.push_back({l.x, l.y, l.x + 12 * l.xMul * columns, l.y + 24 * l.yMul, l.labelText});
  }
  return boxes;
}

bool Overlap(const Box& a, const Box& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

WaimaiOrderItem Item(const std::string& name, const std::string& quantity) {
  WaimaiOrderItem item;
  item.food_name = name;
  item.item_price = "12.80";
  item.quantity = quantity;
  item.type_id = "1";
  item.pocket_id = "1";
  return item;
}

class LabelLayoutTest : public pos::test::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    pos::SetParam("setting_biaoqian_printer_fangxiang", "0", false);
    pos::SetParam("setting_biaoqian_printer_is_type", "0", false);
  }
};

TEST_F(LabelLayoutTest, EveryTextBoxStaysInsideTheLabelAndApartFromTheOthers) {
  const char* const sizes[] = {"40*30mm", "35*25mm", "30*25mm", "30*20mm", "60*50mm", "50*40mm", "40*60mm"};
  // Names of 1, 2, 3, 4 and many lines on every name column (18..24).
  const std::vector<std::string> names = {"可乐", "宫保鸡丁盖饭加一份米饭和例汤", std::string(45, 'N'),
                                          "超级至尊豪华双层芝士牛肉汉堡配薯条和可乐再加一份鸡翅与沙拉",
                                          std::string(300, 'L'), "€5 特价"};
  struct Head {
    std::string tip, number, orderNum;
    const char* quantityOfLast;  // the counter grows to "n/total" with up to three digits
  } heads[] = {{"", "17", "20261212000017", "1"},
               {"美团外卖平台超长的店铺提示名称", "123456", "2026121200001700000", "120"}};
  for (const char* size : sizes) {
    pos::SetParam("setting_biaoqian_printer_guige", size, false);
    for (const Head& head : heads) {
      CWaimaiOrder order;
      order.printer_tip_name = head.tip;
      order.restaurant_number = head.number;
      order.order_num = head.orderNum;
      for (const std::string& name : names) order.items.push_back(Item(name, "1"));
      order.items.push_back(Item("最后一个", head.quantityOfLast));

      std::string bytes;
      pos::receipts::ForEachLabel(order, [&](const pos::receipts::LabelWrites& l) {
        for (const std::string& w : l.writes) bytes += w;
      });
      const vprinter::Transcript t = vprinter::Decode(bytes);
      ASSERT_FALSE(t.documents.empty()) << size;
      // The virtual printer draws the first label of the long head line of
      // each size, for a look (label_layout_<size>.png in the build folder).
      if (head.quantityOfLast == std::string("120")) {
        std::string name = size;
        for (char& c : name)
          if (c == '*') c = 'x';
        EXPECT_TRUE(vprinter::RenderPng(t.documents[2], std::string(POS_BINARY_DIR) + "/label_layout_" + name + ".png"));
      }
      for (const vprinter::Document& d : t.documents) {
        const int width = 8 * d.labelWidthMm, height = 8 * d.labelHeightMm;
        const std::vector<Box> boxes = TextBoxes(d);
        ASSERT_GE(boxes.size(), 5u) << size;  // head, counter, a name line, price, order number
        for (size_t i = 0; i < boxes.size(); ++i) {
          const Box& b = boxes[i];
          EXPECT_TRUE(b.left >= 0 && b.top >= 0 && b.right <= width && b.bottom <= height)
              << size << ": \"" << b.text << "\" at " << b.left << "," << b.top << ".." << b.right << ","
              << b.bottom << " outside " << width << "x" << height;
          for (size_t j = i + 1; j < boxes.size(); ++j)
            EXPECT_FALSE(Overlap(b, boxes[j])) << size << ": \"" << b.text << "\" overlaps \"" << boxes[j].text
                                               << "\"\n" << d.ToString();
        }
        // The running number and the order number (or its end) are always there.
        EXPECT_NE(boxes[0].text.find("#"), std::string::npos) << size << " " << boxes[0].text;
        EXPECT_NE(boxes.back().text.find(head.orderNum.substr(head.orderNum.size() - 6)), std::string::npos)
            << size << " " << boxes.back().text;
      }
    }
  }
}

TEST_F(LabelLayoutTest, SmallLabelsKeepTheNameAbovePriceAndOrderNumber) {
  // What the small sizes print for a two-line name (exact dots), next to
  // the 40 x 30 mm label that keeps its double-height layout.
  struct Case {
    const char* size;
    std::vector<std::string> texts;  // "x,y,xm,ym text"
  } cases[] = {
      {"40*30mm",
       {"12,6,1,1 外卖 #17", "256,6,1,1 1/1", "12,42,1,2 " + std::string(24, 'A'), "12,102,1,2 AAAAAA" + std::string(18, ' '),
        "12,170,1,1 8.00元", "12,200,1,1 订单号：20261212000017"}},
      {"35*25mm",
       {"12,6,1,1 外卖 #17", "216,6,1,1 1/1", "12,42,1,1 " + std::string(21, 'A'), "12,72,1,1 " + std::string(9, 'A') + std::string(12, ' '),
        "12,130,1,1 8.00元", "12,160,1,1 订单号：20261212000017"}},
      {"30*25mm",
       {"12,6,1,1 外卖 #17", "176,6,1,1 1/1", "12,42,1,1 " + std::string(18, 'A'), "12,72,1,1 " + std::string(12, 'A') + std::string(6, ' '),
        "12,130,1,1 8.00元", "12,160,1,1 20261212000017"}},
      {"30*20mm",
       {"12,6,1,1 外卖 #17", "176,6,1,1 1/1", "12,42,1,1 " + std::string(18, 'A'), "12,66,1,1 " + std::string(12, 'A') + std::string(6, ' '),
        "12,90,1,1 8.00元", "12,120,1,1 20261212000017"}},
  };
  for (const Case& c : cases) {
    pos::SetParam("setting_biaoqian_printer_guige", c.size, false);
    CWaimaiOrder order;
    order.restaurant_number = "17";
    order.order_num = "20261212000017";
    WaimaiOrderItem item = Item(std::string(30, 'A'), "1");
    item.item_price = "8.00";
    order.items = {item};
    std::string bytes;
    for (const pos::receipts::LabelWrites& l : pos::receipts::Labels(order))
      for (const std::string& w : l.writes) bytes += w;
    const vprinter::Transcript t = vprinter::Decode(bytes);
    ASSERT_EQ(t.documents.size(), 1u) << c.size;
    std::vector<std::string> texts;
    for (const vprinter::Line& l : t.documents[0].lines)
      if (l.kind == vprinter::Line::kLabelCommand && l.detail.compare(0, 5, "TEXT ") == 0)
        texts.push_back(std::to_string(l.x) + "," + std::to_string(l.y) + "," + std::to_string(l.xMul) + "," +
                        std::to_string(l.yMul) + " " + l.labelText);
    EXPECT_EQ(texts, c.texts) << c.size;
  }
}

TEST_F(LabelLayoutTest, QuantitiesAreCappedPerItemAndLogged) {
  pos::SetParam("setting_biaoqian_printer_guige", "40*30mm", false);
  CWaimaiOrder order;
  order.restaurant_number = "17";
  order.order_num = "1";
  // Far beyond any real order, and near the integer limit: 999 labels each.
  order.items = {Item("A", "100000"), Item("B", "9223372036854775807"), Item("C", "2")};
  size_t count = 0;
  std::string last;
  pos::receipts::ForEachLabel(order, [&](const pos::receipts::LabelWrites& l) {
    ++count;
    last = l.writes.at(1);
  });
  EXPECT_EQ(count, 999u + 999u + 2u);
  EXPECT_NE(last.find("\"2000/2000\""), std::string::npos) << last;
  const std::string log = pos::test::ReadFile(Path("log/pos.log"));
  EXPECT_NE(log.find("标签数量超过上限，商品：A，数量：100000，只打印 999 张"), std::string::npos) << log;
  EXPECT_NE(log.find("商品：B，数量：9223372036854775807"), std::string::npos);
}

}  // namespace
