// The print queue page of the main window, headless, with a real mosquitto
// and a TCP printer listener that answers status questions like the virtual
// printer: orders pushed while the receipt printer is out of paper wait on
// the page with the reason 缺纸 and the count badge, print once each and in
// order when the paper is back, and the page's buttons (try all now,
// delete with its confirmation) act on the running push client. The page is
// kept as mainwnd_headless_printqueue.png in the build directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/printqueueui.h"
#include "mainwndtest.h"
#include "printerdecoder.h"
#include "support/printerlistener.h"
#include "tool/printerstatus.h"

namespace mainwndtest {
namespace {

std::string NewOrder(const std::string& id) {
  return "{\"message_id\":\"m-" + id + "\",\"timestamp\":1765500000,\"data\":{\"msg_type\":\"1\","
         "\"waimai_order_id\":\"" + id + "\",\"waimai_order_no\":\"NO-" + id + "\"}}";
}

class MainWndPrintQueueTest : public MainWndTest {
 protected:
  MainWndPrintQueueTest() : MainWndTest("127.0.9.60", true) {}

  void SetUp() override {
    MainWndTest::SetUp();
    if (HasFatalFailure()) return;
    pos::SilentPrinters::ForgetAll();
    cashier_ = std::make_unique<pos::test::PrinterListener>(ip_);
    ASSERT_TRUE(cashier_->listening());
    pos::SetParam(pos::kSettingPrinterLeixing, "wangkou", false);
    pos::SetParam(pos::kSettingPrinterWangkouIp, ip_, false);
    pos::SetParam(pos::kSettingPrinterGuige, "80", false);
    pos::SetParam(pos::kSettingPrinterLianshu, "1", false);
    pos::SetParam(pos::kSettingIsNewWaimaiPrinter, "1", false);
    pos::SetParam(pos::kSettingIsNewWaimaiBiaoqianPrinter, "0", false);
    pos::SetParam(pos::kSettingIsNewWaimaiChufangPrinter, "0", false);
    pos::SetParam(pos::kSettingIsNewWaimaiVoice, "0", false);
    pos::SetParam(pos::kSettingIsNewWaimaiAutoconfirm, "0", true);
  }
  void TearDown() override {
    MainWndTest::TearDown();
    cashier_.reset();
  }

  // The rows of the page as the operator reads them.
  struct Row {
    std::string order, state, reason;
    bool retry, remove, reprint;  // which buttons show
  };
  std::vector<Row> PageRows() const {
    std::vector<Row> rows;
    auto* list = static_cast<CContainerUI*>(C("print_queue_list")->GetInterface(L"Container"));
    if (!list || !list->IsVisible()) return rows;
    for (int i = 0; i < list->GetCount(); ++i) {
      auto* item = static_cast<CContainerUI*>(list->GetItemAt(i)->GetInterface(L"Container"));
      auto text = [item](const wchar_t* name) { return item->FindSubControl(name)->GetText().ToUtf8(); };
      auto shown = [item](const wchar_t* name) { return item->FindSubControl(name)->IsVisible(); };
      rows.push_back(Row{text(L"print_queue_item_order"), text(L"print_queue_item_state"),
                         text(L"print_queue_item_reason"), shown(L"print_queue_item_retry"),
                         shown(L"print_queue_item_delete"), shown(L"print_queue_item_reprint")});
    }
    return rows;
  }
  std::string Badge() const {
    CControlUI* badge = C("main_printqueue_badge");
    return badge->IsVisible() ? badge->GetText().ToUtf8() : std::string();
  }
  // The orders of the documents the printer printed, in order.
  std::vector<std::string> Printed(const std::vector<std::string>& numbers) const {
    std::vector<std::string> printed;
    for (const std::string& bytes : cashier_->Connections()) {
      if (vprinter::Decode(bytes).documents.empty()) continue;
      std::string which;
      for (const std::string& n : numbers) {
        if (bytes.find(n) != std::string::npos) which = n;
      }
      printed.push_back(which);
    }
    return printed;
  }
  // A button of the page's row `index`.
  CControlUI* RowButton(int index, const wchar_t* name) const {
    auto* list = static_cast<CContainerUI*>(C("print_queue_list")->GetInterface(L"Container"));
    auto* item = static_cast<CContainerUI*>(list->GetItemAt(index)->GetInterface(L"Container"));
    return item->FindSubControl(name);
  }

