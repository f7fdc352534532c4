// CDemoWnd: the demo's frame window. It builds demo/demo.xml, fills twenty
// order rows from demo/order_row.xml, and reacts to the controls the way the
// program's windows do: a caption to drag and borders to size (WM_NCHITTEST),
// minimise / maximise / restore / close buttons, tab options, a message box,
// and a worker thread that reports download progress by posted messages.
// UI thread only (the worker only posts).
#pragma once

#include <atomic>
#include <thread>

#include "uilib/uilib.h"

class CDemoWnd : public CWindowWnd, public INotifyUI {
 public:
  static constexpr UINT kProgressMessage = WM_USER + 1;

  ~CDemoWnd() override;
  LPCTSTR GetWindowClassName() const override { return L"UIDemoFrame"; }
  UINT GetClassStyle() const override { return CS_DBLCLKS; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void Notify(TNotifyUI& msg) override;

  CPaintManagerUI& Manager() { return m_pm; }
  // Shows a page: 0 controls, 1 order list, 2 about.
  void ShowPage(int page);

 private:
  LRESULT OnCreate();
  LRESULT OnHitTest(LPARAM lParam);
  void FillOrders();
  void SetStatus(const CDuiString& text);
  void StartWorker();

  CPaintManagerUI m_pm;
  std::thread m_worker;
  std::atomic<bool> m_stop{false};
};
