// CSettingUI: the "测试打印" buttons. Each prints a sample (tool/testprint.h)
// on a worker of its own through the unattended print path of its printer
// role (tool/printjob.h), which tells how the job went instead of showing a
// box; the button shows that it is working until the worker reports back
// with a message posted to the owner window, and the line under it then
// says whether the sample went out or why not.
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "control/csettingui.h"
#include "tool/cposprinter.h"
#include "tool/logging.h"
#include "tool/printjob.h"
#include "tool/settingscatalogue.h"
#include "tool/testprint.h"
#include "tool/textcodec.h"
#include "tool/workers.h"
#include "wnd/windowframe.h"

namespace {

CDuiString U(const std::string& utf8) { return CDuiString::FromUtf8(utf8); }

const char* const kEnded = "测试打印已结束，请查看打印机出纸";
const char* const kFailedPrefix = "测试打印失败：";
const char* const kNoPort = "未选择打印机端口，没有打印";

const char* ResultLabelOf(const CDuiString& button) {
  if (button == CDuiString(L"setting_printer_test_btn")) return "setting_printer_test_result";
  if (button == CDuiString(L"setting_biaoqian_printer_test_btn")) return "setting_biaoqian_printer_test_result";
  if (button == CDuiString(L"setting_chufang_printer_test_btn")) return "setting_chufang_printer_test_result";
  return "";
}

// Test prints are numbered across the process, so a page never reads the
// outcome of another page's print.
std::atomic<WPARAM> g_nextTestPrint{1};

// What each finished test print said, until its page takes it.
std::mutex g_outcomesMutex;
std::map<WPARAM, std::string> g_outcomes;

void KeepOutcome(WPARAM number, const std::string& text) {
  std::lock_guard<std::mutex> lock(g_outcomesMutex);
  g_outcomes[number] = text;
}

std::string TakeOutcome(WPARAM number) {
  std::lock_guard<std::mutex> lock(g_outcomesMutex);
  auto found = g_outcomes.find(number);
  if (found == g_outcomes.end()) return kEnded;
  std::string text = std::move(found->second);
  g_outcomes.erase(found);
  return text;
}

// The non-empty ids of a ","-joined list, in order, without repeats.
std::vector<std::string> Ids(const std::string& joined) {
  std::vector<std::string> ids;
  std::set<std::string> seen;
  for (const std::string& id : pos::Split(joined, ","))
    if (!id.empty() && seen.insert(id).second) ids.push_back(id);
  return ids;
}

// The categories a sample must carry so a category filter still prints it:
// the label filter's, the one kitchen printer's, or with `everyKitchen`
// those of every kitchen printer (one sample goes to all of them).
std::vector<std::string> SampleCategories(pos::PrintRole role, bool everyKitchen, const pos::ChufangPrinter& one) {
  if (role == pos::PrintRole::kBiaoqian) {
    if (pos::GetParam(pos::kSettingBiaoqianPrinterIsType) == "0") return {};
    return Ids(pos::GetParam(pos::kSettingBiaoqianPrinterTypeIds));
  }
  if (role != pos::PrintRole::kChufang) return {};
  std::vector<std::string> ids;
  const std::vector<pos::ChufangPrinter> kitchens =
      everyKitchen ? pos::GetChufangPrinters() : std::vector<pos::ChufangPrinter>{one};
  for (const pos::ChufangPrinter& kitchen : kitchens)
    if (kitchen.fenlei != "0")
      for (const std::string& id : Ids(kitchen.fenlei_ids)) ids.push_back(id);
  return Ids(pos::Join(ids, ","));
}

// The line shown under the button once the print has ended. A kitchen
// print goes to `one`, or with `everyKitchen` to every kitchen printer.
std::string RunTestPrint(pos::PrintRole role, bool everyKitchen, const pos::ChufangPrinter& one) {
  CWaimaiOrder order = pos::TestPrintOrder(SampleCategories(role, everyKitchen, one));
  std::vector<std::string> problems;
  bool printed = false;
  auto print = [&](const pos::ChufangPrinter* kitchen) {
    pos::CPosPrinter printer;
    const pos::PrintResult result = pos::SendPrintJob(role, order, kitchen, false, printer);
    if (result.done) {
      printed = printed || result.opened;
      return;
    }
    const std::string who = pos::PrinterName(role, kitchen);
    POS_LOG("测试打印失败：" << who << "（" << pos::PrinterAddress(role, kitchen) << "）：" << result.error);
    problems.push_back(role == pos::PrintRole::kChufang ? who + "：" + result.error : result.error);
  };
  if (role != pos::PrintRole::kChufang) {
    print(nullptr);
  } else if (everyKitchen) {
    for (const pos::ChufangPrinter& kitchen : pos::GetChufangPrinters()) print(&kitchen);
  } else {
    print(&one);
  }
  if (!problems.empty()) return kFailedPrefix + pos::Join(problems, "；");
  return printed ? kEnded : kNoPort;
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

  const pos::PrintRole role = kind == TestPrint::kShouyin    ? pos::PrintRole::kShouyin
                              : kind == TestPrint::kBiaoqian ? pos::PrintRole::kBiaoqian
                                                             : pos::PrintRole::kChufang;
  const bool everyKitchen = kind == TestPrint::kChufangAll;
  const WPARAM number = g_nextTestPrint++;
  const HWND owner = owner_;
  const bool started = pos::StartWorker("test-print", [role, everyKitchen, printer, owner, number] {
    KeepOutcome(number, RunTestPrint(role, everyKitchen, printer));
    // The page may be gone by now: posting to a window that no longer
    // exists is harmless, and the outcome is dropped with the message.
    if (!::PostMessage(owner, kTestPrintDoneMessage, number, 0)) TakeOutcome(number);
  });
  if (!started) {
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
  const std::string outcome = TakeOutcome(number);
  if (CControlUI* button = TestPrintButton(job.button, job.date)) {
    button->SetEnabled(true);
    button->SetText(job.idleText);
  }
  if (!job.resultLabel.empty())
    if (CControlUI* result = Control(job.resultLabel.c_str())) result->SetText(U(outcome));
}

CControlUI* CSettingUI::TestPrintButton(const std::string& name, const std::string& date) {
  if (date.empty()) return Control(name.c_str());
  auto* row = ControlAs<CContainerUI>(FindChufangItem(date));
  return row ? row->FindSubControl(U(name)) : nullptr;
}
