// The printed documents end to end: an order record printed through
// CPosPrinter to real TCP printer listeners on loopback, read back through
// the virtual printer's decoder. Expected texts follow the layout rules
// (column widths, paddings, styles), written out by hand.
#include <gtest/gtest.h>

#include <algorithm>

#include "order/cwaimaiorder.h"
#include "platform/messagebox.h"
#include "printerdecoder.h"
#include "support/printerlistener.h"
#include "support/sandbox.h"
#include "tool/cposprinter.h"
#include "tool/escpos.h"
#include "tool/receipts.h"
#include "tool/settings.h"
#include "tool/textcodec.h"

namespace {

using pos::test::PrinterListener;

// Returns n blanks, so the expected texts can spell out each column padding as a count that is
// easy to check.
std::string Sp(int n) { return std::string(static_cast<size_t>(n), ' '); }

// Builds one order item from its five text fields; every other member keeps the default of
// WaimaiOrderItem.
WaimaiOrderItem Item(const std::string& name, const std::string& price, const std::string& quantity,
                     const std::string& type, const std::string& pocket) {
  WaimaiOrderItem item;
  item.food_name = name;
  item.item_price = price;
  item.quantity = quantity;
  item.type_id = type;
  item.pocket_id = pocket;
  return item;
}

// Replaces the items and rebuilds pockets grouped by pocket_id, so the two stay in step. Setting
// items alone would leave the previous pockets behind, and the documents list goods by pocket: the
// two-pocket case prints pocket 1 first even when its item comes second.
void SetItems(CWaimaiOrder& order, const std::vector<WaimaiOrderItem>& items) {
  order.items = items;
  order.pockets.clear();
  for (const WaimaiOrderItem& item : items) order.pockets[item.pocket_id].push_back(item);
}

// An ordinary delivery order: two dishes in one pocket, 15.00 to pay.
CWaimaiOrder SampleOrder() {
  // Each value here feeds expected lines below. The restaurant number and shop name make the "#17
  // 小馆" title, and price is what the total line shows. Discount 10 with no fees is the case that
  // prints a single separator before the total.
  CWaimaiOrder o;
  o.restaurant_number = "17";
  o.shop_name = "小馆";
  o.is_selftake = "0";
  o.is_book = "0";
  o.from_type = "小程序";
  o.order_num = "1234";
  o.order_no = "E202612120001";
  o.order_date = "2026-12-12 12:00";
  o.delivery_date = "12:30";
  o.customer_name = "王先生";
  o.showordernum = "1";
  o.customer_order_total = "3";
  o.show_whole_phone = "0";
  o.phone = "13812345678";
  o.address = "人民路1号";
  o.discount = 10;
  o.price = 15;
  o.pay_type = "在线支付";
  o.is_dabao = "0";
  SetItems(o, {Item("宫保鸡丁", "8.00", "1", "12", "1"), Item("可乐", "3.50", "2", "15", "1")});
  return o;
}

// On top of ProgramDirTest, the fixture gives each case its own printer address and records
// message boxes instead of showing them. It also resets the printer settings and the kitchen
// printer list, because those stores outlive one test.
class PrintDocumentsTest : public pos::test::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    // ctest runs the cases in parallel: each gets a printer address of its own.
    static const char* const kCases[] = {"CashierReceiptOn58mmPaper", "CashierReceiptVariants",
                                         "SizeOptionsAndWidePaper",   "RefundReceipt",
                                         "LabelsOnePerUnitNumberedAcrossTheOrder",
                                         "LabelSizeDirectionTipAndCategoryFilter",
                                         "AwkwardOrdersPrintSensibly", "KitchenTicketForSelfPickupAndBookedOrders"};
    // A case listed in kCases gets 11 plus its index as the last address byte; any other case
    // keeps the default address in ip_.
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i)
      if (name == kCases[i]) ip_ = "127.0.5." + std::to_string(11 + i);
    // The handler records "caption|text" and answers 1, so a failed connection never waits on a
    // dialog; tests then inspect boxes_ instead.
    pos::platform::SetMessageBoxHandler([this](const std::string& text, const std::string& caption, unsigned) {
      boxes_.push_back(caption + "|" + text);
      return 1;
    });
    // The defaults of a first start, with the receipt printer on the network.
    for (const auto& [k, v] : std::vector<std::pair<std::string, std::string>>{
             {"setting_printer_guige", "58"},
             {"setting_printer_lianshu", "1"},
             {"setting_printer_leixing", "wangkou"},
             {"setting_printer_wangkou_ip", ip_},
             {"setting_biaoqian_printer_leixing", "wangkou"},
             {"setting_biaoqian_printer_wangkou_ip", ip_},
             {"setting_biaoqian_printer_guige", "40*30mm"},
             {"setting_biaoqian_printer_fangxiang", "1"},
             {"setting_biaoqian_printer_is_type", "0"}})
      pos::SetParam(k, v, false);
    // The stores are process-wide: start every test from the same state.
    for (const char* key : {"setting_printer_dingdanhao_big", "setting_printer_xiadanshijian_big",
                            "setting_printer_name_big", "setting_printer_phone_big", "setting_printer_address_big",
                            "setting_printer_shangpin_big", "setting_printer_memo_big", "setting_printer_price_big",
                            "setting_printer_pay_big"})
      pos::SetParam(key, "0", false);
    // Removes every kitchen printer left by an earlier case, each one deleted by its date field.
    for (const pos::ChufangPrinter& p : pos::GetChufangPrinters()) pos::DeleteChufangPrinter(p.date);
  }
  // Clears the handler so that nothing writes into this fixture's boxes_ after the fixture is
  // gone.
  void TearDown() override {
    pos::platform::SetMessageBoxHandler(nullptr);
    ProgramDirTest::TearDown();
  }

  // Prints with a fresh CPosPrinter and returns what the listener received,
  // one string per connection.
  template <typename Print>
  std::vector<std::string> Capture(PrinterListener& listener, size_t connections, Print print) {
    {
      // The inner block ends the printer's life before the wait below. The 2000 ms connect timeout
      // bounds each attempt on an address where nothing listens.
      pos::CPosPrinter printer;
      printer.SetConnectTimeout(std::chrono::milliseconds(2000));
      print(printer);
    }
    // A failed wait is recorded without stopping the test, and whatever connections arrived are
    // returned anyway.
    EXPECT_TRUE(listener.WaitForClosed(connections));
    return listener.Connections();
  }

  // The order is taken by value, so printing never touches the caller's copy. The refund flag
  // picks the refund receipt, otherwise the cashier receipt; either goes over one connection.
  std::string Receipt(CWaimaiOrder order, bool refund = false) {
    PrinterListener listener(ip_);
    auto bytes = Capture(listener, 1, [&](pos::CPosPrinter& p) {
      refund ? p.PrintWaimaiOrderTuikuan(order) : p.PrintWaimaiOrderShouyin(order);
    });
    // An empty string stands for "no connection received". Otherwise only the first connection is
    // decoded into the decoder's text form.
    return bytes.empty() ? std::string() : vprinter::Decode(bytes[0]).ToString();
  }

  // Used by every case not named in kCases.
  std::string ip_ = "127.0.5.10";  // the receipt and label printer of this case
  // Holds one entry per message box, in the order shown, each as the caption, a bar, then the
  // text.
  std::vector<std::string> boxes_;
};

