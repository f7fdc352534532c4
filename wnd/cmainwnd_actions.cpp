// CMainWnd: the order actions of the list rows and the detail page, and the
// detail fetch, each on a worker of its own, with their notices.
//
// Sections: mailbox · asking first · starting an action · its result ·
// the detail fetch · busy buttons · the notice strip · lookups.
#include <mutex>
#include <utility>

#include "control/cwaimaiorderinfoui.h"
#include "control/cwaimaiorderitemui.h"
#include "control/orderlistui.h"
#include "order/orderrules.h"
#include "tool/logging.h"
#include "tool/workers.h"
#include "wnd/cconfirmwnd.h"
#include "wnd/cloginwnd.h"
#include "wnd/cmainwnd.h"
#include "wnd/cwaimaiorderfailreasonwnd.h"

namespace {

constexpr const char* kNetworkError = "网络请求出错，请重试";

}  // namespace

// ---------------------------------------------------------------------------
// mailbox

struct CMainWnd::ActionResult {
  pos::RequestOutcome outcome = pos::RequestOutcome::kTransient;
  std::string error;
  // After an unanswered action: the order as the platform has it now
  // (`reread` true when that read succeeded).
  bool reread = false;
  CWaimaiOrder order;
};

struct CMainWnd::DetailResult {
  bool fetched = false;
  std::string error;
  CWaimaiOrder order;
};

// What the window and its workers share. `window` is cleared when the
// window is destroyed; a worker delivers (keeps its result and posts) only
// while it is set, under the lock, so nothing is posted to a window that is
// gone.
struct CMainWnd::Mailbox {
  std::mutex mutex;
  HWND window = nullptr;
  std::map<WPARAM, ActionResult> actions;
  std::map<WPARAM, DetailResult> details;

  template <typename Result>
  void Deliver(std::map<WPARAM, Result> CMainWnd::Mailbox::*box, UINT message, WPARAM ticket, Result result) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!window) return;
    (this->*box)[ticket] = std::move(result);
    ::PostMessage(window, message, ticket, 0);
  }
  template <typename Result>
  bool Take(std::map<WPARAM, Result> CMainWnd::Mailbox::*box, WPARAM ticket, Result* result) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = (this->*box).find(ticket);
    if (it == (this->*box).end()) return false;
    *result = std::move(it->second);
    (this->*box).erase(it);
    return true;
  }
};

void CMainWnd::OpenMailbox() {
  m_mailbox = std::make_shared<Mailbox>();
  m_mailbox->window = m_hWnd;
}

void CMainWnd::CloseMailbox() {
  if (!m_mailbox) return;
  std::lock_guard<std::mutex> lock(m_mailbox->mutex);
  m_mailbox->window = nullptr;
  m_mailbox->actions.clear();
  m_mailbox->details.clear();
}

// ---------------------------------------------------------------------------
// asking first

bool CMainWnd::AskFailReason(std::string* reason) {
  auto* dialog = new CWaimaiOrderFailReasonWnd();
  m_pModal = dialog;
  const UINT code = dialog->ShowModalDialog(m_hWnd);
  m_pModal = nullptr;
  const bool given = code == CWaimaiOrderFailReasonWnd::kSaved;
  if (given) *reason = dialog->GetReason();
  delete dialog;  // its window does not delete the object
  return given;
}

bool CMainWnd::Confirm(const std::string& title, const std::string& question, const std::string& yesText) {
  m_bConfirming = true;
  const bool yes = AskToConfirm(m_hWnd, title, question, yesText);
  m_bConfirming = false;
  return yes;
}

bool CMainWnd::PrepareAction(Action action, std::string* reason) {
  switch (action) {
    case Action::kFail:
      return AskFailReason(reason);
    // Money goes back to the customer, or the customer's request is turned
    // down: neither can be taken back. The platform takes no reason for a
    // refusal, so none is asked.
    case Action::kAgreeRefund:
      return Confirm("同意退款", "确定同意顾客的退款申请吗？退款后订单将被取消，款项退回顾客。", "同意退款");
    case Action::kDisagreeRefund:
      return Confirm("拒绝退款", "确定拒绝顾客的退款申请吗？", "拒绝退款");
    case Action::kRefund:
      return Confirm("退款", "确定把该订单的款项退给顾客吗？", "退款");
    case Action::kConfirm:
    case Action::kSuccess:
      return true;
  }
  return true;
}

