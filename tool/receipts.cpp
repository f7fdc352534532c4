// Composition of the cashier receipt, refund receipt, kitchen tickets and
// labels.
//
//   1. shared helpers (flags, style shorthands)
//   2. cashier and refund receipt
//   3. kitchen tickets
//   4. labels
#include "tool/receipts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

#include "tool/escpos.h"
#include "tool/logging.h"
#include "tool/settingscatalogue.h"
#include "tool/textcodec.h"
#include "tool/tspl.h"

namespace pos::receipts {
namespace {

using escpos::LineFeed;
using escpos::PrintLine;
using escpos::PrintText;

// ---- 1. shared helpers ----

bool Big(const char* key) { return GetParam(key) == "1"; }

// Text of the order (UTF-8) for the printer.
std::string P(const std::string& utf8) { return ToPrinterText(utf8); }

// Numbers in order texts, read with control characters as blanks (as they
// print); a money amount out of any sensible range reads as 0.
double OrderNumber(const std::string& text) {
  const double x = std::strtod(BlankControls(text).c_str(), nullptr);
  return std::isfinite(x) && std::fabs(x) < 1e12 ? x : 0;
}
long OrderInteger(const std::string& text) { return std::strtol(BlankControls(text).c_str(), nullptr, 10); }

const char* const kRefundNotice = "该订单顾客申请退款，请及时处理";

// "【预约单】<date>" double height, then "送达", one line (used by several
// documents for booked orders; self-pickup uses "【自取单】" and "取货").
std::string KindLine(const char* mark, const std::string& date, const char* tail) {
  return PrintText(false, true, 0, P(mark + date)) + PrintText(false, false, 0, P(tail)) + LineFeed();
}

// The order fields, printed only when there is more than one.
std::string OrderFields(const CWaimaiOrder& order, bool doubleHeight) {
  std::string out;
  if (order.order_fields.size() > 1)
    for (const WaimaiOrderField& f : order.order_fields)
      out += PrintLine(false, doubleHeight, 0, P(f.name + "：" + f.value));
  return out;
}

bool Contains(const std::set<std::string>& ids, const std::string& id) { return ids.count(id) != 0; }

std::set<std::string> IdSet(const std::string& joined) {
  std::set<std::string> ids;
  for (const std::string& id : Split(joined, ","))
    if (!id.empty()) ids.insert(id);
  return ids;
}

}  // namespace

// ---- 2. cashier and refund receipt ----

std::string MaskPhone(const std::string& phone) {
  std::u16string p = Utf8ToUtf16(phone);
  if (p.size() < 3) return "****";
  p.replace(3, 4, u"****");  // fewer than four replaced when the number is short
  return Utf16ToUtf8(p);
}

std::string ShouyinCopy(CWaimaiOrder& order, bool refund) {
  const escpos::PaperLayout layout = escpos::LayoutFor(GetParam(kSettingPrinterGuige));
  const bool selftake = order.is_selftake == "1";
  std::string out = escpos::InitPrinter();
  if (refund) out += PrintLine(true, true, 1, P(kRefundNotice));

  // Header: the shop's running number and name, then the shop's tip.
  out += PrintLine(true, true, 1, P("#" + order.restaurant_number + "  " + order.shop_name)) + LineFeed();
  if (!order.printer_tip_name.empty()) out += PrintLine(false, true, 1, P(order.printer_tip_name)) + LineFeed();

  // Order kind and the delivery banner.
  if (selftake) {
    out += KindLine("【自取单】", order.delivery_date, "取货");
  } else if (order.is_book == "1") {
    out += KindLine("【预约单】", order.delivery_date, "送达");
  } else {
    out += PrintLine(false, true, 0, P("【即时单】立即送达"));
  }
  if (!refund) {
    if (order.is_upstairs == "0") {
      out += PrintLine(true, true, 1, P("*** 配送上楼 ***"));
    } else if (order.is_delivery_upstairs == "1" || order.is_delivery_upstairs == "2") {
      out += PrintLine(true, true, 1, P("*** 楼下自提 ***"));
    }
  }
  out += LineFeed();

  // Customer block.
  out += PrintLine(false, false, 0, P("订单来源：" + order.from_type));
  out += PrintLine(false, Big(kSettingPrinterDingdanhaoBig), 0, P("订 单 号：" + order.order_num));
  out += PrintLine(false, Big(kSettingPrinterXiadanshijianBig), 0, P("下单时间：" + order.order_date));
  if (!selftake) {
    std::string name = "姓名：" + order.customer_name;
    if (order.showordernum == "1") name += "（第 " + order.customer_order_total + " 次下单）";
    out += PrintLine(false, Big(kSettingPrinterNameBig), 0, P(name));
  }
  if (order.show_whole_phone == "0") order.phone = MaskPhone(order.phone);
  out += PrintLine(false, Big(kSettingPrinterPhoneBig), 0, P("电话：" + order.phone));
  if (!selftake) out += PrintLine(false, Big(kSettingPrinterAddressBig), 0, P("地址：" + order.address));
  out += OrderFields(order, false);
  out += PrintLine(false, false, 0, layout.separator);
  if (refund) out += PrintLine(true, true, 1, P(kRefundNotice));

  // Goods.
  const bool bigGoods = Big(kSettingPrinterShangpinBig);
  out += PrintLine(false, bigGoods, 0, layout.goodsHeader);
  if (refund) {
    for (const WaimaiOrderItem& item : order.items)
      out += escpos::GoodsLine(layout.mode, item.food_name, item.item_price, item.quantity, bigGoods);
  } else {
    for (const auto& [pocketId, items] : order.pockets) {
      if (order.pockets.size() > 1) out += PrintLine(true, true, 0, P("*口袋" + pocketId));
      for (const WaimaiOrderItem& item : items)
        out += escpos::GoodsLine(layout.mode, item.food_name, item.item_price, item.quantity, bigGoods);
    }
  }
  // The gift of a spend-and-get offer, last, with blank price, quantity and
  // amount, so the packer puts it in the bag.
  if (!order.manzeng_name.empty())
    out += escpos::GoodsLine(layout.mode, "【满赠】" + order.manzeng_name, "", "", bigGoods);

  if (!order.memo.empty())
    out += LineFeed() + PrintLine(false, Big(kSettingPrinterMemoBig), 0, P("顾客备注：" + order.memo));
  out += PrintLine(false, false, 0, layout.separator);

  // Fees and discounts.
  const bool bigPrice = Big(kSettingPrinterPriceBig);
  std::string money;
  auto moneyLine = [&](const std::string& text) { money += PrintLine(false, bigPrice, 0, P(text)); };
  if (order.delivery > 0) moneyLine("配送费：" + FormatMoney(order.delivery));
  if (order.is_dabao == "1") moneyLine("打包费：" + order.dabao_money);
  for (const WaimaiOrderField& s : order.added_services)
    moneyLine(s.name + "：" + FormatMoney(OrderNumber(s.value)));
  // A discount is a rate between 0 and 10 (8.5 = 85%); an absent one reads
  // 0 and is no discount.
  if (order.discount > 0 && order.discount < 10) moneyLine("打折：" + FormatMoney(order.discount) + "折");
  if (order.is_member_discount == "1") moneyLine("会员优惠：-" + order.member_discount);
  if (order.is_firstcut == "1") moneyLine("首单优惠：-" + order.firstcut_value);
  const std::string::size_type colon = order.promotion.find(':');
  if (colon != std::string::npos)
    moneyLine("满减优惠：-" + FormatMoney(OrderNumber(order.promotion.substr(colon + 1))));
  if (order.coupon > 0) moneyLine("优惠券：-" + FormatMoney(order.coupon));
  if (!money.empty()) out += money + PrintLine(false, false, 0, layout.separator);

  // Total and payment.
  out += PrintLine(false, bigPrice, 2, P("总计：￥" + FormatMoney(order.price)));
  out += PrintLine(false, Big(kSettingPrinterPayBig), 2, P("支付方式：" + order.pay_type)) + LineFeed() + LineFeed();

  if (order.show_qiangdan_qrcode == "1")
    out += escpos::PrintQrCode(order.order_no) + LineFeed() + LineFeed() +
           PrintText(false, false, 1, P("请使用配送员app扫码绑定订单"));
  for (int i = 0; i < 5; ++i) out += LineFeed();
  out += escpos::CutPaper();
  return out;
}

// ---- 3. kitchen tickets ----

std::vector<WaimaiOrderItem> ChufangItems(const CWaimaiOrder& order, const ChufangPrinter& printer) {
  if (printer.fenlei == "0") return order.items;
  const std::set<std::string> ids = IdSet(printer.fenlei_ids);
  std::vector<WaimaiOrderItem> taken;
  for (const WaimaiOrderItem& item : order.items)
    if (Contains(ids, item.type_id)) taken.push_back(item);
  return taken;
}

std::string ChufangTickets(const CWaimaiOrder& order, const ChufangPrinter& printer,
                           const std::vector<WaimaiOrderItem>& items) {
  if (items.empty()) return std::string();
  const escpos::PaperLayout layout = escpos::LayoutFor(printer.guige);
  const bool selftake = order.is_selftake == "1";
  // The kitchen needs no more of the phone than the cashier receipt shows.
  const std::string phone = order.show_whole_phone == "0" ? MaskPhone(order.phone) : order.phone;
  const std::string kind = P(selftake ? "到店自取订单" : "外卖订单");
  const std::string booked = order.is_book == "1" ? KindLine("【预约单】", order.delivery_date, "送达") : "";
  const std::string memo =
      order.memo.empty() ? "" : LineFeed() + PrintLine(false, true, 0, P("顾客备注：" + order.memo));
  const std::string footer =
      PrintLine(false, false, 0, layout.separator) + std::string(5, '\n') + escpos::CutPaper();

  std::string out = escpos::InitPrinter();
  if (printer.fendan == "0") {
    // One ticket for the whole order, goods by pocket.
    out += PrintLine(true, true, 1, P("派工单"));
    out += PrintLine(false, false, 1, P(order.shop_name)) + LineFeed();
    out += PrintLine(false, true, 1, P("#" + order.restaurant_number + " ") + kind) + LineFeed();
    out += booked;
    out += PrintLine(false, false, 0, P("订单号：" + order.order_num));
    if (!selftake) out += PrintLine(true, true, 0, P("姓名：" + order.customer_name));
    out += PrintLine(true, true, 0, P("电话：" + phone));
    if (!selftake) out += PrintLine(false, true, 0, P("地址：" + order.address));
    out += OrderFields(order, true);
    out += PrintLine(false, false, 0, layout.separator) + PrintLine(false, true, 0, layout.goodsHeader);
    std::map<std::string, std::vector<const WaimaiOrderItem*>> pockets;
    for (const WaimaiOrderItem& item : items) pockets[item.pocket_id].push_back(&item);
    for (const auto& [pocketId, pocketItems] : pockets) {
      if (pockets.size() > 1) out += PrintLine(true, true, 0, P("*口袋" + pocketId));
      for (const WaimaiOrderItem* item : pocketItems)
        out += escpos::GoodsLine(layout.mode, item->food_name, item->item_price, item->quantity, true);
    }
    out += memo + footer;
  } else {
    // One ticket per item, each cut.
    for (const WaimaiOrderItem& item : items) {
      out += PrintLine(true, true, 1, P("派工单")) + LineFeed();
      out += PrintLine(false, true, 1, P("#" + order.restaurant_number + "  ") + kind) + LineFeed();
      out += booked;
      out += PrintLine(false, false, 0, P("订 单 号：" + order.order_num));
      if (!selftake) out += PrintLine(false, false, 0, P("姓名：" + order.customer_name));
      out += PrintLine(false, false, 0, P("电话：" + phone));
      if (!selftake) out += PrintLine(false, false, 0, P("地址：" + order.address));
      out += OrderFields(order, true);
      out += PrintLine(false, false, 0, layout.separator) + PrintLine(false, true, 0, layout.goodsHeader);
      out += escpos::GoodsLine(layout.mode, item.food_name, item.item_price, item.quantity, true);
      out += memo + footer;
    }
  }
  return out + escpos::InitPrinter();
}

// ---- 4. labels ----

namespace {

// Label lines are TSS24 text: 12 dots per column, 24 dots per line at
// single height, starting 12 dots from the left edge; 4 dots stay free at
// the right edge.
constexpr int kLabelLeft = 12;
constexpr int kDotsPerColumn = 12;
constexpr int kLineDots = 24;
constexpr int kRightMargin = 4;
constexpr int kNameTop = 42;

// Label text in the printer's code page. The euro sign is the single byte
// 0x80 there, which TSPL quoting cannot carry: it prints as "EUR"; a
// backslash, which TSPL may read as the start of an escape, prints as the
// full-width "＼".
std::string LabelGbk(const std::string& utf8) {
  const std::string gbk = P(utf8);
  std::string out;
  for (size_t i = 0; i < gbk.size(); i += escpos::CharLength(gbk, i)) {
    const unsigned char c = static_cast<unsigned char>(gbk[i]);
    if (c == 0x80) {
      out += "EUR";
    } else if (c == '\\') {
      out += P("＼");
    } else {
      out.append(gbk, i, escpos::CharLength(gbk, i));
    }
  }
  return out;
}

// The leading characters of `gbk` that fit in `columns`, never half a
// character.
std::string FitStart(const std::string& gbk, int columns) {
  size_t end = 0;
  int used = 0;
  while (end < gbk.size()) {
    const size_t len = escpos::CharLength(gbk, end);
    if (used + static_cast<int>(len) > columns) break;
    used += static_cast<int>(len);
    end += len;
  }
  return gbk.substr(0, end);
}

// The trailing characters of `gbk` that fit in `columns`.
std::string FitEnd(const std::string& gbk, int columns) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < gbk.size(); i += escpos::CharLength(gbk, i)) starts.push_back(i);
  int used = 0;
  size_t from = gbk.size();
  for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
    const int len = static_cast<int>(escpos::CharLength(gbk, *it));
    if (used + len > columns) break;
    used += len;
    from = *it;
  }
  return gbk.substr(from);
}

