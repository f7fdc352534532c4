// Fuzz target: an order record → the printed documents (cashier and refund
// receipt, kitchen tickets both ways, labels), under settings taken from
// the input too. Every document must read back with the strict readers of
// printstream.h, and no byte of a text field may become a printer command:
// the order prints exactly as the same order whose control bytes are
// blanks.
//
// Input: a few setting bytes, then the fields of the order and its items,
// separated by 0x1E (record separator; it is a control byte itself, so a
// field cannot hold one and the blanked order keeps the same fields).
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "order/cwaimaiorder.h"
#include "platform/programdir.h"
#include "printstream.h"
#include "tool/receipts.h"
#include "tool/settings.h"
#include "tool/textcodec.h"

namespace {

std::vector<std::string> Fields(const std::string& in) {
  std::vector<std::string> out;
  std::string::size_type start = 0;
  for (;;) {
    const auto end = in.find('\x1E', start);
    out.push_back(in.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

std::string Blanked(std::string s) {
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return s;
}

CWaimaiOrder MakeOrder(const std::vector<std::string>& f, std::string (*text)(std::string)) {
  std::size_t k = 0;
  auto next = [&]() { return k < f.size() ? text(f[k++]) : std::string(); };
  CWaimaiOrder o;
  for (std::string* field :
       {&o.restaurant_number, &o.shop_name, &o.printer_tip_name, &o.delivery_date, &o.from_type, &o.order_num,
        &o.order_no, &o.order_date, &o.customer_name, &o.customer_order_total, &o.phone, &o.address,
        &o.manzeng_name, &o.memo, &o.dabao_money, &o.member_discount, &o.firstcut_value, &o.promotion,
        &o.pay_type, &o.is_selftake, &o.is_book, &o.showordernum, &o.show_whole_phone, &o.is_dabao,
        &o.is_member_discount, &o.is_firstcut, &o.show_qiangdan_qrcode, &o.is_upstairs, &o.is_delivery_upstairs})
    *field = next();
  o.order_no = f.empty() ? std::string() : f[0].substr(0, 40);  // the QR code's text, kept short
  // The amounts are numbers in the record (the reply parser made them):
  // both orders get the same ones.
  auto number = [&]() { return k < f.size() ? std::strtod(f[k++].c_str(), nullptr) : 0.0; };
  o.discount = number();
  o.delivery = number();
  o.coupon = number();
  o.price = number();
  o.order_fields = {{next(), next()}, {next(), next()}};
  o.added_services = {{next(), next()}};
  // Items: five fields each, at most 8 items and 9 units each (the label
  // count is bounded separately).
  while (k + 5 <= f.size() && o.items.size() < 8) {
    WaimaiOrderItem item;
    item.food_name = next();
    item.item_price = next();
    item.quantity = next();
    if (std::strtol(pos::BlankControls(item.quantity).c_str(), nullptr, 10) > 9) item.quantity = "9";
    item.type_id = next();
    // Pocket ids group and order the goods: letters and digits only, so
    // both orders group alike.
    item.pocket_id.clear();
    for (char c : next().substr(0, 4))
      if (std::isalnum(static_cast<unsigned char>(c))) item.pocket_id += c;
    o.items.push_back(item);
  }
  for (const WaimaiOrderItem& item : o.items) o.pockets[item.pocket_id].push_back(item);
  return o;
}

std::string Same(std::string s) { return s; }

void Check(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "property broken: %s\n", what.c_str());
    std::abort();
  }
}

struct Documents {
  std::string receipt, refund, combined, single, labels;
};

Documents Compose(const CWaimaiOrder& order, const std::string& guige) {
  Documents d;
  CWaimaiOrder copy = order;
  d.receipt = pos::receipts::ShouyinCopy(copy, false);
  copy = order;
  d.refund = pos::receipts::ShouyinCopy(copy, true);
  const pos::ChufangPrinter combined{"1", "k", "127.0.0.1", guige, "0", "0", ""};
  const pos::ChufangPrinter single{"2", "k", "127.0.0.1", guige, "1", "0", ""};
  d.combined = pos::receipts::ChufangTickets(order, combined, order.items);
  d.single = pos::receipts::ChufangTickets(order, single, order.items);
  pos::receipts::ForEachLabel(order, [&](const pos::receipts::LabelWrites& l) {
    for (const std::string& w : l.writes) d.labels += w;
  });
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The settings stores need a program directory for their log lines.
  setenv("POS_HOME", "/tmp", 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 4096) return 0;
  static const char* const kLabelSizes[] = {"40*30mm", "35*25mm", "30*25mm", "30*20mm",
                                            "60*50mm", "50*40mm", "40*60mm", "x"};
  const std::string guige = data[0] & 1 ? "58" : "80";
  pos::SetParam("setting_printer_guige", guige, false);
  pos::SetParam("setting_biaoqian_printer_guige", kLabelSizes[data[1] & 7], false);
  pos::SetParam("setting_biaoqian_printer_fangxiang", data[1] & 8 ? "1" : "0", false);
  pos::SetParam("setting_biaoqian_printer_is_type", "0", false);
  for (const char* key : {"setting_printer_dingdanhao_big", "setting_printer_name_big", "setting_printer_shangpin_big",
                          "setting_printer_memo_big", "setting_printer_price_big"})
    pos::SetParam(key, data[2] & 1 ? "1" : "0", false);

  const std::vector<std::string> fields = Fields(std::string(reinterpret_cast<const char*>(data) + 3, size - 3));
  const CWaimaiOrder order = MakeOrder(fields, &Same);
  const CWaimaiOrder plain = MakeOrder(fields, &Blanked);
  const Documents got = Compose(order, guige);
  const Documents want = Compose(plain, guige);

  Check(got.receipt == want.receipt, "a receipt text field became a command");
  Check(got.refund == want.refund, "a refund receipt text field became a command");
  Check(got.combined == want.combined, "a kitchen ticket text field became a command");
  Check(got.single == want.single, "a single-item ticket text field became a command");
  Check(got.labels == want.labels, "a label text field became a command");

  for (const std::string* doc : {&got.receipt, &got.refund, &got.combined, &got.single}) {
    const posfuzz::StreamReport r = posfuzz::ReadEscPos(*doc);
    Check(r.ok, "ESC/POS stream: " + r.problem);
  }
  Check(posfuzz::ReadEscPos(got.receipt).cuts == 1, "a receipt is one cut");
  Check(posfuzz::ReadEscPos(got.combined).cuts == (order.items.empty() ? 0 : 1), "one combined ticket");
  Check(posfuzz::ReadEscPos(got.single).cuts == order.items.size(), "one ticket per item");

  const posfuzz::StreamReport labels = posfuzz::ReadTspl(got.labels);
  Check(labels.ok, "TSPL stream: " + labels.problem);
  std::size_t units = 0;
  for (const WaimaiOrderItem& item : order.items) {
    const long q = std::strtol(pos::BlankControls(item.quantity).c_str(), nullptr, 10);
    if (q > 0) units += static_cast<std::size_t>(q);
  }
  Check(labels.prints == units, "one label per unit");
  return 0;
}
