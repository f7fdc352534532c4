// The order detail page (CWaimaiOrderInfoUI in the real "main.xml") filled
// from hand-made order records: goods by pocket with blank rows and the
// gift, the three block heights, fee lines, extra fields, the state texts,
// the refund line and the button table, the courier block, the cash mark
// and the shop's remark. Expected texts and heights come from the rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "order/detailactioncases.h"
#include "orderuitest.h"

namespace ordertest {
namespace {

// Copies the four strings as given; quantity and price stay text, so the goods rows show them
// exactly as written here (for example "米饭|2|2.00").
WaimaiOrderItem Item(const std::string& name, const std::string& quantity, const std::string& price,
                     const std::string& pocket) {
  WaimaiOrderItem item;
  item.food_name = name;
  item.quantity = quantity;
  item.item_price = price;
  item.pocket_id = pocket;
  return item;
}

// An order with pockets 1 and 2: two items in the first, one in the second;
// no fee line (discount 10 is "no discount"), no extra fields.
CWaimaiOrder TwoPocketOrder() {
  CWaimaiOrder o;
  o.id = "9001";
  o.order_no = "2026121200017";
  o.order_num = "E17";
  o.restaurant_number = "17";
  o.customer_name = "王先生";
  o.phone = "13800000000";
  o.address = "文三路 1 号";
  o.order_date = "2026-12-12 11:30:00";
  o.delivery_date = "2026-12-12 12:10";
  o.memo = "不要辣";
  o.pay_type = "在线支付";
  o.shop_name = "测试小馆";
  o.from_type = "小程序";
  // "未处理" is the state whose buttons are "confirme fail", the baseline that the unknown-state test
  // starts from.
  o.order_status = "未处理";
  o.is_selftake = "0";
  // With is_selftake "0", delivery_mode "2" makes the delivery line read "外卖配送（商家自配送）" and the
  // time line keep the "配送时间" label.
  o.delivery_mode = "2";
  o.discount = 10;
  // Shown with two decimals as "总计：￥33.50".
  o.price = 33.5;
  o.items = {Item("宫保鸡丁", "1", "28.00", "1"), Item("米饭", "2", "2.00", "1"), Item("可乐", "1", "3.50", "2")};
  // Each pocket lists its items again; the expected goods rows open each pocket key with a
  // "*口袋<key>" header and close it with a blank row, so goods changed here need items and pockets
  // kept in step.
  o.pockets["1"] = {o.items[0], o.items[1]};
  o.pockets["2"] = {o.items[2]};
  return o;
}

class OrderInfoTest : public OrderUiTest {
 protected:
  // Each fixture in these suites passes its own loopback address to OrderUiTest (.10 list, .11
  // row, .12 detail).
  OrderInfoTest() : OrderUiTest("127.0.9.12") {}
  void SetUp() override {
    OrderUiTest::SetUp();
    // Open runs only after a clean base SetUp, so a failed setup ends the test there instead of
    // failing again in every Info() call.
    if (!HasFatalFailure()) Open();
  }

  // SetData is fed the page's stored order member, filled by SetOrder just before, not the
  // argument. The ASSERT inside this void helper returns from Show only, so the test goes on past
  // a missing page.
  void Show(const CWaimaiOrder& order) {
    CWaimaiOrderInfoUI* page = Info();
    ASSERT_NE(nullptr, page);
    page->SetOrder(order);
    page->SetData(page->order);
  }

  // -1 for a control that is not found, so a wrong name fails the height comparison instead of
  // dereferencing null.
  int Height(const char* name) const {
    CControlUI* c = C(name);
    return c ? c->GetFixedHeight() : -1;
  }

  // The goods rows as "name|quantity|price".
  std::vector<std::string> GoodsRows() const {
    std::vector<std::string> rows;
    auto* list = static_cast<CContainerUI*>(C("waimai_order_info_page_foodlist")->GetInterface(L"Container"));
    for (int i = 0; i < list->GetCount(); ++i) {
      auto* row = static_cast<CContainerUI*>(list->GetItemAt(i)->GetInterface(L"Container"));
      // "<missing>" marks a row without that sub-control; a blank row therefore reads "||" only
      // because its three controls exist with empty texts.
      auto text = [row](const wchar_t* name) {
        CControlUI* c = row ? row->FindSubControl(name) : nullptr;
        return c ? c->GetText().ToUtf8() : "<missing>";
      };
      rows.push_back(text(L"waimai_order_info_page_listitem_foodname") + "|" +
                     text(L"waimai_order_info_page_listitem_quantity") + "|" +
                     text(L"waimai_order_info_page_listitem_price"));
    }
    return rows;
  }

