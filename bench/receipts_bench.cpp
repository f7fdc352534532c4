// How long composing printed documents takes: a 20-item cashier receipt
// with the courier QR code, and one label. Prints time per document and
// bytes per receipt. Nothing is sent to a printer.
#include <benchmark/benchmark.h>

#include "order/cwaimaiorder.h"
#include "tool/receipts.h"
#include "tool/settings.h"

namespace {

// Builds a fixed order in which the items alternate by index: even i gives "可乐" in pocket "0", odd
// i the long dish name in pocket "1", and quantity cycles through 1, 2, 3. For example, i=4 gives
// 可乐, quantity 2, pocket "0".
CWaimaiOrder TwentyItemOrder() {
  CWaimaiOrder o;
  o.restaurant_number = "17";
  o.shop_name = "墨凡托小馆（人民路店）";
  o.from_type = "小程序";
  o.order_num = "202612120001";
  o.order_no = "E202612120001";
  o.order_date = "2026-12-12 18:03";
  o.customer_name = "王先生";
  o.phone = "13812345678";
  o.show_whole_phone = "0";
  o.address = "人民路100号3栋2单元501";
  o.memo = "少辣，不要香菜";
  o.delivery = 3;
  o.discount = 10;
  o.price = 188.5;
  o.pay_type = "在线支付";
  o.show_qiangdan_qrcode = "1";
  for (int i = 0; i < 20; ++i) {
    WaimaiOrderItem item;
    item.food_name = i % 2 ? "宫保鸡丁（招牌，微辣）配米饭" : "可乐";
    item.item_price = "12.50";
    item.quantity = std::to_string(1 + i % 3);
    item.type_id = "12";
    item.pocket_id = std::to_string(i % 2);
    o.items.push_back(item);
    // Each item is also filed under its pocket id, so pockets "0" and "1" end with ten items each.
    o.pockets[item.pocket_id].push_back(item);
  }
  return o;
}

void BM_CashierReceipt20Items(benchmark::State& state) {
  pos::SetParam("setting_printer_guige", "80", false);
  const CWaimaiOrder order = TwentyItemOrder();
  size_t bytes = 0;
  for (auto _ : state) {
    // Each iteration works on a fresh copy, so nothing ShouyinCopy does to its argument carries
    // into the next one; the copy's cost is timed too.
    CWaimaiOrder copy = order;
    std::string receipt = pos::receipts::ShouyinCopy(copy, false);
    // The input never changes, so the last size stands for every receipt.
    bytes = receipt.size();
    benchmark::DoNotOptimize(receipt);
  }
  state.counters["bytes_per_receipt"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CashierReceipt20Items)->Unit(benchmark::kMicrosecond);

void BM_Label(benchmark::State& state) {
  pos::SetParam("setting_biaoqian_printer_guige", "40*30mm", false);
  pos::SetParam("setting_biaoqian_printer_is_type", "0", false);
  CWaimaiOrder order = TwentyItemOrder();
  // Only the first item remains in items, while pockets still hold all twenty.
  order.items.resize(1);
  order.items[0].quantity = "1";
  for (auto _ : state) benchmark::DoNotOptimize(pos::receipts::Labels(order));
}
BENCHMARK(BM_Label)->Unit(benchmark::kMicrosecond);

}  // namespace
