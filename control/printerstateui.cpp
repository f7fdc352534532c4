// CPrinterStateUI: asking the configured printers for their state on
// threads of their own, and showing the answers.
#include "control/printerstateui.h"

#include <condition_variable>
#include <ctime>
#include <mutex>
#include <optional>

#include "platform/windowmessage.h"
#include "tool/cposprinter.h"
#include "tool/logging.h"
#include "tool/printjob.h"
#include "tool/settings.h"
#include "tool/settingscatalogue.h"
#include "tool/workers.h"

// Shows the state of every configured printer on the settings page. Refresh builds a Round with
// one Line per printer: the cashier printer, the label printer, then each kitchen printer. It
// starts one worker per line to probe that printer. Each worker writes its answer into the round
// under the round's mutex and posts kStateReadyMessage to the owner window, which MessageHandler
// turns into Show. A newer Refresh replaces round_, while older workers keep writing into their
// own round. A process-wide count of running probes lets the destructor wait for them.
struct CPrinterStateUI::Round {
  std::mutex mutex;
  std::vector<Line> lines;
};

namespace {

CDuiString U(const std::string& utf8) { return CDuiString::FromUtf8(utf8); }

// Compares against a UTF-16 literal turned into a CDuiString.
bool Is(const CDuiString& a, const char16_t* b) { return a == CDuiString(b); }

// A printer that does not accept a connection is given this long here: the
// operator is looking at the page.
constexpr std::chrono::milliseconds kProbeConnectLimit{2000};

// Online gets one colour, unknown and paper-near-end share a second, and every other state gets a
// third.
DWORD StateColor(pos::PrinterState state) {
  switch (state) {
    case pos::PrinterState::kOnline: return 0xFF2E7D32;
    case pos::PrinterState::kUnknown:
    case pos::PrinterState::kPaperNearEnd: return 0xFF666666;
    default: return 0xFFE53935;
  }
}

// Questions still running, so that the page's end can wait for its own
// (each ends within the connect and status limits) without waiting for
// every other worker of the program.
std::mutex& RunningLock() {
  // These are function-local statics, built on first use; the count is read and changed only under
  // RunningLock.
  static std::mutex m;
  return m;
}
std::condition_variable& RunningChanged() {
  static std::condition_variable c;
  return c;
}
int& Running() {
  static int n = 0;
  return n;
}

}  // namespace

CPrinterStateUI::CPrinterStateUI(CPaintManagerUI& pm, HWND owner) : pm_(pm), owner_(owner) {
  // The filter is what lets kStateReadyMessage, posted to the owner window, reach MessageHandler.
  pm_.AddPreMessageFilter(this);
}

CPrinterStateUI::~CPrinterStateUI() {
  // The wait is bounded by the connect limit plus twice the default status timeout, and it returns
  // after that even if probes still run. Workers capture only the round, the index, the job and
  // the window handle, never this object.
  pm_.RemovePreMessageFilter(this);
  std::unique_lock<std::mutex> lock(RunningLock());
  RunningChanged().wait_for(lock, kProbeConnectLimit + pos::CPosPrinter::kDefaultStatusTimeout * 2,
                            [] { return Running() == 0; });
}

bool CPrinterStateUI::Asking() const {
  // There is no round before the first Refresh.
  if (!round_) return false;
  std::lock_guard<std::mutex> lock(round_->mutex);
  for (const Line& line : round_->lines) {
    if (!line.answered) return true;
  }
  return false;
}

