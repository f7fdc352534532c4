// ESC/POS and TSPL builders, the column rules and the text conversion, checked
// byte for byte against the command table and layout rules.
#include "tool/escpos.h"

#include <gtest/gtest.h>

#include "tool/textcodec.h"
#include "tool/tspl.h"

namespace {

using namespace pos::escpos;

std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

TEST(EscPos, CommandBytes) {
  EXPECT_EQ(InitPrinter(), B({0x1B, 0x40}));
  EXPECT_EQ(LineFeed(), B({0x0A}));
  EXPECT_EQ(CutPaper(), B({0x1D, 0x56, 0x01}));
  EXPECT_EQ(Style(true, true), B({0x1B, 0x21, 0x30, 0x1C, 0x21, 0x0C}));
  EXPECT_EQ(Style(true, false), B({0x1B, 0x21, 0x20, 0x1C, 0x21, 0x04}));
  EXPECT_EQ(Style(false, true), B({0x1B, 0x21, 0x10, 0x1C, 0x21, 0x08}));
  // Normal size switches quadruple size off (FS W 0), never FS ! 0.
  EXPECT_EQ(Style(false, false), B({0x1B, 0x21, 0x00, 0x1C, 0x57, 0x00}));
  EXPECT_EQ(PrintText(false, false, 2, "ab"), B({0x1B, 0x21, 0x00, 0x1C, 0x57, 0x00, 0x1B, 0x61, 0x02}) + "ab");
  EXPECT_EQ(PrintText(false, true, 3, "x"), B({0x1B, 0x21, 0x10, 0x1C, 0x21, 0x08}) + "x");  // no such alignment
  EXPECT_EQ(PrintText(false, false, -1, ""), Style(false, false));
}

TEST(EscPos, ToPrinterTextConvertsToGbkAndNeutralisesWhatCannotPrint) {
  EXPECT_EQ(pos::ToPrinterText("宫保"), B({0xB9, 0xAC, 0xB1, 0xA3}));
  EXPECT_EQ(pos::ToPrinterText(""), "");
  EXPECT_EQ(pos::ToPrinterText("辣🌶度"), B({0xC0, 0xB1}) + "?" + pos::ToPrinterText("度"));  // emoji has no GBK form
  // ESC cannot reach the printer, and a zero byte is a blank like the other
  // control bytes instead of ending the text.
  EXPECT_EQ(pos::ToPrinterText(std::string("a\x1B" "p\x00z", 5)), "a p z");
  EXPECT_EQ(pos::ToPrinterText(std::string("少辣\x00多葱", 13)), pos::ToPrinterText("少辣 多葱"));
  EXPECT_EQ(pos::ToPrinterText("line1\nline2"), "line1 line2");
  EXPECT_EQ(pos::ToPrinterText("bad\xFFutf8"), "bad?utf8");
  EXPECT_EQ(pos::GbkToUtf8(pos::ToPrinterText("订单号：１２")), "订单号：１２");
}

TEST(EscPos, FormatMoney) {
  EXPECT_EQ(pos::FormatMoney(8.5), "8.50");
  EXPECT_EQ(pos::FormatMoney(1234.567), "1234.57");
  EXPECT_EQ(pos::FormatMoney(-0.0), "0.00");
  EXPECT_EQ(pos::FormatMoney(-3), "-3.00");
}

TEST(EscPos, LayoutsByPaperWidth) {
  const PaperLayout narrow = LayoutFor("58");
  EXPECT_EQ(narrow.columns, 32);
  EXPECT_EQ(narrow.mode, 1);
  EXPECT_EQ(narrow.separator, std::string(32, '-'));
  EXPECT_EQ(pos::GbkToUtf8(narrow.goodsHeader), "商品              单价 数量 金额");
  EXPECT_EQ(DisplayWidth(narrow.goodsHeader), 32);
  for (const char* other : {"80", "", "58 ", "76"}) {
    const PaperLayout wide = LayoutFor(other);
    EXPECT_EQ(wide.mode, 2) << other;
    EXPECT_EQ(wide.separator, std::string(48, '-'));
    EXPECT_EQ(pos::GbkToUtf8(wide.goodsHeader), "商品                            单价  数量  金额");
    EXPECT_EQ(DisplayWidth(wide.goodsHeader), 48);
  }
}

TEST(EscPos, SplitItemNameKeepsEveryLineExactlyOneColumnWide) {
  const std::string sp(1, ' ');
  struct Case {
    int mode;
    std::string utf8;
    std::vector<std::string> lines;  // UTF-8 of the expected lines
  } cases[] = {
      {1, "ABCDEFGHIJKLMNO", {"ABCDEFGHIJKLMNO"}},                        // exactly 15: no padding
      {1, "ABCDEFGHIJKLMNOP", {"ABCDEFGHIJKLMNO", "P" + std::string(14, ' ')}},
      {1, "一二三四五六七八九", {"一二三四五六七 ", "八九" + std::string(11, ' ')}},  // no character split
      {1, "A一二三四五六七八", {"A一二三四五六七", "八" + std::string(13, ' ')}},
      {1, "", {std::string(15, ' ')}},
      {2, "宫保鸡丁", {"宫保鸡丁" + std::string(20, ' ')}},
      {2, std::string(56, 'x'), {std::string(28, 'x'), std::string(28, 'x')}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got = SplitItemName(c.mode, pos::ToPrinterText(c.utf8));
    std::vector<std::string> gotUtf8;
    for (const std::string& l : got) {
      gotUtf8.push_back(pos::GbkToUtf8(l));
      EXPECT_EQ(DisplayWidth(l), c.mode == 1 ? 15 : 28) << c.utf8;
    }
    EXPECT_EQ(gotUtf8, c.lines) << c.utf8;
  }
}

TEST(EscPos, SplitNeverLeavesHalfACharacterAtALineEnd) {
  // 0x80 is the euro sign, one byte and one column; the GBK character after
  // it must not be taken for its trail byte, or a line would end in a lead
  // byte that swallows the following line feed on paper.
  const std::string euro("\x80", 1);
  const std::string han = pos::ToPrinterText("汉");  // B A B A
  struct Case {
    std::string gbk;
    int width;
    std::vector<std::string> lines;
  } cases[] = {
      {euro + han + han + han + han + han + han + han + han, 15,
       {euro + han + han + han + han + han + han + han, han + std::string(13, ' ')}},
      {"ABCDEFGHIJKLMN" + euro + han, 15, {"ABCDEFGHIJKLMN" + euro, han + std::string(13, ' ')}},
      {"AB" + euro + "\xFF", 15, {"AB" + euro + "\xFF" + std::string(11, ' ')}},
      // a lead byte cut off at the end stands alone (one column)
      {std::string(15, 'x') + "\xB0", 15, {std::string(15, 'x'), "\xB0" + std::string(14, ' ')}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitToWidth(c.gbk, c.width), c.lines);
    for (const std::string& line : SplitToWidth(c.gbk, c.width)) {
      EXPECT_EQ(DisplayWidth(line), c.width);
      // walking the line by characters ends exactly at its end
      size_t i = 0;
      while (i < line.size()) i += CharLength(line, i);
      EXPECT_EQ(i, line.size());
    }
  }
  EXPECT_EQ(DisplayWidth(euro + "A" + han), 4);
}

TEST(EscPos, PriceAndQuantityColumns) {
  struct Case {
    bool price;  // PadPrice, else PadQuantity
    std::string text;
    int mode;
    std::string expected;
  } cases[] = {
      {true, "8.00", 1, "   8.00"},   {true, "8.00", 2, "    8.00"},  {true, "12.50", 1, "  12.50"},
      {true, "12.50", 2, "   12.50"}, {true, "999.99", 1, " 999.99"},  {true, "999.99", 2, "  999.99"},
      {true, "1000.00", 1, " 1000.00"}, {true, "1000.00", 2, " 1000.00"}, {true, "", 1, "   "},
      {true, "abc", 2, "    abc"},    {true, "-5.00", 1, "   -5.00"},
      {false, "1", 1, "  1"},          {false, "1", 2, "   1"},       {false, "10", 1, " 10"},
      {false, "99", 2, "  99"},        {false, "100", 1, "100"},      {false, "100", 2, " 100"},
      {false, "0", 1, "  0"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.price ? PadPrice(c.text, c.mode) : PadQuantity(c.text, c.mode), c.expected)
        << c.text << " mode " << c.mode;
}

TEST(EscPos, GoodsLineFillsTheColumnsUnderTheHeader) {
  // 58 mm: 15 + 7 + 3 + 7 = 32 columns.
  const std::string line = GoodsLine(1, "宫保鸡丁", "8.00", "1", false);
  EXPECT_EQ(line, Style(false, false) + Align(0) + pos::ToPrinterText("宫保鸡丁       " "   8.00" "  1" "   8.00") +
                      LineFeed());
  // A long name continues on lines of its own; a zero price leaves the amount blank.
  const std::string two = GoodsLine(1, "ABCDEFGHIJKLMNOPQ", "0", "2", true);
  EXPECT_EQ(two, PrintText(false, true, 0, "ABCDEFGHIJKLMNO" "   0" "  2" "   ") + LineFeed() +
                     PrintText(false, true, 0, "PQ" + std::string(13, ' ')) + LineFeed());
  // 80 mm: 28 + 8 + 4 + 8 = 48 columns; 3 x 12.5 = 37.50.
  const std::string wide = GoodsLine(2, "Cola", "12.5", "3", false);
  EXPECT_EQ(wide, PrintLine(false, false, 0, "Cola" + std::string(24, ' ') + "   12.5" "   3" "   37.50"));
}

TEST(EscPos, GoodsLineKeepsEveryDigitAndTheLineWidth) {
  // Amounts of 1000 or more: the name column narrows so the numbers keep
  // every digit and the line still fits the paper (32 or 48 columns).
  struct Case {
    int mode;
    std::string name, price, quantity;
    std::vector<std::string> lines;  // UTF-8 of the printed lines
    bool numbersAlone = false;       // the last line holds the numbers, right-aligned
  } cases[] = {
      // 1234.50: price " 1234.50" (8), quantity "  1" (3), amount " 1234.50" (8): name 13
      {1, "宫保鸡丁", "1234.50", "1", {"宫保鸡丁     " " 1234.50" "  1" " 1234.50"}},
      // 12.00 x 100 = 1200.00: price "  12.00" (7), quantity "100" (3), amount " 1200.00" (8): name 14
      {1, "ABCDEFGHIJKLMNOP", "12.00", "100", {"ABCDEFGHIJKLMN" "  12.00" "100" " 1200.00", "OP" + std::string(12, ' ')}},
      // 80 mm: 999.99 x 2 = 1999.98; price "  999.99" (8), "   2" (4), " 1999.98" (8): name 28 still fits
      {2, "Cola", "999.99", "2", {"Cola" + std::string(24, ' ') + "  999.99" "   2" " 1999.98"}},
      // 80 mm: 5000 x 300: price " 5000" (5), quantity " 300" (4), amount " 1500000.00" (11): name 28
      {2, "Cola", "5000", "300", {"Cola" + std::string(24, ' ') + " 5000" " 300" " 1500000.00"}},
      // numbers too wide for any name column: they get a right-aligned line of their own
      {1, "Cola", "999999999", "999999999",
       // 999999999 x 999999999 in a double is 999999998000000000
       {"Cola" + std::string(11, ' '), " 999999999" "999999999" " 999999998000000000.00"},
       true},
  };
  for (const Case& c : cases) {
    const std::string got = GoodsLine(c.mode, c.name, c.price, c.quantity, false);
    std::string want;
    for (size_t i = 0; i < c.lines.size(); ++i)
      want += PrintLine(false, false, c.numbersAlone && i + 1 == c.lines.size() ? 2 : 0, pos::ToPrinterText(c.lines[i]));
    EXPECT_EQ(got, want) << c.name << " " << c.price << " x " << c.quantity;
  }
}

TEST(EscPos, PriceAndQuantityPrintOnlyTheirNumbers) {
  struct Case {
    std::string text;
    std::string price;     // PriceText
    std::string quantity;  // QuantityText
  } cases[] = {
      {"8.00", "8.00", "8"},  {"12.5", "12.5", "12"},   {"-3", "-3", "-3"},        {"", "", ""},
      {"abc", "0.00", "0"},   {"3.50\x1B@", "3.50", "3"}, {"2\x1DV\x01", "2.00", "2"}, {"1e308", "0.00", "1"},
      {"nan", "0.00", "0"},   {"12.123456", "12.12", "12"}, {"99999999999", "0.00", "999999999"},
      {"1\n2", "1.00", "1"},
      {"\x1B" "8.00", "8.00", "8"},  // a control character reads as the blank it prints as
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PriceText(c.text), c.price) << c.text;
    EXPECT_EQ(QuantityText(c.text), c.quantity) << c.text;
  }
  // A goods line from hostile price and quantity texts holds no control byte
  // but the line feed that ends it.
  const std::string line = GoodsLine(1, "X", "3.50\x1B@\x1DV\x01", "2\n\x1B@", false);
  EXPECT_EQ(line, PrintLine(false, false, 0, "X" + std::string(14, ' ') + "   3.50" "  2" "   7.00"));
}

TEST(EscPos, QrSymbolSizeFollowsTheTextsMode) {
  // The string encoder packs digits and upper-case letters into numeric and
  // alphanumeric segments; level H. Size in dots = 8 x modules.
  struct Case {
    std::string text;
    int modules;
  } cases[] = {
      {"ABC1234", 21},          // alphanumeric, version 1
      {"12345678901234567", 21}, // 17 digits: the most version 1-H holds as digits
      {"E20261212000017", 25},  // letter + digits: version 2 (8-bit mode alone needs version 3)
      {"E202612120001", 25},
      {"abcdefghijklmnop", 29},  // 16 lower-case letters, 8-bit only: version 3
      {"订单", 21},             // six UTF-8 bytes in 8-bit mode
  };
  for (const Case& c : cases) {
    const std::string qr = PrintQrCode(c.text);
    const int size = 8 * c.modules;
    ASSERT_GE(qr.size(), 11u) << c.text;
    EXPECT_EQ(qr.substr(6, 5), B({0x1B, 0x2A, 0x21, size & 0xFF, size >> 8})) << c.text;
    const size_t bands = static_cast<size_t>(size / 24 + 1);
    EXPECT_EQ(qr.size(), 6 + bands * (5 + 3 * static_cast<size_t>(size) + 1) + 3) << c.text;
  }
}

TEST(EscPos, QrCodeOf21ModulesIsEightBandsOf168Dots) {
  // Seven bytes is the most a version 1 symbol holds at level H: 21 modules.
  const std::string qr = PrintQrCode("ABC1234");
  const size_t band = 5 + 168 * 3 + 1;  // ESC * 33 nL nH, 3 bytes per column, LF
  ASSERT_EQ(qr.size(), 6 + 8 * band + 3);
  EXPECT_EQ(qr.substr(0, 6), B({0x1B, 0x33, 0x00, 0x1B, 0x61, 0x01}));
  for (int b = 0; b < 8; ++b) {
    EXPECT_EQ(qr.substr(6 + b * band, 5), B({0x1B, 0x2A, 0x21, 168, 0})) << b;
    EXPECT_EQ(qr[6 + b * band + band - 1], '\n');
  }
  // The finder pattern's left edge is dark for modules 0..6 (dots 0..55):
  // column 0 of the first two bands is all dark, band 2 dark for rows 48..55.
  EXPECT_EQ(qr.substr(6 + 5, 3), B({0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(qr.substr(6 + band + 5, 3), B({0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(qr.substr(6 + 2 * band + 5, 3), B({0xFF, 0x00, 0x00}));
  // Rows 168..191 of the last band lie below the symbol.
  EXPECT_EQ(qr.substr(6 + 7 * band + 5, 168 * 3), std::string(168 * 3, '\0'));
  EXPECT_EQ(qr.substr(qr.size() - 3), B({0x0A, 0x1B, 0x32}));
}

TEST(Tspl, LabelCommands) {
  EXPECT_EQ(pos::tspl::LabelSetup(60, 50, 1),
            "SIZE 60 mm,50 mm\r\nGAP 2 mm,0 mm\r\nSPEED 4.0\r\nDENSITY 12\r\nDIRECTION 1\r\nREFERENCE 0,0\r\n"
            "SET PEEL OFF\r\nSET TEAR ON\r\nCLS\r\n");
  EXPECT_EQ(pos::tspl::LabelText(12, 6, 1, 2, "A #17"), "TEXT 12,6,\"TSS24.BF2\",0,1,2,\"A #17\"\r\n");
  // A quote in a goods name is escaped, not left to end the string.
  EXPECT_EQ(pos::tspl::LabelText(1, 2, 1, 1, "12\" pizza"), "TEXT 1,2,\"TSS24.BF2\",0,1,1,\"12\\[\"] pizza\"\r\n");
  EXPECT_EQ(pos::tspl::LabelPrint(), "PRINT 1\r\n");
  // Only whole GBK characters go between the quotes: the euro byte 0x80, a
  // lead byte without its trail and control bytes cannot reach the printer
  // (0x80 + '"' would otherwise read as one character and end nothing).
  struct Case {
    std::string text, between;
  } cases[] = {
      {std::string("\x80\"", 2), "?\\[\"]"},
      {std::string("\xB0\"x", 3), "?\\[\"]x"},
      {std::string("ab\xB0", 3), "ab?"},
      {std::string("a\r\nPRINT 9\x00", 11), "a  PRINT 9 "},
      {pos::ToPrinterText("宫保"), pos::ToPrinterText("宫保")},
      {std::string("\xFF", 1), "?"},
      {"a\\[\"]b\\", "a/[\\[\"]]b/"},  // a backslash could start an escape with the closing quote
  };
  for (const Case& c : cases)
    EXPECT_EQ(pos::tspl::LabelText(1, 2, 1, 1, c.text), "TEXT 1,2,\"TSS24.BF2\",0,1,1,\"" + c.between + "\"\r\n");
  EXPECT_EQ(pos::tspl::LabelClear(), "CLS\r\n");
}

TEST(Tspl, LabelSizes) {
  struct Case {
    const char* guige;
    int w, h, col, priceY;
  } cases[] = {{"40*30mm", 40, 30, 24, 170}, {"35*25mm", 35, 25, 21, 130}, {"30*25mm", 30, 25, 18, 130},
               {"30*20mm", 30, 20, 18, 90},  {"60*50mm", 60, 50, 24, 330}, {"50*40mm", 50, 40, 24, 250},
               {"40*60mm", 40, 60, 24, 410}, {"100*80mm", 40, 30, 24, 170}, {"", 40, 30, 24, 170}};
  for (const Case& c : cases) {
    pos::tspl::LabelSize s = pos::tspl::LabelSizeFor(c.guige);
    EXPECT_EQ(s.width, c.w) << c.guige;
    EXPECT_EQ(s.height, c.h) << c.guige;
    EXPECT_EQ(s.nameColumn, c.col) << c.guige;
    EXPECT_EQ(s.priceY, c.priceY) << c.guige;
  }
}

}  // namespace
