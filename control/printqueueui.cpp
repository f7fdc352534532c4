// CPrintQueueUI: filling the print queue page from the push client's
// journal, the badge, and the page's buttons.
#include "control/printqueueui.h"

#include <ctime>
#include <mutex>

#include "network/cmqttclient.h"
#include "platform/messagebox.h"
#include "platform/windowmessage.h"
#include "tool/logging.h"
#include "tool/printjob.h"
#include "tool/settings.h"

namespace {

// Every text shown on the page goes through this conversion, since the queue rows and RowText hold
// UTF-8.
CDuiString U(const std::string& utf8) { return CDuiString::FromUtf8(utf8); }

bool Is(const CDuiString& a, const char16_t* b) { return a == CDuiString(b); }

// MB_OKCANCEL and IDOK.
constexpr unsigned kMbOkCancel = 1;

// Only the newest page's watcher may be removed by its page: a page of an
// earlier main window going away must not silence the current one.
std::mutex& OwnerLock() {
  // A function-local static is built once on first use. Locking it around both the owner pointer
  // and SetPrintQueueWatcher keeps one page's constructor and another page's destructor from
  // interleaving.
  static std::mutex m;
  return m;
}
// Holds only the address of the newest page. It is compared and never dereferenced, so it may name
// an object that is already gone.
const void*& WatcherOwner() {
  static const void* owner = nullptr;
  return owner;
}

// Takes milliseconds since the epoch; zero or negative gives an empty cell. A job from today shows
// as "14:05:09", one from an earlier day as "03-07 14:05".
std::string TimeText(std::int64_t ms) {
  if (ms <= 0) return std::string();
  const std::time_t when = static_cast<std::time_t>(ms / 1000);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  std::tm today{};
  localtime_r(&when, &local);
  localtime_r(&now, &today);
  char text[32];
  // Year and day-of-year are compared in local time, so two instants are the same day only when
  // both fall on one local calendar date.
  const bool sameDay = local.tm_year == today.tm_year && local.tm_yday == today.tm_yday;
  std::strftime(text, sizeof text, sameDay ? "%H:%M:%S" : "%m-%d %H:%M", &local);
  return text;
}

}  // namespace

CPrintQueueUI::CPrintQueueUI(CPaintManagerUI& pm, HWND owner, std::function<CMqttClient*()> pushClient)
    : pm_(pm), owner_(owner), pushClient_(std::move(pushClient)),
      changePosted_(std::make_shared<std::atomic<bool>>(false)) {
  pm_.AddPreMessageFilter(this);
  std::shared_ptr<std::atomic<bool>> posted = changePosted_;
  auto window = static_cast<pos::platform::WindowHandle>(owner_);
  {
    std::lock_guard<std::mutex> lock(OwnerLock());
    WatcherOwner() = this;
    // The watcher captures the shared flag and the window handle by value, never this. A call from
    // a worker thread after the page is destroyed still touches only live objects.
    pos::SetPrintQueueWatcher([posted, window] {
      // One refresh outstanding is enough, however many jobs change.
      if (!posted->exchange(true)) pos::platform::PostWindowMessage(window, kQueueChangedMessage, 0, 0);
    });
  }
}

// The watcher is cleared only if this page still owns it. If a newer page has been constructed
// since, its watcher stays installed.
CPrintQueueUI::~CPrintQueueUI() {
  {
    std::lock_guard<std::mutex> lock(OwnerLock());
    if (WatcherOwner() == this) {
      pos::SetPrintQueueWatcher(nullptr);
      WatcherOwner() = nullptr;
    }
  }
  pm_.RemovePreMessageFilter(this);
}

LRESULT CPrintQueueUI::MessageHandler(UINT uMsg, WPARAM, LPARAM, bool& bHandled) {
  if (uMsg != kQueueChangedMessage) return 0;
  // The flag is cleared before reading the queue. A job change that lands during Refresh then
  // posts a fresh message instead of being swallowed by the one being handled.
  changePosted_->store(false);
  Refresh();
  bHandled = true;
  return 1;
}