// ---------------------------------------------------------------------------
// starting an action

void CMainWnd::OnRowAction(CControlUI* sender, Action action) {
  CWaimaiOrderItemUI* row = RowOf(sender);
  if (!row || m_busyOrders.count(row->id)) return;
  const CDuiString name = sender->GetName();
  PendingAction pending{action, row->id, row->order_no, "", {}};
  const bool go = PrepareAction(action, &pending.reason);
  // A log-out that arrived while a dialog was open comes first.
  if (m_iPendingLogout != 0) {
    LogOut(m_iPendingLogout);
    return;
  }
  if (!go) return;
  // the dialog's loop may have rebuilt the list: the button is looked up again
  pending.button = ButtonPlace{true, pending.id, name, {}};
  CControlUI* button = FindButton(pending.button);
  StartAction(std::move(pending), button);
}

void CMainWnd::OnInfoAction(CControlUI* sender, Action action) {
  CWaimaiOrderInfoUI* page = InfoPage();
  if (!page || m_busyOrders.count(page->GetOrder().id)) return;
  const CDuiString name = sender->GetName();
  PendingAction pending{action, page->GetOrder().id, page->GetOrder().order_no, "", {}};
  const bool go = PrepareAction(action, &pending.reason);
  // A log-out that arrived while a dialog was open comes first.
  if (m_iPendingLogout != 0) {
    LogOut(m_iPendingLogout);
    return;
  }
  if (!go) return;
  pending.button = ButtonPlace{false, pending.id, name, {}};
  CControlUI* button = FindButton(pending.button);
  StartAction(std::move(pending), button);
}

void CMainWnd::StartAction(PendingAction pending, CControlUI* button) {
  if (m_busyOrders.count(pending.id)) return;
  HideActionNotice();
  const WPARAM ticket = m_nextTicket++;
  if (button) pending.button = MarkBusy(button, pending.button.inRow, pending.id);
  POS_LOG("order " << pending.id << ": " << ActionName(pending.action) << " sent");
  std::shared_ptr<Mailbox> mailbox = m_mailbox;
  const Action action = pending.action;
  const std::string id = pending.id;
  const std::string orderNo = pending.orderNo;
  const std::string reason = pending.reason;
  m_busyOrders.insert(id);
  m_actions[ticket] = std::move(pending);
  const bool started = pos::StartWorker("order-action", [mailbox, ticket, action, id, orderNo, reason] {
    ActionResult result;
    CWaimaiOrder order;
    result.outcome = order.ActionOutcome(action, id, reason, &result.error);
    if (result.outcome == pos::RequestOutcome::kTransient) {
      // No verdict: the action may have gone through all the same. What
      // the platform shows now decides whether it is offered again.
      result.reread = result.order.InitData(id, orderNo);
    }
    mailbox->Deliver(&Mailbox::actions, kActionDoneMessage, ticket, std::move(result));
  });
  if (!started) {
    ActionResult failed;
    failed.error = "无法启动请求";
    std::lock_guard<std::mutex> lock(m_mailbox->mutex);
    m_mailbox->actions[ticket] = std::move(failed);
    ::PostMessage(m_hWnd, kActionDoneMessage, ticket, 0);
  }
}

// ---------------------------------------------------------------------------
// its result

