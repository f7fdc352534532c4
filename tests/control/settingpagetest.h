// SettingPageTest: the settings page in a window of its own, as the main
// window hosts it. Each test gets a temporary program directory with its
// database (start-up's LoadSettings has run), the HTTPS stand-in platform on
// the fixture's loopback address answering "/goodstype/getlist", the skin
// read from the source tree, and the headless toolkit with its test driver.
// OpenPage() builds a host window around skin/main_setting_page.xml, makes
// the CSettingUI and fills it; notifications reach CSettingUI::Notify as the
// main window passes them on.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "control/csettingui.h"
#include "network/logincredentials.h"
#include "support/httpsapitest.h"
#include "support/messageboxrecorder.h"
#include "support/sqlitefile.h"
#include "support/workerwait.h"
#include "tool/settings.h"
#include "tool/settingscatalogue.h"
#include "uilib/cuitestdriver.h"
#include "uilib/uitestsupport.h"

namespace settingtest {

// The host layout: a heading label as the main window has one, and the page.
inline const char* const kHostLayout =
    "<Window size=\"1120,760\">"
    "<Font id=\"0\" name=\"WenQuanYi Micro Hei\" size=\"14\" default=\"true\"/>"
    "<VerticalLayout bkcolor=\"#FFFFFFFF\">"
    "<Label name=\"main_name_version\" height=\"36\" textpadding=\"12,0,0,0\" bkcolor=\"#FFFF6A00\" "
    "textcolor=\"#FFFFFFFF\"/>"
    "<Include source=\"main_setting_page.xml\"/>"
    "</VerticalLayout></Window>";

// Sub-page switches in page order.
inline const char* const kSubPages[] = {"setting_waimai_order_switch",    "setting_printer_switch",
                                        "setting_biaoqian_printer_switch", "setting_chufang_printer_switch",
                                        "setting_system_switch",          "setting_system_about"};

// Three categories of two shops, as the platform lists them.
inline const char* const kThreeCategories =
    R"({"errcode":0,"errmsg":"","data":{"goods_types":[)"
    R"({"type_id":"5","shopname":"小馆","name":"热菜"},)"
    R"({"type_id":"7","shopname":"小馆","name":"凉菜"},)"
    R"({"type_id":"9","shopname":"粥铺","name":"粥品"}]}})";

class SettingPageTest : public pos::test::HttpsApiTest {
 protected:
  explicit SettingPageTest(std::string ip) : HttpsApiTest(std::move(ip)) {}

  void SetUp() override {
    HttpsApiTest::SetUp();
    driver = std::make_unique<CUiTestDriver>("headless");
    CPaintManagerUI::SetResourceZip(L"");
    CPaintManagerUI::SetResourcePath(CDuiString::FromUtf8(std::string(POS_SOURCE_DIR) + "/skin/"));
    pos::SetShopIds("101,205");
    // The stores are process-wide: start from the defaults and no kitchen
    // printers also when several cases run in one process.
    for (const pos::SettingDefault& d : pos::SettingDefaults())
      if (d.value) pos::SetParam(d.key, d.value, false);
    for (const pos::ChufangPrinter& p : pos::GetChufangPrinters()) pos::DeleteChufangPrinter(p.date);
    pos::LoadSettings();
    server().Reply("/goodstype/getlist", kThreeCategories);
  }

  void TearDown() override {
    ClosePage();
    pos::test::ExpectWorkersEnded();  // test prints and printer state questions included
    driver.reset();
    HttpsApiTest::TearDown();
  }

  // Takes the page and its window down (a case may open the page again).
  void ClosePage() {
    page.reset();
    if (wnd) {
      if (::IsWindow(wnd->GetHWND())) ::DestroyWindow(wnd->GetHWND());
      driver->PumpUntilIdle();
      wnd.reset();
    }
    handled.clear();
  }