CPrintQueueUI::RowText CPrintQueueUI::TextOf(const pos::PrintQueueRow& row) {
  RowText text;
  const bool done = row.state == "done";
  // A printed job shows when it was last updated, any other job when it was created.
  text.time = TimeText(done ? row.updated_at_ms : row.created_at_ms);
  text.order = row.order_no;
  pos::PrintRole role = pos::PrintRole::kShouyin;
  pos::PrintRoleFromName(row.role, &role);
  const pos::ChufangPrinter* kitchen = nullptr;
  std::vector<pos::ChufangPrinter> kitchens;
  if (role == pos::PrintRole::kChufang) {
    kitchens = pos::GetChufangPrinters();
    // Takes the text after the first ':'. With no ':', npos + 1 wraps to 0 and the whole string is
    // compared. When several kitchen printers match, the last one wins; kitchens is declared
    // outside the if so the pointer stays valid for PrinterName.
    const std::string date = row.printer.substr(row.printer.find(':') + 1);
    for (const pos::ChufangPrinter& k : kitchens) {
      if (k.date == date) kitchen = &k;
    }
  }
  text.printer = pos::PrinterName(role, kitchen);
  if (role == pos::PrintRole::kTuikuan) text.printer += "（退款）";
  if (done) {
    text.state = "已打印";
  } else if (row.state == "failed") {
    text.state = "已放弃";
  } else if (row.state == "printing") {
    text.state = "打印中";
  } else {
    // Any state other than done, failed or printing counts as waiting. For example, attempts 0
    // gives 等待打印 and attempts 2 gives 等待重试.
    text.state = row.attempts > 0 ? "等待重试" : "等待打印";
  }
  text.attempts = std::to_string(row.attempts);
  text.reason = done ? std::string() : row.reason;
  return text;
}

bool CPrintQueueUI::PageShown() const {
  CControlUI* control = pm_.FindControl(L"switch");
  auto* tabs = control ? static_cast<CTabLayoutUI*>(control->GetInterface(L"TabLayout")) : nullptr;
  // False when the "switch" control is missing or is not a tab layout.
  return tabs && tabs->GetCurSel() == kPageIndex;
}

void CPrintQueueUI::ShowPage() {
  CControlUI* control = pm_.FindControl(L"switch");
  auto* tabs = control ? static_cast<CTabLayoutUI*>(control->GetInterface(L"TabLayout")) : nullptr;
  if (tabs && tabs->GetCurSel() != kPageIndex) tabs->SelectItem(kPageIndex, true);
  CControlUI* nav = pm_.FindControl(L"main_printqueue");
  auto* option = nav ? static_cast<COptionUI*>(nav->GetInterface(L"Option")) : nullptr;
  if (option && !option->IsSelected()) option->Selected(true, false);
  Refresh();
}

// Without a push client the badge hides and a visible page empties. With the page hidden, only the
// count is asked for; with it shown, the listed rows give the count, and printed rows are not
// counted.
void CPrintQueueUI::Refresh() {
  CMqttClient* client = pushClient_ ? pushClient_() : nullptr;
  if (!client) {
    ShowBadge(0);
    if (PageShown()) Fill({});
    return;
  }
  if (!PageShown()) {
    ShowBadge(client->WaitingPrintCount());
    return;
  }
  const std::vector<pos::PrintQueueRow> rows = client->PrintQueue(kPrintedShown);
  int waiting = 0;
  for (const pos::PrintQueueRow& row : rows) waiting += row.state == "done" ? 0 : 1;
  ShowBadge(waiting);
  Fill(rows);
}

void CPrintQueueUI::ShowBadge(int waiting) {
  CControlUI* badge = pm_.FindControl(L"main_printqueue_badge");
  if (!badge) return;
  // A count of 0 hides the badge, and a count of 100 shows "99+".
  badge->SetText(U(waiting > 99 ? std::string("99+") : std::to_string(waiting)));
  badge->SetVisible(waiting > 0);
}