void CMainWnd::OnActionDone(WPARAM ticket) {
  ActionResult result;
  if (!m_mailbox->Take(&Mailbox::actions, ticket, &result)) return;
  auto it = m_actions.find(ticket);
  if (it == m_actions.end()) return;
  PendingAction pending = std::move(it->second);
  m_actions.erase(it);
  m_busyOrders.erase(pending.id);
  Unmark(pending.button);
  const std::string what = std::string(ActionName(pending.action)) + "（订单 " +
                           (pending.orderNo.empty() ? pending.id : pending.orderNo) + "）";

  bool done = result.outcome == pos::RequestOutcome::kAccepted;
  bool offerRetry = false;
  if (result.outcome == pos::RequestOutcome::kRefused) {
    POS_LOG("order " << pending.id << ": " << ActionName(pending.action) << " refused: " << result.error);
    ShowActionNotice(what + "失败：" + (result.error.empty() ? kNetworkError : result.error), false);
  } else if (result.outcome == pos::RequestOutcome::kTransient) {
    POS_LOG("order " << pending.id << ": " << ActionName(pending.action) << " unanswered: " << result.error);
    if (result.reread) {
      // Still offered: it did not go through. Not offered any more: it did,
      // or the order moved on; either way the views show the order as it is.
      offerRetry = ActionOffered(result.order, pending.action);
      done = !offerRetry;
    } else {
      offerRetry = true;
    }
    if (offerRetry) {
      ShowActionNotice(what + "：" + kNetworkError, true);
      m_retry = std::make_unique<PendingAction>(pending);
    } else {
      ShowActionNotice(what + "：网络请求出错，订单已刷新，请查看订单当前状态", false);
    }
  }

  if (pending.button.inRow) {
    if (done) {
      if (CWaimaiOrderItemUI* row = FindRow(pending.id)) RemoveRow(row);
    } else if (offerRetry) {
      // the list shows what the platform has now
      if (OrderListUI* list = OrderList()) list->Refresh();
    }
  } else if (CWaimaiOrderInfoUI* page = InfoPage()) {
    if (page->GetOrder().id != pending.id) return;  // another order is shown now
    if (result.reread) {
      ShowFetchedOrder(result.order, true, "");
    } else if (done || offerRetry) {
      RefreshOrderInfo();
    }
  }
}

bool CMainWnd::ActionOffered(const CWaimaiOrder& order, Action action) {
  const pos::DetailActions offered = pos::DetailActionsFor(order);
  switch (action) {
    case Action::kConfirm: return offered.confirme.value_or(false);
    case Action::kSuccess: return offered.success.value_or(false);
    case Action::kFail: return offered.fail.value_or(false);
    case Action::kAgreeRefund: return offered.agree.value_or(false);
    case Action::kDisagreeRefund: return offered.disagree.value_or(false);
    case Action::kRefund: return offered.refund.value_or(false);
  }
  return false;
}

void CMainWnd::RetryAction() {
  std::unique_ptr<PendingAction> retry = std::move(m_retry);
  HideActionNotice();
  if (!retry) return;
  // only while the order still offers the action where it was asked
  CControlUI* button = FindButton(retry->button);
  if (!button || !button->IsVisible() || !button->IsEnabled()) {
    ShowActionNotice(std::string(ActionName(retry->action)) + "：订单状态已变化，无需重试", false);
    return;
  }
  StartAction(*retry, button);
}

// ---------------------------------------------------------------------------
// the detail fetch

void CMainWnd::FetchOrder(const std::string& id, const std::string& orderNo, bool select, CControlUI* button) {
  if (m_detailButton.name.GetLength() > 0) Unmark(m_detailButton);  // a newer fetch replaces it
  m_detailButton = button ? MarkBusy(button, RowOf(button) != nullptr, id) : ButtonPlace{};
  const WPARAM ticket = m_nextTicket++;
  m_detailTicket = ticket;
  m_detailSelect = select;
  m_detailId = id;
  m_detailOrderNo = orderNo;
  std::shared_ptr<Mailbox> mailbox = m_mailbox;
  const bool started = pos::StartWorker("order-detail", [mailbox, ticket, id, orderNo] {
    DetailResult result;
    std::string detail;
    const pos::RequestOutcome outcome = result.order.FetchDetail(id, orderNo, &detail, &result.error);
    result.fetched = outcome == pos::RequestOutcome::kAccepted && result.order.InitFromDetail(detail);
    mailbox->Deliver(&Mailbox::details, kDetailReadyMessage, ticket, std::move(result));
  });
  if (!started) {
    DetailResult failed;
    failed.error = "无法启动请求";
    std::lock_guard<std::mutex> lock(m_mailbox->mutex);
    m_mailbox->details[ticket] = std::move(failed);
    ::PostMessage(m_hWnd, kDetailReadyMessage, ticket, 0);
  }
}

void CMainWnd::OnDetailReady(WPARAM ticket) {
  DetailResult result;
  if (!m_mailbox->Take(&Mailbox::details, ticket, &result)) return;
  if (ticket != m_detailTicket) return;  // a newer fetch is on its way
  m_detailTicket = 0;
  Unmark(m_detailButton);
  m_detailButton = ButtonPlace{};
  if (!result.fetched) {
    // The page keeps the order's keys, so that its print button and 重试
    // still name the order.
    result.order = CWaimaiOrder();
    result.order.id = m_detailId;
    result.order.order_no = m_detailOrderNo;
  }
  ShowFetchedOrder(result.order, result.fetched, result.error);
  if (m_detailSelect) SelectPage(L"switch", 1);
}

