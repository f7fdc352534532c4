// CMainWnd: the operator's main window once logged in ("UIMainFrame",
// layout "main.xml" built with CDialogBuilderCallbackEx).
//
// One tab layout holds four pages: the order list (OrderListUI), the
// detail of one order (CWaimaiOrderInfoUI), the settings (CSettingUI) and
// the contact page. The window creates and starts the push client and stops
// it when it is destroyed (the client deletes itself); it turns the buttons
// of the list rows and of the detail page into order actions on fresh
// CWaimaiOrder objects and into print requests for the push client's
// workers; it hides into the tray when the operator has chosen so (or is
// minimised when no tray host shows icons); and it logs out, by the
// operator's choice (login mode 1) or forced by the platform (message
// WM_FORCE_LOGOUT, login mode 2), by opening a fresh login window and
// closing itself.
//
// Opened by the login window:
//   auto* wnd = new CMainWnd();
//   wnd->Create(nullptr, L"墨凡托接单软件", UI_WNDSTYLE_FRAME, 0, 0, 0, 1024, 768);
//   wnd->SetIcon(101);
//   wnd->CenterWindow();
//   ::ShowWindow(*wnd, SW_SHOWMAXIMIZED);
// The object deletes itself when the window is destroyed.
//
// Order actions and detail fetches run on workers (pos::StartWorker): the
// pressed button says 处理中… and is disabled while the rest of the window
// stays live; one action per order at a time. The result comes back by a
// posted message through a mailbox the workers share with the window; once
// the window is being destroyed the mailbox takes nothing more and nothing
// is posted. A refused action shows the platform's message in the notice
// strip "main_action_notice"; an action the platform did not answer may
// still have gone through, so the worker reads the order again first and
// the strip offers 重试 only while the order still offers the action.
//
// Threads: every method runs on the UI thread. Other threads reach the
// window only by posted messages: WM_ORDERLIST_LOADED from the order list's
// loader threads, WM_FORCE_LOGOUT and WM_ORDER_EVENT from the push client,
// WM_TRAY_NOTIFY and ID_TRAY_EXIT from the tray, kActionDoneMessage and
// kDetailReadyMessage from the action and detail workers.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "order/cwaimaiorder.h"
#include "platform/tray.h"
#include "control/cdialogbuilder_callback_ex.h"
#include "uilib/uilib.h"
#include "wnd/windowframe.h"

class CMqttClient;
class COrderEvents;
class CPrinterStateUI;
class CPrintQueueUI;
class CSettingUI;
class CWaimaiOrderItemUI;
class CWaimaiOrderInfoUI;
class OrderListUI;

class CMainWnd : public CLayoutWnd {
 public:
  // The window's own messages (wParam 0 unless said otherwise).
  static constexpr UINT WM_TRAY_NOTIFY = 10001;       // lParam: the mouse message on the icon
  static constexpr UINT ID_TRAY_EXIT = 10002;         // the tray menu's "退出"
  static constexpr UINT WM_ORDERLIST_LOADED = 10008;  // a list reply is ready
  static constexpr UINT WM_FORCE_LOGOUT = 10009;      // the platform ended the login
  static constexpr UINT WM_ORDER_EVENT = 10010;       // wParam: 1 new order, 2 cancelled, 3 refund request
  static constexpr UINT kIconResource = 101;
  // From the window's own workers; wParam the request's ticket.
  static constexpr UINT kActionDoneMessage = WM_APP + 0x0140;
  static constexpr UINT kDetailReadyMessage = WM_APP + 0x0141;

  CMainWnd();
  ~CMainWnd() override;

  // ---- CWindowWnd ----
  LPCTSTR GetWindowClassName() const override;
  UINT GetClassStyle() const override;
  void OnFinalMessage(HWND hWnd) override;

  // ---- INotifyUI ----
  void Notify(TNotifyUI& msg) override;

  // The push client while the window lives (null before WM_CREATE and
  // after WM_DESTROY).
  CMqttClient* GetPushClient() const { return m_pPushClient; }
  // Whether the window is hidden with its icon in the tray.
  bool IsInTray() const { return m_bInTray; }

  // Where a maximised window goes: the work area moved so that the
  // monitor's top-left corner is the origin, held inside the screen size.
  static RECT MaximizedArea(const RECT& monitor, const RECT& workArea, int screenWidth, int screenHeight);

 private:
  // ---- CLayoutWnd ----
  // Everything the window needs once main.xml is attached: the pages, the
  // order events, the push client. A main.xml that cannot be built refuses
  // the window (the login window then stays).
  bool OnLayoutReady() override;
  bool OnWindowMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  // Escape means nothing to the main window (it never closes on a key).
  bool OnEscape() override { return false; }

