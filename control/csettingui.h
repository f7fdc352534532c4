// CSettingUI: the settings page of the main window — every printing, alert
// and system choice, the two USB printer lists, label size and direction,
// goods categories, the kitchen printer list and the autostart switch.
//
// The main window owns one, made after its layout is built:
//   InitSettingStatus()  fills every control of the page from the settings
//                        (raises no item-select notification, saves nothing)
//   Notify(msg)          handles the page's clicks and item selections;
//                        true when the message belonged to the page
//
// Threads: UI thread only.
#pragma once

#include "uilib/uilib.h"

class CSettingUI {
 public:
  // `pm` is the main window's paint manager, `owner` its window (parent of
  // the kitchen printer editor).
  CSettingUI(CPaintManagerUI& pm, HWND owner);
  ~CSettingUI();
  CSettingUI(const CSettingUI&) = delete;
  CSettingUI& operator=(const CSettingUI&) = delete;

  void InitSettingStatus();
  bool Notify(TNotifyUI& msg);

 private:
  CPaintManagerUI& pm_;
  HWND owner_;
};