void CMainWnd::ShowFetchedOrder(const CWaimaiOrder& order, bool fetched, const std::string& error) {
  CWaimaiOrderInfoUI* page = InfoPage();
  if (!page) return;
  page->SetOrder(order);
  page->SetData(page->order);
  if (CControlUI* strip = m_pm.FindControl(L"waimai_order_info_page_failed")) strip->SetVisible(!fetched);
  if (!fetched) {
    if (CControlUI* text = m_pm.FindControl(L"waimai_order_info_page_failed_text")) {
      text->SetText(CDuiString::FromUtf8("订单详情加载失败：" + (error.empty() ? std::string(kNetworkError) : error)));
    }
  }
}

void CMainWnd::RefreshOrderInfo() {
  CWaimaiOrderInfoUI* page = InfoPage();
  if (!page) return;
  FetchOrder(page->GetOrder().id, page->GetOrder().order_no, false, nullptr);
}

// ---------------------------------------------------------------------------
// busy buttons

CMainWnd::ButtonPlace CMainWnd::MarkBusy(CControlUI* button, bool inRow, const std::string& id) {
  ButtonPlace place{inRow, id, button->GetName(), button->GetText()};
  button->SetText(L"处理中…");
  button->SetEnabled(false);
  return place;
}

void CMainWnd::Unmark(const ButtonPlace& place) {
  if (place.name.GetLength() == 0) return;
  CControlUI* button = FindButton(place);
  // a rebuilt row or page has set the button afresh
  if (!button || button->IsEnabled()) return;
  button->SetText(place.text);
  button->SetEnabled(true);
}

void CMainWnd::MarkRunningActions() {
  for (auto& [ticket, pending] : m_actions) {
    if (!pending.button.inRow) continue;
    CControlUI* button = FindButton(pending.button);
    if (!button || !button->IsEnabled()) continue;
    button->SetText(L"处理中…");
    button->SetEnabled(false);
  }
}

CControlUI* CMainWnd::FindButton(const ButtonPlace& place) const {
  if (place.name.GetLength() == 0) return nullptr;
  if (!place.inRow) {
    CWaimaiOrderInfoUI* page = InfoPage();
    if (!page || page->GetOrder().id != place.id) return nullptr;
    return m_pm.FindControl(place.name);
  }
  CWaimaiOrderItemUI* row = FindRow(place.id);
  return row ? row->FindSubControl(place.name) : nullptr;
}

// ---------------------------------------------------------------------------
// the notice strip

void CMainWnd::ShowActionNotice(const std::string& text, bool retry) {
  if (!retry) m_retry.reset();
  if (CControlUI* label = m_pm.FindControl(L"main_action_notice_text")) {
    label->SetText(CDuiString::FromUtf8(text));
    label->SetToolTip(CDuiString::FromUtf8(text));
  }
  if (CControlUI* button = m_pm.FindControl(L"main_action_notice_retry")) button->SetVisible(retry);
  if (CControlUI* strip = m_pm.FindControl(L"main_action_notice")) strip->SetVisible(true);
}

void CMainWnd::HideActionNotice() {
  m_retry.reset();
  if (CControlUI* strip = m_pm.FindControl(L"main_action_notice")) strip->SetVisible(false);
}

// ---------------------------------------------------------------------------
// lookups

const char* CMainWnd::ActionName(Action action) {
  switch (action) {
    case Action::kConfirm: return "确认订单";
    case Action::kSuccess: return "完成订单";
    case Action::kFail: return "订单失败";
    case Action::kAgreeRefund: return "同意退款";
    case Action::kDisagreeRefund: return "拒绝退款";
    case Action::kRefund: return "退款";
  }
  return "";
}

CWaimaiOrderItemUI* CMainWnd::FindRow(const std::string& id) const {
  OrderListUI* list = OrderList();
  for (int i = 0; list && i < list->GetCount(); ++i) {
    auto* row = static_cast<CWaimaiOrderItemUI*>(list->GetItemAt(i)->GetInterface(L"WaimaiOrderItem"));
    if (row && row->id == id) return row;
  }
  return nullptr;
}

void CMainWnd::RemoveRow(CWaimaiOrderItemUI* row) {
  OrderListUI* list = OrderList();
  if (!list) return;
  int index = list->GetItemIndex(row);
  if (index >= 0) list->RemoveAt(index);
}