  LRESULT OnNcHitTest(LPARAM lParam);
  LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam);
  void OnGetMinMaxInfo(LPARAM lParam);
  void OnSize(WPARAM wParam);
  LRESULT OnTrayNotify(LPARAM lParam);
  void OnClick(TNotifyUI& msg);
  // Shows the notices of unattended work in the strip under the title bar
  // (hidden when there are none); the dismiss button only when some stay
  // until read.
  void ShowWorkNotices();
  // Shows the push connection's state and the time of the last order in
  // the title bar.
  void ShowPushStatus();
  // The platform ended the login: the log-out sound and a desktop
  // notification, besides the notice box of the login window.
  void AnnounceForcedLogout();
  void OnSelectChanged(TNotifyUI& msg);

  // Shows maxbtn or restorebtn as the window is restored or maximised.
  void ShowMaximized(bool maximized);

  // ---- order actions and the detail fetch (cmainwnd_actions.cpp) ----
  using Action = CWaimaiOrder::Action;
  // Where a pressed button lives: a list row (found again by the order's
  // id, as the list may be rebuilt meanwhile) or the detail page.
  struct ButtonPlace {
    bool inRow = false;
    std::string id;
    CDuiString name;
    CDuiString text;  // its text before 处理中…
  };
  struct PendingAction {
    Action action;
    std::string id;
    std::string orderNo;
    std::string reason;
    ButtonPlace button;
  };
  // What a worker hands back; filled on the worker, read on the UI thread.
  struct ActionResult;
  struct DetailResult;
  struct Mailbox;

  // Asks what the action needs asked (the fail reason, a confirmation);
  // false when the operator backed out.
  bool PrepareAction(Action action, std::string* reason);
  bool AskFailReason(std::string* reason);
  // The confirmation dialog (wnd/cconfirmwnd.h) owned by this window.
  bool Confirm(const std::string& title, const std::string& question, const std::string& yesText);
  void OnRowAction(CControlUI* sender, Action action);
  void OnInfoAction(CControlUI* sender, Action action);
  // Starts the action on a worker with `button` showing 处理中….
  void StartAction(PendingAction pending, CControlUI* button);
  void OnActionDone(WPARAM ticket);
  // Fetches the order on a worker and shows it on the detail page (and
  // selects the page when `select`); `button` shows 处理中… meanwhile.
  void FetchOrder(const std::string& id, const std::string& orderNo, bool select, CControlUI* button);
  void OnDetailReady(WPARAM ticket);
  void ShowFetchedOrder(const CWaimaiOrder& order, bool fetched, const std::string& error);
  CControlUI* FindButton(const ButtonPlace& place) const;
  ButtonPlace MarkBusy(CControlUI* button, bool inRow, const std::string& id);
  void Unmark(const ButtonPlace& place);
  // Marks the buttons of running actions again after the rows were rebuilt.
  void MarkRunningActions();
  // The notice strip of the operator's own actions; `retry` offers 重试
  // for the last failed action.
  void ShowActionNotice(const std::string& text, bool retry);
  void HideActionNotice();
  void RetryAction();
  static const char* ActionName(Action action);
  // Whether the order, as fetched, still offers the action.
  static bool ActionOffered(const CWaimaiOrder& order, Action action);
  void OpenMailbox();
  void CloseMailbox();
  CWaimaiOrderItemUI* FindRow(const std::string& id) const;
  void RemoveRow(CWaimaiOrderItemUI* row);
  void RefreshOrderInfo();
  void PrintOrder(const std::string& id, const std::string& orderNo);
  void SelectPage(const wchar_t* tab, int index);
  void MinimizeToTray();
  void RemoveTrayIcon();
  void LogOut(int loginMode);

  CWaimaiOrderItemUI* RowOf(CControlUI* control) const;
  OrderListUI* OrderList() const;
  CWaimaiOrderInfoUI* InfoPage() const;

  CDialogBuilderCallbackEx m_callback;
  CControlUI* m_pCloseBtn = nullptr;
  CControlUI* m_pMaxBtn = nullptr;
  CControlUI* m_pRestoreBtn = nullptr;
  CControlUI* m_pMinBtn = nullptr;
  // The tray icon record, kept for adding and removing the icon.
  pos::platform::TrayIcon m_trayIcon;
  bool m_bInTray = false;
  CMqttClient* m_pPushClient = nullptr;
  std::unique_ptr<CSettingUI> m_pSettings;
  // The modal dialog shown over the window, and a log-out that waits for it
  // to close (its login mode; 0 for none).
  CWindowWnd* m_pModal = nullptr;
  int m_iPendingLogout = 0;
  bool m_bConfirming = false;  // a confirmation dialog is open
  bool m_bLoggingOut = false;
  // Shared with the action and detail workers.
  std::shared_ptr<Mailbox> m_mailbox;
  std::map<WPARAM, PendingAction> m_actions;  // running, by ticket
  std::set<std::string> m_busyOrders;        // ids with an action running
  WPARAM m_nextTicket = 1;
  // The detail fetch whose answer is shown (a newer one replaces it), and
  // what it was for.
  WPARAM m_detailTicket = 0;
  bool m_detailSelect = false;
  ButtonPlace m_detailButton;
  std::string m_detailId, m_detailOrderNo;
  // The failed action the notice offers again.
  std::unique_ptr<PendingAction> m_retry;
  // Pushed order events: the list refreshed in place, the count badges,
  // the desktop notifications (wnd/corderevents.h).
  std::unique_ptr<COrderEvents> m_pOrderEvents;
  // The print queue page and its badge (control/printqueueui.h).
  std::unique_ptr<CPrintQueueUI> m_pPrintQueue;
  // The printers' state on the settings page (control/printerstateui.h).
  std::unique_ptr<CPrinterStateUI> m_pPrinterState;
  // Brings the window up on the detail of order `id` (on the new orders
  // when `id` is empty), as a click on a notification asks.
  void ShowFromNotification(const std::string& id, const std::string& orderNo);
};