  // The texts of the lines of a container ("waimai_order_info_page_fees", ...).
  std::vector<std::string> Lines(const char* name) const {
    std::vector<std::string> lines;
    auto* box = static_cast<CContainerUI*>(C(name)->GetInterface(L"Container"));
    for (int i = 0; i < box->GetCount(); ++i) {
      lines.push_back(box->GetItemAt(i)->GetText().ToUtf8());
      // Every fee or field line is checked at 30 px, the unit that all the block heights below are
      // built from.
      EXPECT_EQ(30, box->GetItemAt(i)->GetFixedHeight()) << name << " line " << i;
    }
    return lines;
  }

  // The six action buttons shown, in a fixed order.
  std::string Buttons() const {
    std::string shown;
    // Names are joined with single spaces in this fixed order, and the result is "" when none is
    // shown; confirm and fail visible give "confirme fail".
    for (const char* name : {"confirme", "success", "fail", "agree", "disagree", "refund"}) {
      if (Shown(("waimai_order_info_page_" + std::string(name)).c_str())) {
        shown += std::string(shown.empty() ? "" : " ") + name;
      }
    }
    return shown;
  }
};

TEST_F(OrderInfoTest, HeaderCustomerAndOrderTexts) {
  Show(TwoPocketOrder());
  // The "#" prefix is followed by restaurant_number, and the order number line uses order_num
  // ("E17"), not order_no.
  EXPECT_EQ("#17", Text("waimai_order_info_page_liushuihao"));
  EXPECT_EQ("订单号：E17", Text("waimai_order_info_page_order_num"));
  EXPECT_EQ("备注：不要辣", Text("waimaorder_info_page_memo"));
  EXPECT_EQ("总计：￥33.50", Text("waimai_order_info_page_totalprice"));
  EXPECT_EQ("姓名：王先生", Text("waimai_order_info_page_name"));
  EXPECT_EQ("电话：13800000000", Text("waimai_order_info_page_phone"));
  EXPECT_EQ("地址：文三路 1 号", Text("waimai_order_info_page_address"));
  EXPECT_EQ("下单时间：2026-12-12 11:30:00", Text("waimai_order_info_page_init_date"));
  EXPECT_EQ("配送方式：外卖配送（商家自配送）", Text("waimai_order_info_page_delivery_type"));
  EXPECT_EQ("店铺名字：测试小馆", Text("waimai_order_info_page_shopname"));
  EXPECT_EQ("订单状态：未处理", Text("waimai_order_info_page_status"));
  EXPECT_EQ("订单来源：小程序", Text("waimai_order_info_page_type"));
  EXPECT_EQ("配送时间：2026-12-12 12:10", Text("waimai_order_info_page_delivery_time"));
  EXPECT_EQ("付款方式：在线支付", Text("waimai_order_info_page_pay_type"));
  // Online payment hides the cash mark, an empty courier_id hides the courier block, and an empty
  // configmemo hides the shop's remark.
  EXPECT_FALSE(Shown("waimai_order_info_page_huodaofukuan"));
  EXPECT_FALSE(Shown("waimai_order_info_page_qishouinfo"));
  EXPECT_FALSE(Shown("waimai_order_info_page_configmemo"));
  EXPECT_EQ("9001", Info()->GetOrder().id);
}

TEST_F(OrderInfoTest, GoodsByPocketWithBlankRowsAndTheGift) {
  CWaimaiOrder order = TwoPocketOrder();
  Show(order);
  EXPECT_EQ((std::vector<std::string>{"*口袋1||", "宫保鸡丁|1|28.00", "米饭|2|2.00", "||", "*口袋2||",
                                      "可乐|1|3.50", "||"}),
            GoodsRows());
  // 30 x (3 items + 2 x 2 pockets) + 30
  EXPECT_EQ(240, Height("waimai_order_info_page_foodlist"));
  // no fee line: the upper block is goods + 133
  EXPECT_EQ(240 + 133, Height("waimai_order_info_page_layout_1"));

  // the same order with a gift, shown again: one more row, 30 more, no duplicates
  order.manzeng_name = "酸梅汤";
  // Showing again rebuilds the rows: 7 plus the gift makes 8, not 7 + 8.
  Show(order);
  std::vector<std::string> rows = GoodsRows();
  ASSERT_EQ(8u, rows.size());
  EXPECT_EQ("【满赠】酸梅汤||", rows.back());
  EXPECT_EQ(270, Height("waimai_order_info_page_foodlist"));
  EXPECT_EQ(270 + 133, Height("waimai_order_info_page_layout_1"));
}

TEST_F(OrderInfoTest, TheGiftPassesThroughGbkAndLosesWhatGbkLacks) {
  CWaimaiOrder order = TwoPocketOrder();
  // The gift character outside GBK turns into a single "?", and the text around it is kept.
  order.manzeng_name = "饮料🎁一瓶";
  Show(order);
  EXPECT_EQ("【满赠】饮料?一瓶||", GoodsRows().back());
}

TEST_F(OrderInfoTest, FeeLinesInOrderWithTheirHeights) {
  struct Case {
    const char* what;
    // The case lambdas capture nothing, so they convert to this plain function pointer.
    void (*set)(CWaimaiOrder&);
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"delivery 5, coupon 3, discount 10",
       [](CWaimaiOrder& o) {
         o.delivery = 5;
         o.coupon = 3;
       },
       {"配送费：5.00", "优惠券：-3.00"}},
      {"every kind of line",
       [](CWaimaiOrder& o) {
         o.delivery = 5.5;
         o.is_dabao = "1";
         o.dabao_money = "2";
         // A service price that is not a number ("abc") shows as "0.00", and "1.5" shows as
         // "1.50", while the packing fee "2" and the member discount "3" are shown as sent,
         // without decimals added.
         o.added_services = {{"餐具费", "1.5"}, {"加急", "abc"}};
         // 8.5 gives "店铺折扣：8.50折"; the promotion "满30减5:5" gives "-5.00" from the text after its
         // colon.
         o.discount = 8.5;
         o.is_member_discount = "1";
         o.member_discount = "3";
         o.is_firstcut = "1";
         o.firstcut_value = "5";
         o.promotion = "满30减5:5";
         o.coupon = 2;
       },
       {"配送费：5.50", "打包费：2", "餐具费：1.50", "加急：0.00", "店铺折扣：8.50折", "会员优惠：-3",
        "首单优惠：-5", "满减优惠：-5.00", "优惠券：-2.00"}},
      {"the part after the first colon counts", [](CWaimaiOrder& o) { o.promotion = "满50减8:8.5:x"; },
       {"满减优惠：-8.50"}},
      {"a missing discount (0) lists no discount",
       [](CWaimaiOrder& o) {
         o.discount = 0;
         o.coupon = 2;
       },
       {"优惠券：-2.00"}},
  };
  for (const Case& c : cases) {
    CWaimaiOrder order = TwoPocketOrder();
    c.set(order);
    Show(order);
    EXPECT_EQ(c.lines, Lines("waimai_order_info_page_fees")) << c.what;
    // For the second case, 9 lines give 270 px for the fee block and 240 + 270 + 133 = 643 px for
    // the upper block.
    const int fees = 30 * static_cast<int>(c.lines.size());
    EXPECT_TRUE(Shown("waimai_order_info_page_fees")) << c.what;
    EXPECT_TRUE(Shown("waimai_order_info_page_fees_line")) << c.what;
    EXPECT_EQ(fees, Height("waimai_order_info_page_fees")) << c.what;
    EXPECT_EQ(240 + fees + 133, Height("waimai_order_info_page_layout_1")) << c.what;
  }
}

TEST_F(OrderInfoTest, WithoutFeeLinesTheFeeBlockAndItsSeparatorHide) {
  CWaimaiOrder order = TwoPocketOrder();
  order.delivery = 5;
  Show(order);
  ASSERT_TRUE(Shown("waimai_order_info_page_fees"));
  order = TwoPocketOrder();
  // The discount stays 10 and nothing else is set, so this promotion was the only possible fee
  // line.
  order.promotion = "满30减5";  // no colon: no line
  Show(order);
  EXPECT_TRUE(Lines("waimai_order_info_page_fees").empty());
  EXPECT_FALSE(Shown("waimai_order_info_page_fees"));
  EXPECT_FALSE(Shown("waimai_order_info_page_fees_line"));
  EXPECT_EQ(240 + 133, Height("waimai_order_info_page_layout_1"));
}

TEST_F(OrderInfoTest, ExtraFieldsShowAllButTheLast) {
  struct Case {
    std::vector<WaimaiOrderField> fields;
    std::vector<std::string> lines;
    bool shown;
    int lower;
  };
  // The lower block is 211 px with no field lines and 30 more per line shown: 30 * 3 + 181 = 271 =
  // 211 + 2 * 30. One field alone leaves nothing to show, so the block hides and stays at 211.
  const std::vector<Case> cases = {
      {{{"餐具", "2 份"}, {"发票", "个人"}, {"内部编号", "X1"}}, {"餐具：2 份", "发票：个人"}, true, 30 * 3 + 181},
      {{{"餐具", "2 份"}, {"发票", "个人"}}, {"餐具：2 份"}, true, 30 * 2 + 181},
      {{{"餐具", "2 份"}}, {}, false, 211},
      {{}, {}, false, 211},
  };
  for (const Case& c : cases) {
    CWaimaiOrder order = TwoPocketOrder();
    order.order_fields = c.fields;
    Show(order);
    EXPECT_EQ(c.lines, Lines("waimai_order_info_page_field")) << c.fields.size() << " fields";
    EXPECT_EQ(c.shown, Shown("waimai_order_info_page_field")) << c.fields.size() << " fields";
    if (c.shown) {
      EXPECT_EQ(30 * static_cast<int>(c.lines.size()), Height("waimai_order_info_page_field"));
    }
    EXPECT_EQ(c.lower, Height("waimai_order_info_page_layout_3")) << c.fields.size() << " fields";
  }
}

TEST_F(OrderInfoTest, ButtonsAndRefundLineByState) {
  for (const DetailActionCase& c : DetailActionCases()) {
    CWaimaiOrder order = TwoPocketOrder();
    c.set(order);
    // A distinct id per case keeps the buttons of the case before from carrying over, which
    // happens only for the same order (see the next test).
    order.id = c.what;  // each case is another order
    Show(order);
    EXPECT_EQ(c.buttons, Buttons()) << c.what;
    EXPECT_EQ(c.status, Text("waimai_order_info_page_status")) << c.what;
    EXPECT_EQ(!c.refundLine.empty(), Shown("waimai_order_info_page_refund_status")) << c.what;
    if (!c.refundLine.empty()) {
      EXPECT_EQ(c.refundLine, Text("waimai_order_info_page_refund_status")) << c.what;
    }
    // A refund line adds one 30 px line to the lower block.
    EXPECT_EQ(211 + (c.refundLine.empty() ? 0 : 30), Height("waimai_order_info_page_layout_3")) << c.what;
  }
}

TEST_F(OrderInfoTest, AStateOutsideTheTableKeepsTheButtonsOfTheSameOrderOnly) {
  CWaimaiOrder order = TwoPocketOrder();
  Show(order);
  ASSERT_EQ("confirme fail", Buttons());
  // the same order again, now in a state the table does not name
  order.order_status = "配送中";
  Show(order);
  // The unnamed state "配送中" leaves the buttons as they were for order 9001.
  EXPECT_EQ("confirme fail", Buttons());
  // another order in that state offers nothing of the order shown before
  order.id = "9002";
  Show(order);
  // With id 9002 the page has no buttons to keep, so none are shown.
  EXPECT_EQ("", Buttons());
}

TEST_F(OrderInfoTest, CourierCashMarkPickupAndShopRemark) {
  struct Case {
    std::string courierId;
    bool courier;
  };
  // Only "12" shows the courier block; zero, empty, letters and a negative id all hide it.
  for (const Case& c : std::vector<Case>{{"12", true}, {"0", false}, {"", false}, {"abc", false}, {"-3", false}}) {
    CWaimaiOrder order = TwoPocketOrder();
    order.courier_id = c.courierId;
    order.courier_name = "李师傅";
    order.courier_phone = "13900000000";
    Show(order);
    EXPECT_EQ(c.courier, Shown("waimai_order_info_page_qishouinfo")) << c.courierId;
    if (c.courier) {
      EXPECT_EQ("骑手姓名：李师傅", Text("waimai_order_info_page_qishou_name"));
      EXPECT_EQ("骑手电话：13900000000", Text("waimai_order_info_page_qishou_phone"));
      // The courier type follows delivery_mode "2", the shop's own delivery.
      EXPECT_EQ("骑手类型：商家自配送骑手", Text("waimai_order_info_page_qishou_type"));
    }
  }

  CWaimaiOrder order = TwoPocketOrder();
  order.pay_type = "货到付款";
  order.is_selftake = "1";
  order.configmemo = "本店满 50 送饮料";
  Show(order);
  EXPECT_TRUE(Shown("waimai_order_info_page_huodaofukuan"));
  EXPECT_EQ("付款方式：货到付款", Text("waimai_order_info_page_pay_type"));
  EXPECT_EQ("配送方式：到店自取", Text("waimai_order_info_page_delivery_type"));
  // Self-pickup relabels the delivery time as "自取时间" and keeps the delivery_date value.
  EXPECT_EQ("自取时间：2026-12-12 12:10", Text("waimai_order_info_page_delivery_time"));
  EXPECT_TRUE(Shown("waimai_order_info_page_configmemo"));
  EXPECT_EQ("商家备注：本店满 50 送饮料", Text("waimai_order_info_page_configmemo"));
  // The shop's remark adds one 30 px line to the 211 px lower block.
  EXPECT_EQ(211 + 30, Height("waimai_order_info_page_layout_3"));

  for (const auto& [mode, text] : std::vector<std::pair<std::string, std::string>>{
           {"1", "配送方式：外卖配送（平台专送）"}, {"2", "配送方式：外卖配送（商家自配送）"}, {"", "配送方式：外卖配送"}}) {
    order = TwoPocketOrder();
    order.delivery_mode = mode;
    Show(order);
    EXPECT_EQ(text, Text("waimai_order_info_page_delivery_type")) << mode;
  }
}

TEST_F(OrderInfoTest, AnEmptyRecordShowsThePrefixesOnly) {
  Show(CWaimaiOrder());
  EXPECT_EQ("#", Text("waimai_order_info_page_liushuihao"));
  EXPECT_EQ("订单号：", Text("waimai_order_info_page_order_num"));
  EXPECT_EQ("总计：￥0.00", Text("waimai_order_info_page_totalprice"));
  EXPECT_TRUE(GoodsRows().empty());
  EXPECT_EQ(30, Height("waimai_order_info_page_foodlist"));
  // an empty record has no discount, no remark: neither a fee block nor a remark strip
  EXPECT_TRUE(Lines("waimai_order_info_page_fees").empty());
  EXPECT_FALSE(Shown("waimai_order_info_page_fees"));
  EXPECT_FALSE(Shown("waimaorder_info_page_memo"));
  // 30 for the empty goods list, plus 133, minus the 32 px of the hidden remark strip, gives 131.
  EXPECT_EQ(30 + 133 - 32, Height("waimai_order_info_page_layout_1"));
  EXPECT_EQ("", Buttons());
  EXPECT_EQ(211, Height("waimai_order_info_page_layout_3"));
}

TEST_F(OrderInfoTest, TheRemarkStripShowsOnlyWithARemark) {
  CWaimaiOrder order = TwoPocketOrder();
  Show(order);
  EXPECT_TRUE(Shown("waimaorder_info_page_memo"));
  order.memo.clear();
  Show(order);
  EXPECT_FALSE(Shown("waimaorder_info_page_memo"));
  // the strip's 32 px leave the upper block with it
  EXPECT_EQ(240 + 133 - 32, Height("waimai_order_info_page_layout_1"));
}

TEST_F(OrderInfoTest, OutcomeButtonsSayPickupForSelfPickupOrders) {
  CWaimaiOrder order = TwoPocketOrder();
  // "已确认" shows both outcome buttons, whose labels then follow is_selftake: "1" reads 自提, "0"
  // reads 配送.
  order.order_status = "已确认";
  order.is_selftake = "1";
  Show(order);
  EXPECT_EQ("自提成功", Text("waimai_order_info_page_success"));
  EXPECT_EQ("自提失败", Text("waimai_order_info_page_fail"));
  order.is_selftake = "0";
  Show(order);
  EXPECT_EQ("配送成功", Text("waimai_order_info_page_success"));
  EXPECT_EQ("配送失败", Text("waimai_order_info_page_fail"));
}

}  // namespace
}  // namespace ordertest
