// COrderEvents: what the main window does when a pushed order event has
// been taken in (message WM_ORDER_EVENT, wParam 1 new order, 2
// cancellation, 3 refund request):
//
//   - the order list, when it shows a state the event changes (new order:
//     新订单; cancellation: 新订单, 已确认, 配送中, 已取消; refund request:
//     退款申请), loads its page again without hiding the rows, keeping the
//     page, the scroll position and whatever the detail page shows;
//   - the count badges of 新订单 ("waimai_open_badge") and 退款申请
//     ("waimai_refund_badge") follow the count of the list replies: every
//     fill of the list sets its state's badge, and a badge whose state the
//     list does not reload is fetched (page 1 of the state) on its own;
//   - with "setting_is_new_waimai_dialog" on, each new order found on the
//     first page of 新订单 that was not there before raises a desktop
//     notification with its running number, order number, amount and shop
//     name (a generic one when it cannot be told which order is new; none
//     for an event about an order already announced); a click on it brings
//     the main window up on that order's detail page.
//     When no notification can be shown, the window title says
//     "【新订单】" until the operator next clicks or types in the window.
//
// The main window owns one, made after its layout is built. It listens as
// a pre-message filter of the window's paint manager, so it also receives
// the answers of its own background fetches and of the notifications.
//
// Threads: every method on the UI thread. The fetches run on loader
// threads (OrderListUI::RunInBackground) and report back by posted
// messages; a report that arrives after the window is gone is dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "uilib/uilib.h"

class OrderListUI;

class COrderEvents : public IMessageFilterUI {
 public:
  // Posted to the main window by the push client; wParam the event type.
  static constexpr UINT WM_ORDER_EVENT = 10010;
  // Internal: a badge fetch ended (wParam the state, lParam its number);
  // a notification was clicked / could not be shown (wParam its tag).
  static constexpr UINT kCountReadyMessage = WM_APP + 0x0120;
  static constexpr UINT kNotificationClickedMessage = WM_APP + 0x0121;
  static constexpr UINT kNotificationFailedMessage = WM_APP + 0x0122;

  // Opens an order's detail page with the main window brought up.
  using ShowOrderHandler = std::function<void(const std::string& id, const std::string& orderNo)>;

  COrderEvents(CPaintManagerUI& pm, HWND window, ShowOrderHandler showOrder);
  ~COrderEvents() override;
  COrderEvents(const COrderEvents&) = delete;
  COrderEvents& operator=(const COrderEvents&) = delete;

  // Fetches the first badge counts and notes the new orders there are, so
  // that only later ones are announced.
  void Start();

  // IMessageFilterUI: takes WM_ORDER_EVENT and the internal messages.
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;

 private:
  // A row of the first page of 新订单, as far as a notification needs it.
  struct NewOrder {
    std::string id;
    std::string orderNo;
    std::string orderNum;
    std::string number;  // the shop's running number
    std::string price;
  };
  // What the loader threads hand back; lives as long as any of them.
  struct Shared;

  void OnOrderEvent(int type);
  void FetchCount(int status);
  void OnCountReady(int status, long long fetch);
  void OnListFilled(int status, int page, long long count, const std::string& reply);
  // Notes the orders of a reply for page 1 of 新订单 and, when `announce`,
  // announces those not seen before.
  void TakeNewOrderList(const std::string& reply, bool counted, long long count, bool announce);
  void SetBadge(int status, long long count);
  void AnnounceNewOrders(const std::vector<NewOrder>& orders);
  void OnNotificationClicked(std::uintptr_t tag);
  void MarkTitle(bool mark);
  OrderListUI* List() const;

  CPaintManagerUI& pm_;
  HWND window_;
  ShowOrderHandler showOrder_;
  std::shared_ptr<Shared> shared_;
  // Per badge state: a fetch is running, another is wanted after it, and
  // the number of the last one started.
  std::map<int, bool> fetching_;
  std::map<int, bool> fetchAgain_;
  std::map<int, long long> fetchNumber_;
  // New orders are announced from the first fetch of 新订单 numbered at
  // least this (one started after the event); 0: none to announce.
  long long announceFrom_ = 0;
  // New orders are announced from the next fill of the list's page 1 of
  // 新订单 (its refresh for the event).
  bool announceOnListFill_ = false;
  // The ids of 新订单 seen so far, and whether the first look was had.
  std::set<std::string> knownNew_;
  bool knownNewLoaded_ = false;
  long long lastNewCount_ = 0;
  // What a click on notification `tag` opens: order id and number.
  std::map<std::uintptr_t, std::pair<std::string, std::string>> clickTargets_;
  std::uintptr_t nextTag_ = 1;
  bool titleMarked_ = false;
  CDuiString title_;
};
