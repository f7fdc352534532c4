// CSettingUI: the settings page of the main window — every printing, alert
// and system choice, the two USB printer lists, label size and direction,
// goods categories, the kitchen printer list and the autostart switch.
//
// The main window owns one, made after its layout is built:
//   InitSettingStatus()  fills every control of the page from the settings
//                        and the kitchen printer list from the database,
//                        and asks for the shop's goods categories on a
//                        worker (selects items without notifications;
//                        saves only what the category pruning changes,
//                        once the categories are there). A request that
//                        fails shows why with 重试 on the label and kitchen
//                        sub-pages.
//   Notify(msg)          handles the page's clicks, combo item selections
//                        and sub-page switches; true when the message
//                        belonged to the page
//   SetLogoutHandler()   what the page's log-out button does; without one,
//                        Notify leaves that click to the window
//
// Every change the operator makes is written to the settings at once and
// saved. The page's "测试打印" buttons print a sample through the real print
// paths on a thread of their own; the thread reports back by a message
// posted to the owner window, which this object picks up as a pre-message
// filter of the paint manager.
//
// The page's code is split by concern: csettingui.cpp (filling, check boxes,
// combos, autostart), csettingui_chufang.cpp (the kitchen printer list and
// its buttons), csettingui_testprint.cpp (the test prints),
// csettingui_sound.cpp (the "试听" buttons and the sound output state).
//
// Threads: every method on the UI thread only; the category request runs
// on a worker and answers by a message posted to the owner window.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "tool/settings.h"
#include "uilib/uilib.h"

class CSettingUI : public IMessageFilterUI {
 public:
  // Posted to the owner window when a test print ended; wParam is the job.
  static constexpr UINT kTestPrintDoneMessage = WM_APP + 0x0110;

  // `pm` is the main window's paint manager, `owner` its window (parent of
  // the kitchen printer editor, receiver of the test print messages).
  CSettingUI(CPaintManagerUI& pm, HWND owner);
  ~CSettingUI() override;
  CSettingUI(const CSettingUI&) = delete;
  CSettingUI& operator=(const CSettingUI&) = delete;

  void InitSettingStatus();
  // Whether the goods categories are being fetched (InitSettingStatus and
  // 重试 start the request on a worker; the page shows the answer).
  bool CategoriesLoading() const;
  bool Notify(TNotifyUI& msg);
  void SetLogoutHandler(std::function<void()> handler) { logoutHandler_ = std::move(handler); }

  // IMessageFilterUI: takes the test print messages; lets everything else pass.
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;

 private:
  // ---- filling (csettingui.cpp) ----
  void FillUsbList(const char* comboName, int mode, const std::string& value);
  void ShowReceiptType(int index);
  void ShowLabelType(int index);
  // Starts the goods category request on a worker (the kitchen printer
  // list is shown from the database meanwhile); the reply arrives in
  // OnCategoriesReply, on the UI thread.
  void LoadGoodsCategories();
  void OnCategoriesReply(const std::string& response);
  // The category strips of the label and kitchen sub-pages: "" hides them.
  void ShowCategoryState(const std::string& text, bool retry);
  void PruneLabelCategories();
  void FillLabelCategories();

  // ---- handlers (csettingui.cpp) ----
  bool OnClick(CControlUI* sender);
  bool OnItemSelect(CControlUI* sender);
  bool OnSelectChanged(CControlUI* sender);
  void OnCategoryCheckBox(CControlUI* box);
  void SetAutostart(COptionUI* box);

  // ---- kitchen printers (csettingui_chufang.cpp) ----
  void FillChufangPrinterList();
  CControlUI* BuildChufangItem();
  // Shows `printer` in `item`; returns its known category ids joined by ",".
  std::string ShowChufangPrinter(CControlUI* item, const pos::ChufangPrinter& printer);
  // The list item a button of an item belongs to (its parent's parent's parent).
  static CControlUI* ItemOfButton(CControlUI* button);
  CControlUI* FindChufangItem(const std::string& date);
  void OnNewChufangPrinter();
  void OnUpdateChufangPrinter(CControlUI* button);
  void OnDeleteChufangPrinter(CControlUI* button);

  // ---- alert sounds (csettingui_sound.cpp) ----
  // Shows on the page when this machine cannot play sounds.
  void ShowSoundState();
  // A "试听" button: plays its sound as an order event would; true when
  // `sender` was one.
  bool OnSoundTest(CControlUI* sender);

  // ---- test prints (csettingui_testprint.cpp) ----
  enum class TestPrint { kShouyin, kBiaoqian, kChufangAll, kChufangOne };
  void StartTestPrint(TestPrint kind, CControlUI* button, const std::string& date);
  void FinishTestPrint(WPARAM job);
  CControlUI* TestPrintButton(const std::string& name, const std::string& date);

  // ---- controls by name (null when absent or of another kind) ----
  CControlUI* Control(const char* name) const;
  COptionUI* Option(const char* name) const;
  CComboUI* Combo(const char* name) const;
  CEditUI* Edit(const char* name) const;
  CContainerUI* Container(const char* name) const;

  struct TestPrintJob {
    std::string button;  // the button's name
    std::string date;    // kitchen printer key, for an item's button
    CDuiString idleText;
    std::string resultLabel;  // "" when the button has none
  };

  CPaintManagerUI& pm_;
  HWND owner_;
  std::function<void()> logoutHandler_;
  std::map<WPARAM, TestPrintJob> testPrints_;
  WPARAM nextTestPrint_ = 1;
  // Expires with this object: a handler that ran a modal editor checks it
  // afterwards, since the window (and this page with it) may have been
  // destroyed while the editor's loop ran.
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
  // The goods category request and whether its reply has been taken in
  // (until then no category id is pruned from any setting or printer).
  class CategoryRequest;
  std::unique_ptr<CategoryRequest> categoryRequest_;
  bool categoriesLoaded_ = false;
};
