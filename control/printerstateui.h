// CPrinterStateUI: the printers' state on the settings page
// (setting_printer_state.xml): each configured printer — the cashier
// printer, the label printer, every kitchen printer — with what it answers
// now (在线 / 纸将尽 / 缺纸 / 开盖 / 打印机错误 / 离线 / 无法连接 / 未知).
//
// Asking happens on threads of its own, one per printer, so a printer that
// does not answer never holds the UI thread; each thread posts
// kStateReadyMessage to the owner window, which this object takes as a
// pre-message filter. It asks when the settings page is opened and when
// the operator presses 刷新状态; answers of an older round are dropped.
//
// Threads: every method on the UI thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tool/printerstatus.h"
#include "uilib/uilib.h"

class CPrinterStateUI : public IMessageFilterUI {
 public:
  static constexpr UINT kStateReadyMessage = WM_APP + 0x0131;

  CPrinterStateUI(CPaintManagerUI& pm, HWND owner);
  ~CPrinterStateUI() override;
  CPrinterStateUI(const CPrinterStateUI&) = delete;
  CPrinterStateUI& operator=(const CPrinterStateUI&) = delete;

  // Opening the settings page and 刷新状态 ask the printers. Returns true
  // only for the page's own button (the navigation goes on to the window).
  bool Notify(TNotifyUI& msg);
  // Asks every configured printer again.
  void Refresh();
  // True while answers of the last round are missing.
  bool Asking() const;

  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;

  // One printer's line.
  struct Line {
    std::string name;     // "收银打印机", "厨房打印机热菜"
    std::string address;  // as the settings give it
    bool answered = false;
    pos::PrinterState state = pos::PrinterState::kUnknown;
    std::string detail;   // why it cannot be reached
  };
  struct Round;  // the lines of one round, shared with its threads

 private:
  void Show();

  CPaintManagerUI& pm_;
  HWND owner_;
  std::shared_ptr<Round> round_;
};