bool Has(const std::string& text, const std::string& line) {
  // True only when line is a whole line of text. The added leading newline lets the first line
  // match, and the required trailing newline keeps a prefix of a longer line from counting. For
  // example, Has("a\nbc\n", "b") is false and Has("a\nbc\n", "bc") is true.
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

TEST_F(PrintDocumentsTest, CashierReceiptOn58mmPaper) {
  // One receipt copy at 58 mm, with a worked width. "宫保鸡丁" is four double-width characters, so 8
  // columns, and 7 blanks fill the 15-column name. Price, quantity and amount then add 3+4, 2+1
  // and 3+4, giving 15 + 7 + 3 + 7 = 32, the length of the dash separator. The header works the
  // same way: "商品" (4) + 14 blanks + "单价 数量 金额" (14) = 32. The phone is masked because
  // show_whole_phone is "0".
  const std::string copy =
      "<INIT>\n"
      "[C][2WH] #17  小馆\n"
      "\n"
      "[2H] 【即时单】立即送达\n"
      "\n"
      "订单来源：小程序\n"
      "订 单 号：1234\n"
      "下单时间：2026-12-12 12:00\n"
      "姓名：王先生（第 3 次下单）\n"
      "电话：138****5678\n"
      "地址：人民路1号\n" +
      std::string(32, '-') + "\n" +
      "商品" + Sp(14) + "单价 数量 金额\n" +
      // name column 15, price 3+4, quantity 2+1, amount 3+4
      "宫保鸡丁" + Sp(7) + Sp(3) + "8.00" + Sp(2) + "1" + Sp(3) + "8.00\n" +
      "可乐" + Sp(11) + Sp(3) + "3.50" + Sp(2) + "2" + Sp(3) + "7.00\n" +
      std::string(32, '-') + "\n" +
      "[R] 总计：￥15.00\n"
      "[R] 支付方式：在线支付\n"
      "\n\n"          // two more line feeds after the payment line
      "\n\n\n\n\n"    // five before the cut
      "<CUT>\n";
  // Even a single copy is followed by one more <INIT> at the very end of the job.
  EXPECT_EQ(Receipt(SampleOrder()), copy + "<INIT>\n");

  // Two copies: the whole receipt twice, then one more ESC @.
  pos::SetParam("setting_printer_lianshu", "2", false);
  EXPECT_EQ(Receipt(SampleOrder()), copy + copy + "<INIT>\n");

  // No copies, nothing but the closing ESC @.
  pos::SetParam("setting_printer_lianshu", "0", false);
  // With zero copies, the job still connects and sends only the closing initialise.
  EXPECT_EQ(Receipt(SampleOrder()), "<INIT>\n");

  // The start and end markers in the log carry order_num, not order_no.
  const std::string log = pos::test::ReadFile(Path("log/pos.log"));
  EXPECT_NE(log.find("_______________________________开始打印收银小票，订单编号：1234_________________________"),
            std::string::npos);
  EXPECT_NE(log.find("_______________________________结束打印收银小票，订单编号：1234_________________________"),
            std::string::npos);
}

TEST_F(PrintDocumentsTest, CashierReceiptVariants) {
  // Each case changes one part of the sample order. Every present string must occur in the receipt
  // and no absent string may. Matching is by substring, so one entry can span several lines.
  struct Case {
    const char* what;
    std::function<void(CWaimaiOrder&)> change;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const std::string sep58(32, '-');
  // Per the table: self pickup drops name and address but keeps the masked phone. Discount 8.5
  // prints as "8.50折" and still gives a single separator before the total. A promotion "a:b"
  // prints -b, while one without a colon prints no reduction. A seven-digit phone keeps its first
  // three digits before four stars, and a two-digit one prints four stars only.
  const std::vector<Case> cases = {
      {"self pickup",
       [](CWaimaiOrder& o) { o.is_selftake = "1"; },
       {"[2H] 【自取单】12:30[N]取货", "电话：138****5678"},
       {"姓名：王先生（第 3 次下单）", "地址：人民路1号"}},
      {"booked", [](CWaimaiOrder& o) { o.is_book = "1"; }, {"[2H] 【预约单】12:30[N]送达"}, {"[2H] 【即时单】立即送达"}},
      {"upstairs", [](CWaimaiOrder& o) { o.is_upstairs = "0"; }, {"[C][2WH] *** 配送上楼 ***"}, {}},
      {"pickup downstairs",
       [](CWaimaiOrder& o) { o.is_upstairs = "1"; o.is_delivery_upstairs = "2"; },
       {"[C][2WH] *** 楼下自提 ***"},
       {}},
      {"discount 8.5", [](CWaimaiOrder& o) { o.discount = 8.5; }, {"打折：8.50折", sep58 + "\n[R] 总计：￥15.00"}, {}},
      {"discount 10 and no fees: no second separator",
       [](CWaimaiOrder&) {},
       {sep58 + "\n[R] 总计：￥15.00"},
       {sep58 + "\n" + sep58}},
      {"promotion 30:5", [](CWaimaiOrder& o) { o.promotion = "30:5"; }, {"满减优惠：-5.00"}, {}},
      {"promotion without colon", [](CWaimaiOrder& o) { o.promotion = "30"; }, {}, {"满减优惠：-30.00"}},
      {"fees and reductions",
       [](CWaimaiOrder& o) {
         // The expected fee block runs delivery, packing, each added service, member discount,
         // first-order cut, coupon, then a separator. The first-order value prints as given
         // ("-5"); the others print with two decimals.
         o.delivery = 3;
         o.is_dabao = "1";
         o.dabao_money = "1.00";
         o.added_services = {{"加急", "2"}};
         o.is_member_discount = "1";
         o.member_discount = "2.00";
         o.is_firstcut = "1";
         o.firstcut_value = "5";
         o.coupon = 4;
       },
       {"配送费：3.00\n打包费：1.00\n加急：2.00\n会员优惠：-2.00\n首单优惠：-5\n优惠券：-4.00\n" + sep58},
       {}},
      {"two pockets",
       [](CWaimaiOrder& o) {
         // Swapping the pocket ids puts the cola in pocket 1. Goods then print grouped by pocket
         // in pocket order, each group under a "*口袋" header with its id.
         SetItems(o, {Item("宫保鸡丁", "8.00", "1", "12", "2"), Item("可乐", "3.50", "2", "15", "1")});
       },
       {"[2WH] *口袋1\n可乐" + Sp(14) + "3.50  2   7.00\n[2WH] *口袋2\n宫保鸡丁" + Sp(10) + "8.00  1   8.00"},
       {}},
      {"whole phone", [](CWaimaiOrder& o) { o.show_whole_phone = "1"; }, {"电话：13812345678"}, {}},
      {"short phone", [](CWaimaiOrder& o) { o.phone = "12"; }, {"电话：****"}, {}},
      {"seven-digit phone", [](CWaimaiOrder& o) { o.phone = "1234567"; }, {"电话：123****"}, {}},
      {"remark", [](CWaimaiOrder& o) { o.memo = "少辣🌶"; }, {"可乐" + Sp(14) + "3.50  2   7.00\n\n顾客备注：少辣?"}, {}},
      {"gift", [](CWaimaiOrder& o) { o.manzeng_name = "雪碧"; },
       {"可乐" + Sp(14) + "3.50  2   7.00\n【满赠】雪碧" + Sp(3) + Sp(3) + Sp(2) + Sp(3) + "\n" + sep58}, {}},
      {"order fields", [](CWaimaiOrder& o) { o.order_fields = {{"桌号", "8"}, {"人数", "2"}}; },
       {"地址：人民路1号\n桌号：8\n人数：2\n" + sep58}, {}},
      {"one order field prints nothing", [](CWaimaiOrder& o) { o.order_fields = {{"桌号", "8"}}; }, {}, {"桌号：8"}},
      {"courier QR", [](CWaimaiOrder& o) { o.show_qiangdan_qrcode = "1"; },
       {"[R] 支付方式：在线支付\n\n\n[C]<IMAGE 200x216>\n\n\n\n[C] 请使用配送员app扫码绑定订单\n\n\n\n\n<CUT>"}, {}},
  };
  // Every case starts from a fresh sample order and a fresh connection, and a failure message
  // carries the case name and the whole receipt.
  for (const Case& c : cases) {
    CWaimaiOrder order = SampleOrder();
    c.change(order);
    const std::string text = Receipt(order);
    for (const std::string& p : c.present) EXPECT_NE(text.find(p), std::string::npos) << c.what << "\n" << text;
    for (const std::string& a : c.absent) EXPECT_EQ(text.find(a), std::string::npos) << c.what << "\n" << text;
  }
}

TEST_F(PrintDocumentsTest, SizeOptionsAndWidePaper) {
  // Selects 80 mm paper and turns on four size flags. The flags for order time, payment and the
  // rest stay at the "0" set in SetUp.
  pos::SetParam("setting_printer_guige", "80", false);
  for (const char* key : {"setting_printer_dingdanhao_big", "setting_printer_phone_big", "setting_printer_price_big",
                          "setting_printer_shangpin_big"})
    pos::SetParam(key, "1", false);
  const std::string text = Receipt(SampleOrder());
  const std::string sep80(48, '-');
  // The turned-on flags show as [2H] on the order number, phone, goods header, items and total,
  // where the total reads [R][2H]. The order time keeps normal size.
  EXPECT_TRUE(Has(text, "[2H] 订 单 号：1234")) << text;
  EXPECT_TRUE(Has(text, "下单时间：2026-12-12 12:00"));
  EXPECT_TRUE(Has(text, "[2H] 电话：138****5678"));
  EXPECT_TRUE(Has(text, sep80));
  // At 80 mm, "商品" (4) plus 28 blanks makes 32, and "单价  数量  金额" with two blanks between words
  // adds 4+2+4+2+4 = 16, for 48, the separator length.
  EXPECT_TRUE(Has(text, "[2H] 商品" + Sp(28) + "单价  数量  金额"));
  // name column 28, price 4+4, quantity 3+1, amount 4+4
  EXPECT_TRUE(Has(text, "[2H] 宫保鸡丁" + Sp(20) + Sp(4) + "8.00" + Sp(3) + "1" + Sp(4) + "8.00")) << text;
  EXPECT_TRUE(Has(text, "[R][2H] 总计：￥15.00"));
  EXPECT_TRUE(Has(text, "[R] 支付方式：在线支付"));
}

// A refund with two copies, an upstairs flag, a gift and two pockets, showing which of these the
// refund layout keeps.
TEST_F(PrintDocumentsTest, RefundReceipt) {
  CWaimaiOrder order = SampleOrder();
  order.is_upstairs = "0";
  order.manzeng_name = "雪碧";
  SetItems(order, {Item("宫保鸡丁", "8.00", "1", "12", "2"), Item("可乐", "3.50", "2", "15", "1")});
  pos::SetParam("setting_printer_lianshu", "2", false);
  const std::string text = Receipt(order, true);

  const std::string notice = "[C][2WH] 该订单顾客申请退款，请及时处理";
  // Each copy opens with the refund notice before the shop title.
  const std::string copyStart = "<INIT>\n" + notice + "\n[C][2WH] #17  小馆\n\n[2H] 【即时单】立即送达\n\n订单来源：小程序\n";
  // The notice repeats after the first separator. Items keep item order with no pocket headers,
  // and the gift appears once, padded with blanks.
  const std::string goods = std::string(32, '-') + "\n" + notice + "\n商品" + Sp(14) + "单价 数量 金额\n" +
                            "宫保鸡丁" + Sp(10) + "8.00  1   8.00\n" + "可乐" + Sp(14) + "3.50  2   7.00\n" +
                            "【满赠】雪碧" + Sp(11) + "\n" + std::string(32, '-') + "\n";
  // Both copies are the same: the gift is listed once on each.
  const size_t half = text.find("<CUT>\n") + 6;
  // When find returns npos, npos + 6 wraps to 5, so comparing half with npos + 6 catches a receipt
  // with no cut before the substrings below are taken.
  ASSERT_NE(half, std::string::npos + 6);
  // The second copy has the same length as the first, so substr(half, half) compares it byte for
  // byte with the first.
  EXPECT_EQ(text.substr(0, half), text.substr(half, half)) << text;
  EXPECT_EQ(text.substr(0, copyStart.size()), copyStart) << text;
  EXPECT_NE(text.find(goods), std::string::npos) << text << "\n---\n" << goods;
  EXPECT_EQ(text.find("*口袋"), std::string::npos);
  EXPECT_EQ(text.find("配送上楼"), std::string::npos);
  // After the two copies only the closing initialise remains.
  EXPECT_EQ(text.substr(2 * half), "<INIT>\n");
  const std::string log = pos::test::ReadFile(Path("log/pos.log"));
  EXPECT_NE(log.find("开始打印退款小票，订单编号：1234"), std::string::npos);
}

// Five kitchen printers over three listeners and one dead address. Going by the comments, the
// fifth field picks one ticket per item when "1", and the sixth turns on the category list given
// in the seventh.
TEST_F(PrintDocumentsTest, KitchenTicketsOnEveryKitchenPrinter) {
  PrinterListener hot("127.0.5.2"), cold("127.0.5.3"), drinks("127.0.5.4");
  // hot: only categories 12 and 15, one combined ticket, 58 mm
  pos::AddChufangPrinter({"1", "热菜", "127.0.5.2", "58", "0", "1", "12,15"}, false);
  // cold: every item on a ticket of its own, 80 mm
  pos::AddChufangPrinter({"2", "凉菜", "127.0.5.3", "80", "1", "0", ""}, false);
  // drinks: category 99 only, which the order does not have
  pos::AddChufangPrinter({"3", "饮料", "127.0.5.4", "58", "0", "1", "99"}, false);
  // the same address as "hot" again: it prints a second time
  pos::AddChufangPrinter({"4", "热菜2", "127.0.5.2", "58", "0", "1", "12"}, false);
  // nobody listens here: reported, and the others still print
  pos::AddChufangPrinter({"5", "坏的", "127.0.5.9", "58", "0", "0", ""}, false);

  // Three items in categories 12, 20 and 15, spread over two pockets.
  CWaimaiOrder order = SampleOrder();
  SetItems(order, {Item("宫保鸡丁", "8.00", "1", "12", "1"), Item("拍黄瓜", "6.00", "1", "20", "1"),
                   Item("可乐", "3.50", "2", "15", "2")});
  {
    // Printed directly rather than through Capture, because three listeners are awaited.
    pos::CPosPrinter printer;
    printer.SetConnectTimeout(std::chrono::milliseconds(2000));
    printer.PrintWaimaiOrderChufang(order);
  }
  // Printers 1 and 4 share one address, so that listener sees two connections; the indices below
  // assume they arrive in printer order.
  ASSERT_TRUE(hot.WaitForClosed(2));
  ASSERT_TRUE(cold.WaitForClosed(1));
  ASSERT_TRUE(drinks.WaitForClosed(1));

  const std::string hotTicket =
      "<INIT>\n"
      "[C][2WH] 派工单\n"
      "[C] 小馆\n"
      "\n"
      "[C][2H] #17 外卖订单\n"
      "\n"
      "订单号：1234\n"
      "[2WH] 姓名：王先生\n"
      "[2WH] 电话：138****5678\n"  // masked as on the receipt when the order asks for it
      "[2H] 地址：人民路1号\n" +
      std::string(32, '-') + "\n" + "[2H] 商品" + Sp(14) + "单价 数量 金额\n" + "[2WH] *口袋1\n" + "[2H] 宫保鸡丁" +
      Sp(10) + "8.00  1   8.00\n" + "[2WH] *口袋2\n" + "[2H] 可乐" + Sp(14) + "3.50  2   7.00\n" +
      std::string(32, '-') + "\n" + "\n\n\n\n\n<CUT>\n<INIT>\n";
  // The combined ticket shows the title block, the order number, then name and phone at double
  // width and the address at double height. Below come only the category 12 and 15 items under
  // their pocket headers; the category 20 item is left out.
  EXPECT_EQ(vprinter::Decode(hot.Connections()[0]).ToString(), hotTicket);
  // Printer 4 filters on category 12 alone, so its ticket has the chicken dish and no cola.
  EXPECT_NE(vprinter::Decode(hot.Connections()[1]).ToString().find("宫保鸡丁"), std::string::npos);
  EXPECT_EQ(vprinter::Decode(hot.Connections()[1]).ToString().find("可乐"), std::string::npos);

  // Three items, three cut tickets, each with its one goods line.
  const std::string coldText = vprinter::Decode(cold.Connections()[0]).ToString();
  EXPECT_EQ(std::count(coldText.begin(), coldText.end(), '\n') > 0, true);
  // Counts "<CUT>" occurrences: one per ticket, three items in all.
  size_t cuts = 0;
  for (size_t p = coldText.find("<CUT>"); p != std::string::npos; p = coldText.find("<CUT>", p + 1)) ++cuts;
  EXPECT_EQ(cuts, 3u) << coldText;
  // The per-item title puts two blanks after the number, against one blank in the combined title.
  EXPECT_TRUE(Has(coldText, "[C][2H] #17  外卖订单"));
  // Uses the 80 mm columns of the wide receipt: "拍黄瓜" takes 6 columns plus 22 blanks for the
  // 28-column name, then 4+4, 3+1 and 4+4.
  EXPECT_TRUE(Has(coldText, "[2H] 拍黄瓜" + Sp(22) + Sp(4) + "6.00" + Sp(3) + "1" + Sp(4) + "6.00")) << coldText;
  EXPECT_TRUE(Has(coldText, "订 单 号：1234"));
  EXPECT_EQ(coldText.find("小馆"), std::string::npos);  // no shop name on single-item tickets
  EXPECT_EQ(coldText.find("*口袋"), std::string::npos);

  // No item has category 99, yet a connection is still opened and closed, carrying no bytes at
  // all, not even the initialise.
  EXPECT_EQ(drinks.Connections()[0], "");  // connected, but not even a header
  // Only the dead address produces a box, with caption and text joined by the fixture's handler.
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "打印机连接失败|厨房网口打印机连接失败，IP地址：127.0.5.9");
  const std::string log = pos::test::ReadFile(Path("log/pos.log"));
  // The log counts all five configured printers, and a zero item count is logged for the printer
  // that matched nothing.
  EXPECT_NE(log.find("厨房打印机总数量：5"), std::string::npos);
  EXPECT_NE(log.find("当前厨房打印机可以打印的商品数量：0"), std::string::npos);
  EXPECT_NE(log.find("厨房网口打印机连接失败，IP地址：127.0.5.9，错误信息："), std::string::npos);
}

TEST_F(PrintDocumentsTest, KitchenTicketForSelfPickupAndBookedOrders) {
  PrinterListener listener(ip_);
  // A per-item ticket with no category filter, on this case's own address.
  pos::AddChufangPrinter({"1", "热菜", ip_, "58", "1", "0", ""}, false);
  CWaimaiOrder order = SampleOrder();
  order.is_selftake = "1";
  order.is_book = "1";
  SetItems(order, {Item("宫保鸡丁", "8.00", "1", "12", "1")});
  auto bytes = Capture(listener, 1, [&](pos::CPosPrinter& p) { p.PrintWaimaiOrderChufang(order); });
  const std::string text = vprinter::Decode(bytes.at(0)).ToString();
  // Self pickup replaces the delivery title, and the booked flag still adds the time line. Name
  // and address are left out, but the phone stays.
  EXPECT_TRUE(Has(text, "[C][2H] #17  到店自取订单")) << text;
  EXPECT_TRUE(Has(text, "[2H] 【预约单】12:30[N]送达")) << text;
  EXPECT_EQ(text.find("姓名："), std::string::npos);
  EXPECT_EQ(text.find("地址："), std::string::npos);
  EXPECT_TRUE(Has(text, "电话：138****5678"));
}

// Composes tickets in memory, with no socket, for each pairing of show_whole_phone and the
// per-item field.
TEST_F(PrintDocumentsTest, KitchenTicketsMaskThePhoneOnlyWhenAsked) {
  // Per the table, a combined ticket prints the phone at double width and a per-item ticket at
  // normal size.
  struct Case {
    const char* showWhole;
    const char* fendan;
    std::string line;
  } cases[] = {{"0", "0", "[2WH] 电话：138****5678"},
               {"0", "1", "电话：138****5678"},
               {"1", "0", "[2WH] 电话：13812345678"},
               {"", "1", "电话：13812345678"}};
  for (const Case& c : cases) {
    CWaimaiOrder order = SampleOrder();
    order.show_whole_phone = c.showWhole;
    const pos::ChufangPrinter printer{"1", "热菜", "127.0.5.2", "58", c.fendan, "0", ""};
    // ChufangTickets returns the job's bytes, which the decoder renders as text here.
    const std::string text =
        vprinter::Decode(pos::receipts::ChufangTickets(order, printer, order.items)).ToString();
    EXPECT_TRUE(Has(text, c.line)) << c.showWhole << "/" << c.fendan << "\n" << text;
    // Masking changes only the printed text; the order record keeps the full number.
    EXPECT_EQ(order.phone, "13812345678");  // the job's record keeps the number
  }
}

// Every text field of the order filled with bytes that are printer commands
// (ESC @, GS V 1 cut, ESC ! size, FS !, a line feed, a zero byte) prints
// exactly as the same order with those bytes replaced by blanks: nothing a
// customer or shop types can reach the printer as a command.
TEST_F(PrintDocumentsTest, OrderTextsNeverBecomePrinterCommands) {
  // Built with an explicit length because the literal holds a zero byte, where the one-argument
  // constructor would stop.
  const std::string hostile("\x1B@\x1DV\x01\x1B!\x30\x1C!\x0C\n\x00\x7F", 14);
  // Turns every byte below 0x20, and 0x7F, into a blank. Multi-byte UTF-8 text passes unchanged,
  // since all its bytes are 0x80 or above.
  auto blanked = [](std::string s) {
    for (char& c : s)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return s;
  };
  // Applies f to each free-text field, each order field and added service, and each item's name,
  // price and quantity. It then rebuilds pockets so they hold the changed items as well.
  auto fill = [](CWaimaiOrder& o, const std::function<std::string(const std::string&)>& f) {
    for (std::string* field :
         {&o.restaurant_number, &o.shop_name, &o.printer_tip_name, &o.delivery_date, &o.from_type, &o.order_num,
          &o.order_date, &o.customer_name, &o.customer_order_total, &o.phone, &o.address, &o.manzeng_name,
          &o.memo, &o.dabao_money, &o.member_discount, &o.firstcut_value, &o.promotion, &o.pay_type})
      *field = f(*field);
    for (WaimaiOrderField& field : o.order_fields) field = {f(field.name), f(field.value)};
    for (WaimaiOrderField& field : o.added_services) field = {f(field.name), f(field.value)};
    for (WaimaiOrderItem& item : o.items) {
      item.food_name = f(item.food_name);
      item.item_price = f(item.item_price);
      item.quantity = f(item.quantity);
    }
    o.pockets.clear();
    for (const WaimaiOrderItem& item : o.items) o.pockets[item.pocket_id].push_back(item);
  };
  // Turns on packing, member discount, first-order cut, promotion, memo, gift, two order fields
  // and an added service, so every filled field reaches at least one document.
  CWaimaiOrder base = SampleOrder();
  base.printer_tip_name = "美团";
  base.is_dabao = base.is_member_discount = base.is_firstcut = "1";
  base.dabao_money = "1.00";
  base.member_discount = "2";
  base.firstcut_value = "3";
  base.promotion = "30:5";
  base.memo = "少辣";
  base.manzeng_name = "雪碧";
  base.order_fields = {{"桌号", "8"}, {"人数", "2"}};
  base.added_services = {{"加急", "2"}};
  // evil gets the raw bytes appended and plain gets the same bytes as blanks; each document must
  // come out identical for both.
  CWaimaiOrder evil = base, plain = base;
  fill(evil, [&](const std::string& v) { return v + hostile; });
  fill(plain, [&](const std::string& v) { return blanked(v + hostile); });

  // A combined and a per-item kitchen printer. Their address is only stored, since these documents
  // are composed without connecting.
  const pos::ChufangPrinter combined{"1", "热菜", ip_, "58", "0", "0", ""};
  const pos::ChufangPrinter single{"2", "凉菜", ip_, "80", "1", "0", ""};
  // The expected cuts per document: one for a receipt copy, one for a combined ticket, one per
  // item on per-item tickets (two items here), and none for labels.
  struct Document {
    const char* what;
    std::function<std::string(CWaimaiOrder)> compose;
    size_t cuts;
  } documents[] = {
      {"receipt", [](CWaimaiOrder o) { return pos::receipts::ShouyinCopy(o, false); }, 1},
      {"refund receipt", [](CWaimaiOrder o) { return pos::receipts::ShouyinCopy(o, true); }, 1},
      {"combined kitchen ticket", [&](CWaimaiOrder o) { return pos::receipts::ChufangTickets(o, combined, o.items); }, 1},
      {"single-item kitchen tickets", [&](CWaimaiOrder o) { return pos::receipts::ChufangTickets(o, single, o.items); },
       2},
      {"labels",
       [](CWaimaiOrder o) {
         std::string all;
         for (const pos::receipts::LabelWrites& l : pos::receipts::Labels(o))
           for (const std::string& w : l.writes) all += w;
         return all;
       },
       0},
  };
  for (const Document& d : documents) {
    const std::string bytes = d.compose(evil);
    // Identical bytes mean every control byte became a blank before it reached the output.
    EXPECT_EQ(bytes, d.compose(plain)) << d.what;
    const vprinter::Transcript t = vprinter::Decode(bytes);
    size_t cuts = 0, labels = 0;
    for (const vprinter::Document& doc : t.documents) {
      labels += doc.label ? 1 : 0;
      for (const vprinter::Line& line : doc.lines) {
        // No line may decode as kHex, so every byte was read as text or as a known command.
        EXPECT_NE(line.kind, vprinter::Line::kHex) << d.what << ": " << line.ToString();
        cuts += line.kind == vprinter::Line::kCut ? 1 : 0;
      }
    }
    EXPECT_EQ(cuts, d.cuts) << d.what << "\n" << t.ToString();
    if (d.cuts == 0) {
      // Labels are one per unit: quantities 1 and 2 give three.
      EXPECT_EQ(labels, 3u) << d.what;  // quantities 1 and 2
    }
  }
}

// The label lines of one label: TEXT commands only, as "x,y,xm,ym text".
std::vector<std::string> LabelTexts(const vprinter::Document& d) {
  // Keeps only label commands that carry text, formatted with position and both multipliers so
  // placement and scale are compared together.
  std::vector<std::string> out;
  for (const vprinter::Line& l : d.lines)
    if (l.kind == vprinter::Line::kLabelCommand && !l.labelText.empty())
      out.push_back(std::to_string(l.x) + "," + std::to_string(l.y) + "," + std::to_string(l.xMul) + "," +
                    std::to_string(l.yMul) + " " + l.labelText);
  return out;
}

TEST_F(PrintDocumentsTest, LabelsOnePerUnitNumberedAcrossTheOrder) {
  PrinterListener listener(ip_);
  CWaimaiOrder order = SampleOrder();
  // 30 columns: two lines of 24 at double height; 60 columns: three single lines.
  SetItems(order, {Item(std::string(30, 'A'), "8.00", "2", "12", "1"), Item(std::string(60, 'B'), "3.5", "1", "15", "1"),
                   Item("不算", "1", "0", "15", "1")});
  // All labels travel over one connection, and the decoder splits them into one document per
  // label.
  auto bytes = Capture(listener, 1, [&](pos::CPosPrinter& p) { p.PrintWaimaiOrderBiaoqian(order); });
  vprinter::Transcript t = vprinter::Decode(bytes.at(0));
  ASSERT_EQ(t.documents.size(), 3u) << t.ToString();
  // The 30 A's wrap as 24 and then 6, the 6 padded to 24.
  const std::string a2 = std::string(6, 'A') + Sp(18);
  EXPECT_EQ(LabelTexts(t.documents[0]),
            (std::vector<std::string>{"12,6,1,1 外卖 #17", "256,6,1,1 1/3", "12,42,1,2 " + std::string(24, 'A'),
                                      "12,102,1,2 " + a2, "12,170,1,1 8.00元", "12,200,1,1 订单号：1234"}));
  EXPECT_EQ(LabelTexts(t.documents[1])[1], "256,6,1,1 2/3");
  EXPECT_EQ(LabelTexts(t.documents[2]),
            (std::vector<std::string>{"12,6,1,1 外卖 #17", "256,6,1,1 3/3", "12,42,1,1 " + std::string(24, 'B'),
                                      "12,72,1,1 " + std::string(24, 'B'), "12,102,1,1 " + std::string(12, 'B') + Sp(12),
                                      "12,170,1,1 3.5元", "12,200,1,1 订单号：1234"}));
  // The first command of a label is SIZE and the fifth is DIRECTION, both taken from the SetUp
  // defaults.
  EXPECT_EQ(t.documents[0].lines[0].detail, "SIZE 40 mm,30 mm");
  EXPECT_EQ(t.documents[0].lines[4].detail, "DIRECTION 1");
}

TEST_F(PrintDocumentsTest, LabelSizeDirectionTipAndCategoryFilter) {
  // With 60 × 50 mm labels and direction 0, the counter moves to x 416, and the price and order
  // number move to y 330 and 360.
  pos::SetParam("setting_biaoqian_printer_guige", "60*50mm", false);
  pos::SetParam("setting_biaoqian_printer_fangxiang", "0", false);
  CWaimaiOrder order = SampleOrder();
  order.printer_tip_name = "美团";
  SetItems(order, {Item("宫保鸡丁", "8.00", "1", "12", "1"), Item("可乐", "3.50", "1", "15", "1")});
  {
    PrinterListener listener(ip_);
    // The category filter is on with "15,16", so only the category-15 cola prints, and the single
    // label reads 1/1.
    pos::SetParam("setting_biaoqian_printer_is_type", "1", false);
    pos::SetParam("setting_biaoqian_printer_type_ids", "15,16", false);
    auto bytes = Capture(listener, 1, [&](pos::CPosPrinter& p) { p.PrintWaimaiOrderBiaoqian(order); });
    vprinter::Transcript t = vprinter::Decode(bytes.at(0));
    ASSERT_EQ(t.documents.size(), 1u);
    EXPECT_EQ(t.documents[0].lines[0].detail, "SIZE 60 mm,50 mm");
    EXPECT_EQ(t.documents[0].lines[4].detail, "DIRECTION 0");
    // printer_tip_name replaces the default word before the restaurant number.
    EXPECT_EQ(LabelTexts(t.documents[0]),
              (std::vector<std::string>{"12,6,1,1 美团 #17", "416,6,1,1 1/1", "12,42,1,2 可乐" + Sp(20),
                                        "12,330,1,1 3.50元", "12,360,1,1 订单号：1234"}));
  }
  {
    // No item of the chosen categories: the port opens and closes, nothing is written.
    PrinterListener listener(ip_);
    // The filter flag set in the first block still holds; only the category list changes, to one
    // the order lacks.
    pos::SetParam("setting_biaoqian_printer_type_ids", "99", false);
    auto bytes = Capture(listener, 1, [&](pos::CPosPrinter& p) { p.PrintWaimaiOrderBiaoqian(order); });
    EXPECT_EQ(bytes.at(0), "");
  }
}

// Long, empty and emoji names, odd numbers, ten pockets and empty customer fields. The receipt
// must still list every item, and the labels must count right.
TEST_F(PrintDocumentsTest, AwkwardOrdersPrintSensibly) {
  // 50 items in 10 pockets with long, empty, emoji and odd numeric fields.
  CWaimaiOrder order = SampleOrder();
  std::vector<WaimaiOrderItem> items;
  // Price and quantity share the index i % 6, so each item pairs price k with quantity k; item 35,
  // for example, gets 1234.50 and 100.
  const char* const quantities[] = {"1", "0", "-2", "abc", "", "100"};
  const char* const prices[] = {"8.00", "0", "-1", "x", "", "1234.50"};
  for (int i = 0; i < 50; ++i) {
    // i % 7 picks the name: 0 gives 200 N's, 1 an empty name, 2 emoji, and anything else "菜" plus
    // the index.
    std::string name = i % 7 == 0 ? std::string(200, 'N') : i % 7 == 1 ? "" : i % 7 == 2 ? "🍔汉堡🍟" : "菜" + std::to_string(i);
    // Category i % 3 and pocket i % 10 spread the items over three categories and all ten pockets.
    items.push_back(Item(name, prices[i % 6], quantities[i % 6], std::to_string(i % 3), std::to_string(i % 10)));
  }
  SetItems(order, items);
  order.customer_name.clear();
  order.address.clear();
  order.phone.clear();
  // A 300-character shop name must not stop the receipt.
  order.shop_name = std::string(300, 'S');
  const std::string text = Receipt(order);
  ASSERT_FALSE(text.empty());
  // Every item is there: a 200-character name runs over 14 lines, the last
  // holding its 5 remaining characters padded to the 15-column name column
  // (seven such items) ...
  size_t longNames = 0;
  // Counts lines of exactly five N's and ten blanks. With a 15-column name, 200 characters fill 13
  // lines (195) and leave 5. Of the eight items with i % 7 == 0 (0, 7, ..., 49), item 35 is laid
  // out differently, as the next checks show, which leaves seven.
  for (size_t p = text.find("\nNNNNN" + Sp(10) + "\n"); p != std::string::npos;
       p = text.find("\nNNNNN" + Sp(10) + "\n", p + 1))
    ++longNames;
  EXPECT_EQ(longNames, 7u) << text;
  // ... and item 35 (1234.50 x 100 = 123450.00, numbers 8 + 3 + 10 columns)
  // keeps all its digits on a 32-column line with an 11-column name: 18
  // full lines and 2 characters.
  EXPECT_NE(text.find("\n" + std::string(11, 'N') + " 1234.50" "100" " 123450.00\n"), std::string::npos) << text;
  // The last line of item 35's name: 200 = 18 × 11 + 2, so two N's padded to the 11-column name.
  EXPECT_NE(text.find("\n" + std::string(11, 'N') + "\nNN" + Sp(9) + "\n"), std::string::npos) << text;
  // Every pocket id from 0 to 9 gets its own header.
  for (int pocket = 0; pocket < 10; ++pocket)
    EXPECT_TRUE(Has(text, "[2WH] *口袋" + std::to_string(pocket))) << pocket;
  // Zero, negative and text quantities or prices still give a full line.
  EXPECT_TRUE(Has(text, "菜31" + Sp(11) + Sp(3) + "0" + Sp(2) + "0" + Sp(3))) << text;
  // The total comes from order.price, so the odd item values leave it unchanged.
  EXPECT_TRUE(Has(text, "[R] 总计：￥15.00"));
  EXPECT_NE(text.find("?汉堡?"), std::string::npos);  // emoji print as "?"
  EXPECT_NE(text.find("[2WH] *口袋9"), std::string::npos);

  PrinterListener listener(ip_);
  auto labels = Capture(listener, 1, [&](pos::CPosPrinter& p) { p.PrintWaimaiOrderBiaoqian(order); });
  vprinter::Transcript t = vprinter::Decode(labels.at(0));
  // Quantities 1 and 100 print (9 items of each); 0, negative and text print none.
  size_t expected = 0;
  // Following the comment above, each quantity "1" item adds one label and each "100" item adds a
  // hundred; all other quantities add none.
  for (const WaimaiOrderItem& item : items) expected += item.quantity == "1" ? 1 : item.quantity == "100" ? 100 : 0;
  EXPECT_EQ(t.documents.size(), expected);
  // The last label's counter, the text after the first blank of its second text line, must read
  // total/total.
  EXPECT_EQ(LabelTexts(t.documents.back())[1].substr(LabelTexts(t.documents.back())[1].find(' ') + 1),
            std::to_string(expected) + "/" + std::to_string(expected));
}

}  // namespace