// Columns of single-width text that fit between x and the right margin.
int ColumnsFrom(int x, int labelDots) { return std::max(0, (labelDots - kRightMargin - x) / kDotsPerColumn); }

// The quantity that gets labels: 0 for none or text that is not a number,
// at most kMaxLabelsPerItem.
long LabelQuantity(const WaimaiOrderItem& item) {
  const long q = OrderInteger(item.quantity);
  if (q <= 0) return 0;
  return std::min(q, kMaxLabelsPerItem);
}

}  // namespace

void ForEachLabel(const CWaimaiOrder& order, const std::function<void(const LabelWrites&)>& write) {
  const tspl::LabelSize size = tspl::LabelSizeFor(GetParam(kSettingBiaoqianPrinterGuige));
  const int direction = GetParam(kSettingBiaoqianPrinterFangxiang) == "1" ? 1 : 0;
  const bool filtered = GetParam(kSettingBiaoqianPrinterIsType) != "0";
  const std::set<std::string> ids = IdSet(GetParam(kSettingBiaoqianPrinterTypeIds));
  const int labelWidth = 8 * size.width;

  std::vector<const WaimaiOrderItem*> selected;
  long total = 0;
  for (const WaimaiOrderItem& item : order.items) {
    if (filtered && !Contains(ids, item.type_id)) continue;
    selected.push_back(&item);
    // Only units that get a label count, so the last label reads n/n.
    total += LabelQuantity(item);
    if (OrderInteger(item.quantity) > kMaxLabelsPerItem)
      POS_LOG("标签数量超过上限，商品：" << item.food_name << "，数量：" << item.quantity << "，只打印 "
                                          << kMaxLabelsPerItem << " 张");
  }

  // The order number line: with its caption when it fits the width, else
  // the number alone, else the number's last characters (they tell orders
  // apart).
  const int orderColumns = ColumnsFrom(kLabelLeft, labelWidth);
  std::string orderLine = LabelGbk("订单号：" + order.order_num);
  if (escpos::DisplayWidth(orderLine) > orderColumns) orderLine = FitEnd(LabelGbk(order.order_num), orderColumns);

  const std::string tip = LabelGbk(order.printer_tip_name.empty() ? "外卖" : order.printer_tip_name);
  const std::string number = LabelGbk(" #" + order.restaurant_number);

  long n = 0;
  for (const WaimaiOrderItem* item : selected) {
    const long quantity = LabelQuantity(*item);
    if (quantity == 0) continue;
    std::vector<std::string> nameLines = escpos::SplitToWidth(LabelGbk(item->food_name), size.nameColumn);
    // Name lines sit between the head line and the price line: up to two
    // at double height 60 dots apart when they fit there, otherwise at
    // single height 30 dots apart, or 24 apart on labels too short for
    // that; lines that fit nowhere are left out rather than printed over
    // the price.
    const int room = size.priceY - kNameTop;  // dots from the first name line to the price line
    const int count = static_cast<int>(nameLines.size());
    int scale = 1;
    int pitch = 30;
    if (count <= 2 && 60 * (count - 1) + 2 * kLineDots <= room) {
      scale = 2;
      pitch = 60;
    } else if (30 * (count - 1) + kLineDots > room) {
      pitch = kLineDots;
      const int fit = room >= kLineDots ? (room - kLineDots) / pitch + 1 : 0;
      if (count > fit) nameLines.resize(static_cast<size_t>(fit));
    }
    const std::string price = LabelGbk(escpos::PriceText(item->item_price) + "元");
    for (long unit = 0; unit < quantity; ++unit) {
      ++n;
      const std::string counter = std::to_string(n) + "/" + std::to_string(total);
      const int counterX =
          std::min(labelWidth - 64, labelWidth - kRightMargin - kDotsPerColumn * static_cast<int>(counter.size()));
      // The head gives way to the counter: the tip name is shortened first,
      // so the running number stays readable.
      const int headColumns = std::max(0, (counterX - kDotsPerColumn - kLabelLeft) / kDotsPerColumn);
      std::string head = tip + number;
      if (escpos::DisplayWidth(head) > headColumns) {
        const int tipColumns = headColumns - escpos::DisplayWidth(number);
        head = tipColumns > 0 ? FitStart(tip, tipColumns) + number : FitStart(number.substr(1), headColumns);
      }
      std::string text = tspl::LabelText(kLabelLeft, 6, 1, 1, head) + tspl::LabelText(counterX, 6, 1, 1, counter);
      for (size_t k = 0; k < nameLines.size(); ++k)
        text += tspl::LabelText(kLabelLeft, kNameTop + pitch * static_cast<int>(k), 1, scale, nameLines[k]);
      text += tspl::LabelText(kLabelLeft, size.priceY, 1, 1, FitStart(price, orderColumns));
      text += tspl::LabelText(kLabelLeft, size.priceY + 30, 1, 1, orderLine);
      write({{tspl::LabelSetup(size.width, size.height, direction), text, tspl::LabelPrint(), tspl::LabelClear()}});
    }
  }
}

std::vector<LabelWrites> Labels(const CWaimaiOrder& order) {
  std::vector<LabelWrites> labels;
  ForEachLabel(order, [&](const LabelWrites& label) { labels.push_back(label); });
  return labels;
}

}  // namespace pos::receipts