  std::unique_ptr<pos::test::PrinterListener> cashier_;
};

TEST_F(MainWndPrintQueueTest, OrdersWaitingForPaperShowOnThePageAndPrintWhenItIsBack) {
  cashier_->AnswerStatus(vprinter::Condition::kPaperOut);
  const std::vector<std::string> ids = {"7301", "7302", "7303"};
  const std::vector<std::string> numbers = {"NO-7301", "NO-7302", "NO-7303"};
  const std::vector<std::string> printedAs = {"E7301", "E7302", "E7303"};  // the receipt shows order_num
  for (const std::string& id : ids) SetOrder(id, Detail(id, "NO-" + id, "未处理"));
  ASSERT_NE(nullptr, Open());
  ASSERT_TRUE(WaitForSubscription()) << LogText();
  for (const std::string& id : ids) ASSERT_TRUE(Publish(NewOrder(id)));

  // The badge counts them while the operator is on the order list.
  ASSERT_TRUE(driver->WaitUntil([&] { return Badge() == "3"; }, 20000))
      << "waited for the badge to count three waiting receipts, it shows \"" << Badge() << "\"\n" << LogText();
  ASSERT_TRUE(Click("main_printqueue"));
  ASSERT_TRUE(driver->WaitUntil([&] {
    const std::vector<Row> rows = PageRows();
    return rows.size() == 3 && rows[0].state == "等待重试" && rows[2].reason == "缺纸";
  }, 10000)) << "waited for three waiting rows on the page";
  std::vector<Row> rows = PageRows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].order, numbers[i]);
    EXPECT_EQ(rows[i].reason, "缺纸");
    EXPECT_TRUE(rows[i].retry && rows[i].remove && !rows[i].reprint);
  }
  EXPECT_EQ(C("print_queue_summary")->GetText().ToUtf8(), "3 张待打印");
  EXPECT_TRUE(Printed(printedAs).empty()) << "nothing reached the paper";

  // Paper back: the operator does not have to wait for the next try.
  cashier_->AnswerStatus(vprinter::Condition::kOk);
  ASSERT_TRUE(Click("print_queue_retry_all"));
  ASSERT_TRUE(driver->WaitUntil([&] { return Printed(printedAs).size() == 3 && Badge().empty(); }, 20000))
      << "waited for three receipts and the badge to go";
  EXPECT_EQ(Printed(printedAs), printedAs) << "once each, in order";
  // The page follows by itself: printed, newest first, to print again.
  ASSERT_TRUE(driver->WaitUntil([&] {
    const std::vector<Row> r = PageRows();
    return r.size() == 3 && r[0].state == "已打印" && r[2].state == "已打印";
  }, 10000));
  rows = PageRows();
  EXPECT_EQ(rows[0].order, "NO-7303");
  EXPECT_TRUE(rows[0].reprint && !rows[0].retry && !rows[0].remove);
  EXPECT_EQ(rows[0].reason, "");

  // Out of paper again: one more order waits above the printed ones.
  cashier_->AnswerStatus(vprinter::Condition::kPaperOut);
  SetOrder("7304", Detail("7304", "NO-7304", "未处理"));
  ASSERT_TRUE(Publish(NewOrder("7304")));
  ASSERT_TRUE(driver->WaitUntil([&] { return PageRows().size() == 4 && PageRows()[0].reason == "缺纸"; }, 20000))
      << "waited for the fourth order on the page";
  EXPECT_EQ(Badge(), "1");
  EXPECT_TRUE(driver->RenderToPng(mainHwnd, std::string(POS_BINARY_DIR) + "/mainwnd_headless_printqueue.png"));

  // Deleting asks first; "取消" keeps the job.
  {
    pos::test::MessageBoxRecorder cancel(2);  // IDCANCEL
    ASSERT_TRUE(driver->Click(RowButton(0, L"print_queue_item_delete")));
    ASSERT_EQ(cancel.boxes().size(), 1u);
    EXPECT_EQ(cancel.boxes()[0].caption, "删除打印任务");
    EXPECT_NE(cancel.boxes()[0].text.find("NO-7304"), std::string::npos) << cancel.boxes()[0].text;
    EXPECT_EQ(cancel.boxes()[0].type, 1u);  // OK and Cancel
    EXPECT_EQ(PageRows().size(), 4u);
  }
  {
    pos::test::MessageBoxRecorder ok;
    ASSERT_TRUE(driver->Click(RowButton(0, L"print_queue_item_delete")));
    EXPECT_EQ(ok.boxes().size(), 1u);
  }
  ASSERT_TRUE(driver->WaitUntil([&] { return PageRows().size() == 3 && Badge().empty(); }, 5000))
      << "waited for the deleted job to leave the page";
  // Paper back: the deleted order is not printed.
  cashier_->AnswerStatus(vprinter::Condition::kOk);
  ASSERT_TRUE(Click("print_queue_retry_all"));
  driver->WaitUntil([] { return false; }, 300);
  EXPECT_EQ(Printed({"E7301", "E7302", "E7303", "E7304"}), printedAs);
}

}  // namespace
}  // namespace mainwndtest
