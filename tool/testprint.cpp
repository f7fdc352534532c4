// Test prints through the real print paths.
#include "tool/testprint.h"

#include <ctime>
#include <set>

#include "platform/messagebox.h"
#include "tool/cposprinter.h"
#include "tool/goodscategories.h"
#include "tool/logging.h"
#include "tool/receipts.h"
#include "tool/settingscatalogue.h"
#include "tool/textcodec.h"

namespace pos {
namespace {

// Caps the category goods lines, so a filter set to five ids yields two plain goods plus only the
// first three categories.
constexpr std::size_t kMaxCategoryLines = 3;

// The order date as local time to the minute, year-month-day hour:minute; localtime_r avoids the
// shared buffer of localtime, so any thread may call it.
std::string NowText() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

// Every goods line has quantity "1" and pocket "1", so all items of the sample land in one pocket.
WaimaiOrderItem Goods(const std::string& name, const std::string& price, const std::string& typeId) {
  WaimaiOrderItem item;
  item.food_name = name;
  item.item_price = price;
  item.quantity = "1";
  item.type_id = typeId;
  item.pocket_id = "1";
  return item;
}

// The non-empty ids of a ","-joined list, in order, without repeats.
std::vector<std::string> Ids(const std::string& joined) {
  // `seen` drops repeats while `ids` keeps first-seen order: ",3,,3,5" gives {"3","5"}.
  std::vector<std::string> ids;
  std::set<std::string> seen;
  for (const std::string& id : Split(joined, ","))
    if (!id.empty() && seen.insert(id).second) ids.push_back(id);
  return ids;
}

}  // namespace

CWaimaiOrder TestPrintOrder(const std::vector<std::string>& typeIds) {
  CWaimaiOrder o;
  o.id = "0";
  o.restaurant_number = "0";
  o.shop_name = "墨凡托测试小票";
  o.printer_tip_name = "测试打印";
  o.is_selftake = "0";
  o.is_book = "0";
  o.from_type = "测试打印";
  o.order_num = "0000";
  o.order_no = "TEST0000";
  o.order_date = NowText();
  o.customer_name = "测试";
  o.showordernum = "0";
  o.show_whole_phone = "1";
  o.phone = "10000000000";
  o.address = "打印机设置正确";
  o.memo = "测试打印";
  o.pay_type = "测试";
  o.is_dabao = "0";
  o.items.push_back(Goods("测试商品一", "1.00", ""));
  o.items.push_back(Goods("测试商品二", "2.00", ""));
  std::size_t added = 0;
  for (const std::string& id : typeIds) {
    // Checked before adding, so the fourth id and any after it are never looked at.
    if (added == kMaxCategoryLines) break;
    const std::string name = GetGoodsCategoryName(id);
    // An id the category list does not know still gets a line carrying that id as its type_id, so
    // a filter on it is not left blank.
    o.items.push_back(Goods(name == kGoodsCategoryNotFound ? "测试商品（分类 " + id + "）" : name, "1.00", id));
    ++added;
  }
  // The total is the sum of the item prices: with two category ids it is 1.00 + 2.00 + 1.00 + 1.00
  // = 5.00.
  o.price = 0;
  for (const WaimaiOrderItem& item : o.items) o.price += std::strtod(item.item_price.c_str(), nullptr);
  for (const WaimaiOrderItem& item : o.items) o.pockets[item.pocket_id].push_back(item);
  return o;
}

void PrintTestShouyin() {
  POS_LOG("测试打印：收银小票");
  CWaimaiOrder order = TestPrintOrder({});
  CPosPrinter printer;
  printer.PrintWaimaiOrderShouyin(order);
}

void PrintTestBiaoqian() {
  POS_LOG("测试打印：标签");
  std::vector<std::string> ids;
  // Any value other than "0" makes the label's category ids part of the sample.
  if (GetParam(kSettingBiaoqianPrinterIsType) != "0") ids = Ids(GetParam(kSettingBiaoqianPrinterTypeIds));
  CWaimaiOrder order = TestPrintOrder(ids);
  CPosPrinter printer;
  printer.PrintWaimaiOrderBiaoqian(order);
}

void PrintTestChufang() {
  POS_LOG("测试打印：全部厨房打印机");
  std::vector<std::string> ids;
  // Only printers whose fenlei is not "0" add their ids.
  for (const ChufangPrinter& kitchen : GetChufangPrinters())
    if (kitchen.fenlei != "0")
      for (const std::string& id : Ids(kitchen.fenlei_ids)) ids.push_back(id);
  // Join and Ids remove repeats across printers before the three-line cap: "1,2" and "2,3" give 1,
  // 2, 3.
  CWaimaiOrder order = TestPrintOrder(Ids(Join(ids, ",")));
  CPosPrinter printer;
  printer.PrintWaimaiOrderChufang(order);
}

void PrintTestChufangOne(const ChufangPrinter& kitchen) {
  POS_LOG("测试打印：厨房打印机 " << kitchen.name << "，IP地址：" << kitchen.ip);
  CWaimaiOrder order = TestPrintOrder(kitchen.fenlei != "0" ? Ids(kitchen.fenlei_ids) : std::vector<std::string>{});
  // The kitchen print path, for this one printer.
  CPosPrinter printer;
  // Set before opening, so the connection goes over the network to kitchen.ip.
  printer.SetOutputMode(kOutputModeNetwork);
  std::string error;
  // On failure it returns without printing or calling CloseWangkou, and the operator sees a
  // message box.
  if (!printer.OpenChufangPrinter(kitchen.ip, &error)) {
    POS_LOG("厨房网口打印机连接失败，IP地址：" << kitchen.ip << "，错误信息：" << error);
    platform::ShowMessageBox("厨房网口打印机连接失败，IP地址：" + kitchen.ip, "打印机连接失败", platform::kMbOk);
    return;
  }
  const std::vector<WaimaiOrderItem> items = receipts::ChufangItems(order, kitchen);
  // When the kitchen's filter keeps no item of the sample, nothing is written, but the connection
  // is still closed.
  if (!items.empty()) {
    const std::string bytes = receipts::ChufangTickets(order, kitchen, items);
    printer.WriteBuf(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  }
  printer.CloseWangkou();
}

}  // namespace pos