  // Opens the host window, makes the page and (unless told not to) fills it.
  void OpenPage(bool fill = true) {
    wnd = std::make_unique<uitest::TestWnd>(kHostLayout);
    hwnd = wnd->Create(nullptr, L"设置", UI_WNDSTYLE_DIALOG, 0, 0, 0, 1120, 760);
    ASSERT_NE(nullptr, hwnd);
    page = std::make_unique<CSettingUI>(wnd->pm, hwnd);
    wnd->onNotify = [this](TNotifyUI& msg) {
      if (!page) return;
      const bool taken = page->Notify(msg);
      if (msg.sType == CDuiString(L"click")) handled.push_back(taken);
    };
    if (fill) {
      page->InitSettingStatus();
      // the goods categories come from a worker
      EXPECT_TRUE(driver->WaitUntil([&] { return !page->CategoriesLoading(); }, 15000))
          << "the goods categories never arrived";
    }
    driver->PumpUntilIdle();
  }

  void ShowSubPage(int index) {
    ASSERT_TRUE(driver->Click(hwnd, CDuiString::FromUtf8(kSubPages[index]))) << kSubPages[index];
  }

  CControlUI* Find(const std::string& name) { return wnd->pm.FindControl(CDuiString::FromUtf8(name)); }
  COptionUI* Option(const std::string& name) {
    CControlUI* c = Find(name);
    return c ? static_cast<COptionUI*>(c->GetInterface(L"Option")) : nullptr;
  }
  CComboUI* Combo(const std::string& name) {
    CControlUI* c = Find(name);
    return c ? static_cast<CComboUI*>(c->GetInterface(L"Combo")) : nullptr;
  }
  CContainerUI* Container(const std::string& name) {
    CControlUI* c = Find(name);
    return c ? static_cast<CContainerUI*>(c->GetInterface(L"Container")) : nullptr;
  }
  std::string Text(const std::string& name) {
    CControlUI* c = Find(name);
    return c ? c->GetText().ToUtf8() : "<missing " + name + ">";
  }
  static std::string Text(CControlUI* item, const char* name) {
    auto* row = static_cast<CContainerUI*>(item->GetInterface(L"Container"));
    CControlUI* c = row ? row->FindSubControl(CDuiString::FromUtf8(name)) : nullptr;
    return c ? c->GetText().ToUtf8() : std::string("<missing ") + name + ">";
  }
  static CControlUI* Sub(CControlUI* item, const char* name) {
    auto* row = static_cast<CContainerUI*>(item->GetInterface(L"Container"));
    return row ? row->FindSubControl(CDuiString::FromUtf8(name)) : nullptr;
  }

  std::string DbPath() const { return Path("db/pos.db"); }
  // pos_config as the database holds it now.
  std::map<std::string, std::string> Stored() {
    std::map<std::string, std::string> out;
    pos::test::SqliteFile db(DbPath());
    for (const auto& row : db.Rows("SELECT name, value FROM pos_config")) out[row[0]] = row[1];
    return out;
  }
  std::string Stored(const std::string& key) {
    pos::test::SqliteFile db(DbPath());
    auto rows = db.Rows("SELECT value FROM pos_config WHERE name = '" + key + "'");
    return rows.size() == 1 ? rows[0][0] : "<" + std::to_string(rows.size()) + " rows>";
  }
  // pos_chufang_printer rows (date, name, ip, guige, fendan, fenlei, fenlei_ids) in table order.
  std::vector<std::vector<std::string>> StoredPrinters() {
    pos::test::SqliteFile db(DbPath());
    return db.Rows("SELECT date, name, ip, guige, fendan, fenlei, fenlei_ids FROM pos_chufang_printer ORDER BY id");
  }

  static pos::ChufangPrinter Printer(const std::string& date, const std::string& name, const std::string& ip,
                                     const std::string& guige, const std::string& fendan,
                                     const std::string& fenlei, const std::string& ids) {
    return pos::ChufangPrinter{date, name, ip, guige, fendan, fenlei, ids};
  }

  std::unique_ptr<CUiTestDriver> driver;
  std::unique_ptr<uitest::TestWnd> wnd;
  std::unique_ptr<CSettingUI> page;
  HWND hwnd = nullptr;
  std::vector<bool> handled;  // Notify's answers to "click", in order
};

}  // namespace settingtest
