// The printers' state on the settings page, headless: opening the settings
// asks every configured printer on threads of their own — the cashier
// printer says "paper out", the label printer cannot be reached, a kitchen
// printer never answers — and 刷新状态 asks again; the UI thread never
// waits for a printer.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "mainwndtest.h"
#include "support/printerlistener.h"
#include "tool/printerstatus.h"

namespace mainwndtest {
namespace {

class MainWndPrinterStateTest : public MainWndTest {
 protected:
  static constexpr const char* kLabelIp = "127.0.9.63";    // nothing listens
  static constexpr const char* kKitchenIp = "127.0.9.64";  // accepts, never answers a status question

  MainWndPrinterStateTest() : MainWndTest("127.0.9.62") {}

  void SetUp() override {
    MainWndTest::SetUp();
    if (HasFatalFailure()) return;
    pos::SilentPrinters::ForgetAll();
    cashier_ = std::make_unique<pos::test::PrinterListener>(ip_);
    kitchen_ = std::make_unique<pos::test::PrinterListener>(kKitchenIp);
    cashier_->AnswerStatus(vprinter::Condition::kPaperOut);
    pos::SetParam(pos::kSettingPrinterLeixing, "wangkou", false);
    pos::SetParam(pos::kSettingPrinterWangkouIp, ip_, false);
    pos::SetParam(pos::kSettingBiaoqianPrinterLeixing, "wangkou", false);
    pos::SetParam(pos::kSettingBiaoqianPrinterWangkouIp, kLabelIp, true);
    pos::AddChufangPrinter({"1600000000", "热菜", kKitchenIp, "80", "0", "0", ""}, true);
  }
  void TearDown() override {
    MainWndTest::TearDown();
    cashier_.reset();
    kitchen_.reset();
  }

  // name → state text, as the page shows them.
  std::vector<std::pair<std::string, std::string>> States() const {
    std::vector<std::pair<std::string, std::string>> out;
    auto* list = static_cast<CContainerUI*>(C("setting_printer_state_list")->GetInterface(L"Container"));
    for (int i = 0; i < list->GetCount(); ++i) {
      auto* row = static_cast<CContainerUI*>(list->GetItemAt(i)->GetInterface(L"Container"));
      out.emplace_back(row->GetItemAt(0)->GetText().ToUtf8(), row->GetItemAt(2)->GetText().ToUtf8());
    }
    return out;
  }
  bool AllAnswered() const {
    for (const auto& line : States()) {
      if (line.second == "查询中…") return false;
    }
    return !States().empty();
  }

  std::unique_ptr<pos::test::PrinterListener> cashier_, kitchen_;
};

TEST_F(MainWndPrinterStateTest, EachConfiguredPrinterShowsWhatItAnswersAndIsAskedAgainOnDemand) {
  ASSERT_NE(nullptr, Open());
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(Click("main_setting"));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::milliseconds(400)) << "the UI thread did not wait for the printers";
  ASSERT_TRUE(driver->WaitUntil([&] { return AllAnswered(); }, 10000)) << "waited for every printer's answer";
  using Lines = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(States(), (Lines{{"收银打印机", "缺纸"}, {"标签打印机", "无法连接"}, {"厨房打印机热菜", "未知"}}));
  EXPECT_EQ(cashier_->StatusQuestions(), 4);
  EXPECT_EQ(C("setting_printer_state_time")->GetText().ToUtf8().rfind("更新于 ", 0), 0u);

  // Paper in; asked again on demand, the kitchen printer too (it may have
  // learnt to answer).
  cashier_->AnswerStatus(vprinter::Condition::kOk);
  kitchen_->AnswerStatus(vprinter::Condition::kCoverOpen);
  ASSERT_TRUE(Click("setting_printer_switch"));  // the state is on the receipt printer's page
  ASSERT_TRUE(Click("setting_printer_state_refresh"));
  ASSERT_TRUE(driver->WaitUntil([&] { return AllAnswered() && States()[0].second == "在线"; }, 10000))
      << "waited for the second round";
  EXPECT_EQ(States(), (Lines{{"收银打印机", "在线"}, {"标签打印机", "无法连接"}, {"厨房打印机热菜", "开盖"}}));
  EXPECT_TRUE(driver->RenderToPng(mainHwnd, std::string(POS_BINARY_DIR) + "/setting_printer_state.png"));
  // Nothing was printed by asking.
  for (const std::string& bytes : cashier_->Connections()) EXPECT_EQ(bytes, pos::EscPosStatusQuery());
}

}  // namespace
}  // namespace mainwndtest
