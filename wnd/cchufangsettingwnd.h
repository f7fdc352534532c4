// CChufangSettingWnd: the kitchen printer editor, a modal dialog over the
// main window ("UIChufangSettingFrame", layout "chufang_printer_setting.xml").
//
// Mode 1 adds a printer, mode 2 edits the printer whose key (`date`) the
// caller sets with SetKey before Create. The operator types a name and a
// dotted IPv4 address, picks the paper width, one ticket per item and
// category printing, and ticks the goods categories (from the goods category
// list the settings page loaded). Saving checks the address (shown in red
// under it when it is not valid, the editor stays open), stores the record
// (AddChufangPrinter with a new key, or UpdateChufangPrinter keeping the
// key) and closes with 1; the close and cancel buttons and Escape close with 2.
//
// Opening: construct with the mode, SetKey in mode 2, ShowModalDialog(owner)
// (or Create(owner, "", UI_WNDSTYLE_DIALOG, WS_EX_WINDOWEDGE, CW_USEDEFAULT
// ...), SetIcon(101), CenterWindow, ShowModal). The window deletes itself
// when it is destroyed; the caller reads nothing from it afterwards.
//
// Threads: UI thread only.
#pragma once

#include <string>

#include "wnd/windowframe.h"

class CChufangSettingWnd : public CLayoutWnd {
 public:
  static constexpr int kModeAdd = 1;
  static constexpr int kModeEdit = 2;
  // Close codes.
  static constexpr UINT kStored = 1;
  static constexpr UINT kClosed = 2;

  explicit CChufangSettingWnd(int mode);
  void SetKey(const std::string& date) { m_key = date; }

  LPCTSTR GetWindowClassName() const override { return L"UIChufangSettingFrame"; }
  UINT GetClassStyle() const override { return CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_SAVEBITS; }
  void OnFinalMessage(HWND hWnd) override;
  void Notify(TNotifyUI& msg) override;

 protected:
  bool OnLayoutReady() override;
  bool OnEscape() override;

 private:
  void FillCategories(const std::string& chosenIds);
  void Save();
  // A key for a new printer: the current time in seconds since 1970, moved
  // on past any key already in the list.
  static std::string NewKey();

  int m_mode;
  std::string m_key;
};