void CPrinterStateUI::Refresh() {
  struct Job {
    pos::PrintRole role;
    std::optional<pos::ChufangPrinter> kitchen;
  };
  std::vector<Job> jobs;
  auto round = std::make_shared<Round>();
  // The line and the job are pushed together, so index i names the same printer in both. The
  // kitchen printer is copied, so the worker owns its own copy.
  auto add = [&](pos::PrintRole role, const pos::ChufangPrinter* kitchen) {
    Line line;
    line.name = pos::PrinterName(role, kitchen);
    line.address = pos::PrinterAddress(role, kitchen);
    round->lines.push_back(line);
    jobs.push_back(Job{role, kitchen ? std::optional<pos::ChufangPrinter>(*kitchen) : std::nullopt});
  };
  add(pos::PrintRole::kShouyin, nullptr);
  add(pos::PrintRole::kBiaoqian, nullptr);
  for (const pos::ChufangPrinter& kitchen : pos::GetChufangPrinters()) add(pos::PrintRole::kChufang, &kitchen);
  // round_ is set before any worker starts, so an early answer finds this round.
  round_ = round;
  auto window = static_cast<pos::platform::WindowHandle>(owner_);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const Job job = jobs[i];
    {
      // The probe is counted before its worker starts, so the destructor's wait sees it.
      std::lock_guard<std::mutex> lock(RunningLock());
      ++Running();
    }
    const bool started = pos::StartWorker("printer-state", [round, i, job, window] {
      // Counted down however the question ends, an exception included.
      struct Done {
        ~Done() {
          std::lock_guard<std::mutex> lock(RunningLock());
          --Running();
          RunningChanged().notify_all();
        }
      } done;
      pos::CPosPrinter printer;
      printer.SetConnectTimeout(kProbeConnectLimit);
      std::string error;
      const pos::PrinterState state = pos::ProbePrinter(job.role, job.kitchen ? &*job.kitchen : nullptr, printer, &error);
      {
        std::lock_guard<std::mutex> lock(round->mutex);
        round->lines[i].state = state;
        round->lines[i].detail = error;
        round->lines[i].answered = true;
      }
      pos::platform::PostWindowMessage(window, kStateReadyMessage, 0, 0);
    });
    // With no worker, the line counts as answered with its default state and no detail, and the
    // count is taken back.
    if (!started) {  // logged by StartWorker
      {
        std::lock_guard<std::mutex> lock(RunningLock());
        --Running();
      }
      std::lock_guard<std::mutex> lock(round->mutex);
      round->lines[i].answered = true;
    }
  }
  // The first drawing shows the probes that started as still asking.
  Show();
}

LRESULT CPrinterStateUI::MessageHandler(UINT uMsg, WPARAM, LPARAM, bool& bHandled) {
  // Other messages pass through with bHandled left as it was.
  if (uMsg != kStateReadyMessage) return 0;
  bHandled = true;
  Show();
  return 0;
}

void CPrinterStateUI::Show() {
  CControlUI* listControl = pm_.FindControl(L"setting_printer_state_list");
  auto* list = listControl ? static_cast<CContainerUI*>(listControl->GetInterface(L"Container")) : nullptr;
  // With no list on the page, or no round yet, nothing is drawn.
  if (!list || !round_) return;
  std::vector<Line> lines;
  {
    std::lock_guard<std::mutex> lock(round_->mutex);
    // The lines are copied under the lock, so drawing never holds it while workers answer.
    lines = round_->lines;
  }
  // The list is rebuilt from scratch on each call.
  list->RemoveAll();
  bool asking = false;
  for (const Line& line : lines) {
    auto* row = new CHorizontalLayoutUI();
    row->SetFixedHeight(26);
    auto* name = new CLabelUI();
    name->SetFixedWidth(160);
    name->SetText(U(line.name));
    name->SetFont(100);
    name->SetTextColor(0xFF333333);
    auto* address = new CLabelUI();
    address->SetFixedWidth(260);
    address->SetText(U(line.address.empty() ? std::string("未设置") : line.address));
    address->SetFont(103);
    address->SetTextColor(0xFF999999);
    auto* state = new CLabelUI();
    state->SetName(L"setting_printer_state_value");
    state->SetFont(102);
    if (line.answered) {
      state->SetText(U(pos::PrinterStateText(line.state)));
      state->SetTextColor(StateColor(line.state));
      // The probe's error text becomes the state's tooltip.
      if (!line.detail.empty()) state->SetToolTip(U(line.detail));
    } else {
      asking = true;
      state->SetText(U("查询中…"));
      state->SetTextColor(0xFFFF6A00);
    }
    row->Add(name);
    row->Add(address);
    row->Add(state);
    list->Add(row);
  }
  if (CControlUI* time = pm_.FindControl(L"setting_printer_state_time")) {
    char text[16] = "";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    // While any line is unanswered, the label says the printers are being asked; otherwise it
    // shows the local time of this drawing.
    time->SetText(U(asking ? std::string("正在询问打印机…") : std::string("更新于 ") + text));
  }
  // The button stays disabled until every line of the round has answered.
  if (CControlUI* button = pm_.FindControl(L"setting_printer_state_refresh")) button->SetEnabled(!asking);
}

bool CPrinterStateUI::Notify(TNotifyUI& msg) {
  if (!msg.pSender) return false;
  const CDuiString& name = msg.pSender->GetName();
  // Selecting the settings tab starts a round; false lets the window still handle the selection.
  if (Is(msg.sType, u"selectchanged") && Is(name, u"main_setting")) {
    Refresh();
    return false;  // the window shows the page
  }
  if (Is(msg.sType, u"click") && Is(name, u"setting_printer_state_refresh")) {
    Refresh();
    return true;
  }
  return false;
}
