// CPrintQueueUI: the print queue page of the main window ("打印队列" in the
// navigation column, page 4 of the "switch" tab layout, print_queue_page.xml)
// and the count badge on its navigation entry.
//
// The page lists what the push client's printer workers hold: the jobs that
// wait (with the reason: 缺纸, 开盖, 无法连接 …) or were given up, then the
// last 50 printed. A waiting or given-up job offers 立即重试 and 删除 (asked
// for confirmation first), a printed one 重新打印; 全部立即重试 tries every
// waiting job at once. The actions go to the running push client, which
// changes the journal and wakes the printer's worker; nothing here waits for
// a printer.
//
// The badge and a visible page follow the journal by themselves: the
// journal's print queue watcher posts kQueueChangedMessage to the owner
// window (at most one outstanding), which this object takes as a
// pre-message filter of the paint manager.
//
// The main window owns one, made after its layout is built and the push
// client started:
//   CPrintQueueUI queue(pm, hwnd, [this] { return m_pPushClient; });
//   queue.Notify(msg)   the page's clicks and its navigation entry; true
//                       when the message belonged to the page
//
// Threads: every method on the UI thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "network/orderjournal.h"
#include "uilib/uilib.h"

class CMqttClient;

class CPrintQueueUI : public IMessageFilterUI {
 public:
  // Posted to the owner window when the journal's print jobs changed.
  static constexpr UINT kQueueChangedMessage = WM_APP + 0x0130;
  // The page's index in the main window's "switch" tab layout.
  static constexpr int kPageIndex = 4;
  // Printed jobs listed under the waiting ones.
  static constexpr int kPrintedShown = 50;

  CPrintQueueUI(CPaintManagerUI& pm, HWND owner, std::function<CMqttClient*()> pushClient);
  ~CPrintQueueUI() override;
  CPrintQueueUI(const CPrintQueueUI&) = delete;
  CPrintQueueUI& operator=(const CPrintQueueUI&) = delete;

  bool Notify(TNotifyUI& msg);
  // Reads the queue again: the badge, and the list when the page is shown.
  void Refresh();
  // Shows the page (as a click on its navigation entry does).
  void ShowPage();

  // The texts of one row, as the page shows them.
  struct RowText {
    std::string time, order, printer, state, attempts, reason;
  };
  static RowText TextOf(const pos::PrintQueueRow& row);

  // IMessageFilterUI: takes kQueueChangedMessage.
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;

 private:
  bool PageShown() const;
  void Fill(const std::vector<pos::PrintQueueRow>& rows);
  void ShowBadge(int waiting);
  // The journal id a row's button carries; 0 when none.
  static std::int64_t IdOf(CControlUI* button);

  CPaintManagerUI& pm_;
  HWND owner_;
  std::function<CMqttClient*()> pushClient_;
  // Shared with the watcher, which may run on a worker thread after this
  // object is gone until the watcher is removed.
  std::shared_ptr<std::atomic<bool>> changePosted_;
};
