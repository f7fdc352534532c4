// The four printed documents of CPosPrinter: open the ports of the printer
// role, write the composed bytes, close. What is printed is composed in
// tool/receipts.cpp.
#include <string>

#include "order/cwaimaiorder.h"
#include "platform/messagebox.h"
#include "tool/cposprinter.h"
#include "tool/escpos.h"
#include "tool/logging.h"
#include "tool/printjob.h"
#include "tool/receipts.h"
#include "tool/settings.h"
#include "tool/settingscatalogue.h"

namespace pos {
namespace {

const char* const kRule = "_______________________________";
const char* const kRuleEnd = "_________________________";

}  // namespace

// Cashier and refund receipts share everything but the texts that set them
// apart.
static void PrintReceipt(CPosPrinter& printer, CWaimaiOrder& order, bool refund) {
  const char* what = refund ? "退款小票" : "收银小票";
  POS_LOG(kRule << "开始打印" << what << "，订单编号：" << order.order_num << kRuleEnd);
  printer.SetOutputMode(kOutputModeLocal);
  if (!printer.OpenShouyinPorts()) return;

  const PrintRole role = refund ? PrintRole::kTuikuan : PrintRole::kShouyin;
  for (const std::string& bytes : ComposePrintJob(role, order, nullptr, false))
    printer.WriteBuf(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  printer.ClosePorts();
  POS_LOG(kRule << "结束打印" << what << "，订单编号：" << order.order_num << kRuleEnd);
  POS_LOG(std::string(110, ' '));
}

void CPosPrinter::PrintWaimaiOrderShouyin(CWaimaiOrder& order) { PrintReceipt(*this, order, false); }

void CPosPrinter::PrintWaimaiOrderTuikuan(CWaimaiOrder& order) { PrintReceipt(*this, order, true); }

void CPosPrinter::PrintWaimaiOrderChufang(CWaimaiOrder& order) {
  POS_LOG(kRule << "开始打印厨房小票，订单编号：" << order.order_num << kRuleEnd);
  SetOutputMode(kOutputModeNetwork);
  const std::vector<ChufangPrinter> printers = GetChufangPrinters();
  POS_LOG("厨房打印机总数量：" << printers.size());

  for (const ChufangPrinter& kitchen : printers) {
    std::string error;
    if (!OpenChufangPrinter(kitchen.ip, &error)) {
      POS_LOG("厨房网口打印机连接失败，IP地址：" << kitchen.ip << "，错误信息：" << error);
      platform::ShowMessageBox("厨房网口打印机连接失败，IP地址：" + kitchen.ip, "打印机连接失败", platform::kMbOk);
      continue;
    }
    POS_LOG("厨房网口打印机连接成功，IP地址：" << kitchen.ip);
    if (kitchen.fenlei == "0") {
      POS_LOG("未开启分类打印");
    } else {
      POS_LOG("已开启分类打印");
    }
    const std::vector<WaimaiOrderItem> items = receipts::ChufangItems(order, kitchen);
    POS_LOG("当前厨房打印机可以打印的商品数量：" << items.size());
    if (!items.empty()) {
      const std::string bytes = receipts::ChufangTickets(order, kitchen, items);
      WriteBuf(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    }
    CloseWangkou();
  }
  POS_LOG(kRule << "结束打印厨房小票，订单编号：" << order.order_num << kRuleEnd);
}

void CPosPrinter::PrintWaimaiOrderBiaoqian(CWaimaiOrder& order) {
  SetOutputMode(kOutputModeLocal);
  if (!OpenBiaoqianPorts()) return;
  // Label by label: a large quantity is never composed in memory at once.
  receipts::ForEachLabel(order, [this](const receipts::LabelWrites& label) {
    for (const std::string& bytes : label.writes)
      WriteBuf(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  });
  // The ports are closed when this printer object is destroyed.
}

}  // namespace pos
