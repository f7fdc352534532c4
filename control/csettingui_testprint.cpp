// CSettingUI: the "测试打印" buttons. Each prints a sample on a thread of its
// own through the real print path of its printer role (tool/testprint.h);
// the button shows that it is working until the thread reports back with a
// message posted to the owner window.
#include <system_error>
#include <thread>

#include "control/csettingui.h"
#include "tool/logging.h"
#include "tool/testprint.h"

namespace {

CDuiString U(const std::string& utf8) { return CDuiString::FromUtf8(utf8); }

const char* ResultLabelOf(const CDuiString& button) {
  if (button == CDuiString(L"setting_printer_test_btn")) return "setting_printer_test_result";
  if (button == CDuiString(L"setting_biaoqian_printer_test_btn")) return "setting_biaoqian_printer_test_result";
  if (button == CDuiString(L"setting_chufang_printer_test_btn")) return "setting_chufang_printer_test_result";
  return "";
}

}  // namespace

void CSettingUI::StartTestPrint(TestPrint kind, CControlUI* button, const std::string& date) {
  if (!button->IsEnabled()) return;
  TestPrintJob job{button->GetName().ToUtf8(), date, button->GetText(), ResultLabelOf(button->GetName())};
  CControlUI* result = job.resultLabel.empty() ? nullptr : Control(job.resultLabel.c_str());

  if (kind == TestPrint::kChufangAll && pos::GetChufangPrinters().empty()) {
    if (result) result->SetText(U("还没有厨房打印机，请先新增"));
    return;
  }
  pos::ChufangPrinter printer;
  if (kind == TestPrint::kChufangOne) printer = pos::GetChufangPrinter(date);

  const WPARAM number = nextTestPrint_++;
  const HWND owner = owner_;
  try {
    std::thread([kind, printer, owner, number] {
      switch (kind) {
        case TestPrint::kShouyin:
          pos::PrintTestShouyin();
          break;
        case TestPrint::kBiaoqian:
          pos::PrintTestBiaoqian();
          break;
        case TestPrint::kChufangAll:
          pos::PrintTestChufang();
          break;
        case TestPrint::kChufangOne:
          pos::PrintTestChufangOne(printer);
          break;
      }
      // The page may be gone by now: posting to a window that no longer
      // exists is harmless.
      ::PostMessage(owner, kTestPrintDoneMessage, number, 0);
    }).detach();
  } catch (const std::system_error& e) {
    POS_LOG("测试打印线程无法启动：" << e.what());
    if (result) result->SetText(U("测试打印未能开始，请重试"));
    return;
  }
  testPrints_[number] = job;
  button->SetEnabled(false);
  button->SetText(U("打印中…"));
  if (result) result->SetText(U("正在打印测试内容…"));
}

LRESULT CSettingUI::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) {
  if (uMsg != kTestPrintDoneMessage) return 0;
  bHandled = true;
  FinishTestPrint(wParam);
  return 0;
}

void CSettingUI::FinishTestPrint(WPARAM number) {
  auto found = testPrints_.find(number);
  if (found == testPrints_.end()) return;
  const TestPrintJob job = found->second;
  testPrints_.erase(found);
  if (CControlUI* button = TestPrintButton(job.button, job.date)) {
    button->SetEnabled(true);
    button->SetText(job.idleText);
  }
  if (!job.resultLabel.empty())
    if (CControlUI* result = Control(job.resultLabel.c_str()))
      result->SetText(U("测试打印已结束，请查看打印机出纸"));
}

CControlUI* CSettingUI::TestPrintButton(const std::string& name, const std::string& date) {
  if (date.empty()) return Control(name.c_str());
  CControlUI* item = FindChufangItem(date);
  auto* row = item ? static_cast<CContainerUI*>(item->GetInterface(L"Container")) : nullptr;
  return row ? row->FindSubControl(U(name)) : nullptr;
}