// Rebuilds the whole list on every call. If the row layout cannot be built, it stops at that row:
// rows added so far stay, and the empty marker, summary and 全部立即重试 are left as they were.
void CPrintQueueUI::Fill(const std::vector<pos::PrintQueueRow>& rows) {
  CControlUI* listControl = pm_.FindControl(L"print_queue_list");
  auto* list = listControl ? static_cast<CContainerUI*>(listControl->GetInterface(L"Container")) : nullptr;
  if (!list) return;
  list->RemoveAll();
  int waiting = 0;
  for (const pos::PrintQueueRow& row : rows) {
    CDialogBuilder builder;
    CControlUI* item = builder.Create(L"print_queue_item.xml", nullptr, &pm_);
    auto* container = item ? static_cast<CContainerUI*>(item->GetInterface(L"Container")) : nullptr;
    if (!container) {
      delete item;
      POS_LOG("the print queue row layout print_queue_item.xml could not be built");
      return;
    }
    const RowText text = TextOf(row);
    auto show = [container](const wchar_t* name, const std::string& value) {
      if (CControlUI* label = container->FindSubControl(name)) {
        label->SetText(U(value));
        label->SetToolTip(U(value));
      }
    };
    show(L"print_queue_item_time", text.time);
    show(L"print_queue_item_order", text.order);
    show(L"print_queue_item_printer", text.printer);
    show(L"print_queue_item_state", text.state);
    show(L"print_queue_item_attempts", text.attempts);
    show(L"print_queue_item_reason", text.reason);
    const bool done = row.state == "done";
    waiting += done ? 0 : 1;
    CControlUI* stateControl = container->FindSubControl(L"print_queue_item_state");
    if (auto* state = stateControl ? static_cast<CLabelUI*>(stateControl->GetInterface(L"Label")) : nullptr) {
      // ARGB colours: green for printed rows, red for all others.
      state->SetTextColor(done ? 0xFF2E7D32 : 0xFFE53935);
    }
    const CDuiString id = U(std::to_string(row.id));
    // Every button carries the row's journal id as user data. 重新打印 shows only on printed rows,
    // while 立即重试 and 删除 show only on the rest.
    for (const wchar_t* name : {L"print_queue_item_retry", L"print_queue_item_delete", L"print_queue_item_reprint"}) {
      if (CControlUI* button = container->FindSubControl(name)) {
        button->SetUserData(id);
        const bool forDone = CDuiString(name) == CDuiString(L"print_queue_item_reprint");
        button->SetVisible(forDone == done);
      }
    }
    list->Add(item);
  }
  if (CControlUI* empty = pm_.FindControl(L"print_queue_empty")) empty->SetVisible(rows.empty());
  list->SetVisible(!rows.empty());
  if (CControlUI* summary = pm_.FindControl(L"print_queue_summary")) {
    summary->SetText(U(waiting > 0 ? std::to_string(waiting) + " 张待打印" : std::string("全部已打印")));
  }
  if (CControlUI* all = pm_.FindControl(L"print_queue_retry_all")) all->SetEnabled(waiting > 0);
}

// The whole user data must be a positive decimal number: "12" gives 12, while "12x", "", "0" and
// "-3" all give 0.
std::int64_t CPrintQueueUI::IdOf(CControlUI* button) {
  const std::string text = button->GetUserData().ToUtf8();
  char* end = nullptr;
  const long long id = std::strtoll(text.c_str(), &end, 10);
  return end && *end == '\0' && id > 0 ? id : 0;
}

bool CPrintQueueUI::Notify(TNotifyUI& msg) {
  CControlUI* sender = msg.pSender;
  if (!sender) return false;
  const CDuiString& name = sender->GetName();
  if (Is(msg.sType, u"selectchanged")) {
    if (!Is(name, u"main_printqueue")) return false;
    ShowPage();
    return true;
  }
  if (!Is(msg.sType, u"click")) return false;
  // The client is looked up again on each click, so a push client that is stopped or replaced is
  // noticed here.
  CMqttClient* client = pushClient_ ? pushClient_() : nullptr;
  if (Is(name, u"print_queue_refresh")) {
    Refresh();
    return true;
  }
  if (Is(name, u"print_queue_retry_all")) {
    if (client) client->RetryAllPrintsNow();
    Refresh();
    return true;
  }
  const bool retry = Is(name, u"print_queue_item_retry");
  const bool remove = Is(name, u"print_queue_item_delete");
  const bool reprint = Is(name, u"print_queue_item_reprint");
  if (!retry && !remove && !reprint) return false;
  const std::int64_t id = IdOf(sender);
  if (client && id > 0) {
    if (retry) {
      client->RetryPrintNow(id);
    } else if (reprint) {
      client->Reprint(id);
    } else {
      std::string what;
      // The row is looked up again by id. If it has left the queue, what stays empty, no
      // confirmation appears and nothing is deleted.
      for (const pos::PrintQueueRow& row : client->PrintQueue(0)) {
        if (row.id == id) what = "订单 " + row.order_no + " 的" + TextOf(row).printer + "小票";
      }
      if (!what.empty() &&
          pos::platform::ShowMessageBox("确定删除" + what + "吗？删除后不会再打印。", "删除打印任务", kMbOkCancel) ==
              pos::platform::kIdOk) {
        client->DeletePrint(id);
      }
    }
  }
  // The page and badge are reread after every row button, including when there was no client or no
  // valid id.
  Refresh();
  return true;
}
