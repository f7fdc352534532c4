// OrderListUI: the main window's order list ("WaimaiOrderList"): the shop's
// orders of one state, twenty to a page, one CWaimaiOrderItemUI per order,
// with the paging buttons, the page label and the loading indicator of the
// main window's layout.
//
// Loading: Reload hides the list, shows "main_orderlist_loading" and starts
// a loader worker with a snapshot (OrderListStatus) of the state
// and page. The thread fetches the page from the platform and, if the list
// still shows that state and page, hands the reply over under a lock and
// posts WM_ORDERLIST_LOADED to the hosting window, whose procedure calls
// DoRefresh. A reply for a state or page the list no longer shows is
// dropped, in the thread or at DoRefresh. The state a thread shares with
// the list outlives the list, so a thread that ends after the window is gone
// finds the list marked gone and drops its reply.
//
// A fill with no orders shows "main_orderlist_empty" ("暂无订单") above the
// empty list. A load that fails (no reply, an unreadable one, a refusal)
// shows "main_orderlist_failed" with the reason in
// "main_orderlist_failed_text" and the window's 重试 button
// "main_orderlist_retry"; a Refresh that fails leaves the rows as they are.
//
// Threads: LoadThread and the work of RunInBackground run on workers of
// their own (pos::StartWorker, also counted here); LoaderCount, WaitForLoaders, ReadReplyCount and
// RunInBackground on any thread; everything else on the UI thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "uilib/uilib.h"

// The snapshot of one load: which state and page it fetches. Made by
// Reload, owned and deleted by its loader thread.
struct OrderListStatus {
  int status = 1;
  int page = 1;
};

class OrderListUI : public CVerticalLayoutUI {
 public:
  // Posted to the hosting window when a reply is ready (wParam 0, lParam 0).
  static constexpr UINT WM_ORDERLIST_LOADED = 10008;
  static constexpr int kRowsPerPage = 20;

  OrderListUI();
  ~OrderListUI() override;

  LPCTSTR GetClass() const override;
  void* GetInterface(LPCTSTR pstrName) override;

  // The state shown, 1 to 7 (new, confirmed, in delivery, finished, failed,
  // cancelled, refund requested), and the page, counted from 1. Setting
  // them does not load; Reload does.
  int GetStatus() const;
  void SetStatus(int status);
  int GetPage() const;
  void SetPage(int page);
  // Pages of the state as the last fill counted them (1 before any fill).
  int GetPageCount() const { return m_pageCount; }

  // The platform endpoint that lists the orders of a state; null for a
  // state outside 1 to 7.
  static const char* EndpointFor(int status);

  void Reload();
  // Loads the shown state and page again without hiding the rows or showing
  // the loading indicator; the fill keeps the scroll position, and leaves
  // the rows alone when the platform's reply is the same as before. For
  // updates the operator did not ask for (a pushed order event).
  void Refresh();
  // Rebuilds the rows from the reply handed over by the last loader thread
  // that matched the list's state and page. Without such a reply (none
  // pending, or one for a state or page the list has left) it changes nothing.
  void DoRefresh();
  void PrevPage();
  void NextPage();

  // Called at the end of every fill from an accepted reply, with the state,
  // the page, the reply's count of orders in the state and the reply
  // itself (for the count badges and for telling new orders).
  using FilledHandler = std::function<void(int status, int page, long long count, const std::string& reply)>;
  void SetFilledHandler(FilledHandler handler) { m_filled = std::move(handler); }

  // The count of orders of a list reply, as the list reads it; false when
  // the reply is not an accepted envelope with a usable count.
  static bool ReadReplyCount(const std::string& reply, long long* count);

  // Runs `work` (requests to the platform for the window) on a loader
  // thread of its own, counted like the list's own loads, so
  // WaitForLoaders covers it.
  static void RunInBackground(std::function<void()> work);

  // Loader threads still running in this process.
  static int LoaderCount();
  // Waits until no loader thread runs any more, at most `limit`; true when
  // none is left. For the program's exit and for tests.
  static bool WaitForLoaders(std::chrono::milliseconds limit);

  // What a loader thread and the list share; it lives as long as either.
  struct Shared;

  // The body of one loader thread: fetch, then hand the reply over.
  static void LoadThread(std::shared_ptr<Shared> shared, OrderListStatus* snapshot);

  // What a loader thread does with the reply it fetched for `status` and
  // `page`: when the list still shows them, keep the reply for DoRefresh
  // and post WM_ORDERLIST_LOADED to the hosting window; otherwise drop it.
  // Any thread. (The benchmark feeds replies this way.)
  void HandOverReply(int status, int page, std::string reply);

 private:
  static void HandOver(const std::shared_ptr<Shared>& shared, int status, int page, std::string reply);
  // Starts LoadThread on a worker; without one the load fails at once.
  static void StartLoad(const std::shared_ptr<Shared>& shared, OrderListStatus* snapshot);
  // A load that failed: the list hidden and "main_orderlist_failed" showing
  // `failure`, unless a refresh keeps the rows shown.
  void ShowFailure(bool keepView, const std::string& failure);
  CControlUI* FindInWindow(const wchar_t* name) const;
  void EnableControl(const wchar_t* name, bool enable) const;

  std::shared_ptr<Shared> m_shared;
  int m_pageCount = 1;
  // The next fill comes from Refresh: keep the scroll position, and keep
  // the rows when the reply is the one they were built from.
  bool m_keepView = false;
  std::string m_shownReply;
  FilledHandler m_filled;
};
