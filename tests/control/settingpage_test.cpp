// The settings page filled from the settings and changed by the operator:
// what each control shows after filling (and that filling saves nothing),
// values outside the tables, combo choices stored at once with their layout
// switches, every check box, the two address save buttons, the sub-page
// switches and the log-out hand-over.
#include <gtest/gtest.h>

#include "platform/programversion.h"
#include "settingpagetest.h"
#include "support/sandbox.h"

namespace settingtest {
namespace {

class SettingPageFillTest : public SettingPageTest {
 protected:
  SettingPageFillTest() : SettingPageTest("127.0.10.1") {}
};

// Every setting the page shows is given a value, and one kitchen printer is added, before the page
// opens. The database bytes are taken after those writes and compared at the end, so any write
// made while filling shows up as a difference.
TEST_F(SettingPageFillTest, FillingShowsEverySettingAndLeavesTheDatabaseAsItWas) {
  const std::map<std::string, std::string> values = {
      {"setting_is_new_waimai_voice", "0"},       {"setting_is_new_waimai_autoconfirm", "1"},
      {"setting_is_new_waimai_dialog", "0"},      {"setting_is_new_waimai_printer", "1"},
      {"setting_printer_guige", "80"},            {"setting_printer_lianshu", "3"},
      {"setting_printer_leixing", "wangkou"},     {"setting_printer_wangkou_ip", "192.168.1.60"},
      {"setting_printer_quhuo_big", "0"},         {"setting_printer_dingdanhao_big", "1"},
      {"setting_printer_xiadanshijian_big", "0"}, {"setting_printer_peisongshijian_big", "1"},
      {"setting_printer_name_big", "0"},          {"setting_printer_phone_big", "1"},
      {"setting_printer_address_big", "0"},       {"setting_printer_shangpin_big", "1"},
      {"setting_printer_memo_big", "0"},          {"setting_printer_price_big", "1"},
      {"setting_printer_pay_big", "1"},           {"setting_is_new_waimai_chufang_printer", "0"},
      {"setting_is_auto_login", "1"},             {"setting_is_close_min", "0"},
      {"setting_is_new_waimai_biaoqian_printer", "1"},
      {"setting_biaoqian_printer_leixing", "wangkou"},
      {"setting_biaoqian_printer_wangkou_ip", "192.168.1.61"},
      {"setting_biaoqian_printer_guige", "50*40mm"},
      {"setting_biaoqian_printer_fangxiang", "0"},
      {"setting_biaoqian_printer_is_type", "1"},
      {"setting_biaoqian_printer_type_ids", "9,5"},
      {"last_login_username", "shop_张三"},
  };
  // Each value goes in with the third argument false, and SaveAllParams then saves the whole set
  // once, so the snapshot below sees all of them.
  for (const auto& [key, value] : values) pos::SetParam(key, value, false);
  pos::SaveAllParams();
  // This single kitchen printer is what the printer list is expected to show as one row further
  // down.
  pos::AddChufangPrinter(Printer("1700000000", "热菜档口", "192.168.1.70", "58", "1", "1", "5,7"), true);
  // The snapshot is taken after every write and before OpenPage, so only the page's own filling
  // could change the file.
  const std::string before = pos::test::ReadFile(DbPath());
  // The version is set before the page opens because both the heading and the version label are
  // expected to carry it.
  pos::platform::SetProgramVersion("2.3.4.5");

  OpenPage();

  // The heading joins the program version with last_login_username from the values above.
  EXPECT_EQ(Text("main_name_version"), "墨凡托接单软件 2.3.4.5（登录账号：shop_张三）");
  EXPECT_EQ(Text("setting_version"), "版本号：2.3.4.5");

  // Every check box shows its flag; setting_is_auto_start follows the
  // (absent) autostart entry, so it is off.
  const char* const boxes[] = {
      "setting_is_new_waimai_voice",        "setting_is_new_waimai_autoconfirm",
      "setting_is_new_waimai_dialog",       "setting_is_new_waimai_printer",
      "setting_printer_quhuo_big",          "setting_printer_dingdanhao_big",
      "setting_printer_xiadanshijian_big",  "setting_printer_peisongshijian_big",
      "setting_printer_name_big",           "setting_printer_phone_big",
      "setting_printer_address_big",        "setting_printer_shangpin_big",
      "setting_printer_memo_big",           "setting_printer_price_big",
      "setting_printer_pay_big",            "setting_is_new_waimai_chufang_printer",
      "setting_is_auto_start",              "setting_is_auto_login",
      "setting_is_close_min",               "setting_is_new_waimai_biaoqian_printer",
      "setting_biaoqian_printer_is_type",
  };
  // The expected state comes from the map: a box is on only when its key is present with "1". So
  // voice ("0") expects off and autoconfirm ("1") expects on.
  for (const char* name : boxes) {
    COptionUI* box = Option(name);
    ASSERT_NE(nullptr, box) << name;
    const auto v = values.find(name);
    const bool on = v != values.end() && v->second == "1";
    EXPECT_EQ(box->IsSelected(), on) << name;
  }

  // index is the item the stored value must select, and text is that item's label. For example,
  // lianshu "3" sits at index 2, so copies count from one at index 0, and leixing "wangkou" sits
  // at index 4.
  struct ComboCase {
    const char* name;
    int index;
    const char* text;
  } const combos[] = {
      {"setting_printer_guige", 1, "80mm"},           {"setting_printer_lianshu", 2, "3联"},
      {"setting_printer_leixing", 4, "网口"},          {"setting_biaoqian_printer_leixing", 1, "网口"},
      {"setting_biaoqian_printer_guige", 5, "50*40mm"}, {"setting_biaoqian_printer_fangxiang", 1, "反方向"},
  };
  for (const ComboCase& c : combos) {
    CComboUI* combo = Combo(c.name);
    ASSERT_NE(nullptr, combo) << c.name;
    EXPECT_EQ(combo->GetCurSel(), c.index) << c.name;
    EXPECT_EQ(combo->GetText().ToUtf8(), c.text) << c.name;
  }
  // Network printers: the address rows show, the USB rows do not.
  EXPECT_FALSE(Find("setting_printer_usb_layout")->IsOwnVisible());
  EXPECT_TRUE(Find("setting_printer_wangkou_layout")->IsOwnVisible());
  EXPECT_EQ(Text("setting_printer_wangkou_ip"), "192.168.1.60");
  EXPECT_FALSE(Find("setting_biaoqian_printer_usb_layout")->IsOwnVisible());
  EXPECT_TRUE(Find("setting_biaoqian_printer_wangkou_layout")->IsOwnVisible());
  EXPECT_EQ(Text("setting_biaoqian_printer_wangkou_ip"), "192.168.1.61");

  // The category filter: one item per category in reply order, 30 px each,
  // 5 and 9 ticked.
  CContainerUI* filter = Container("setting_biaoqian_printer_type_layout");
  // The three categories of kThreeCategories each give one row of 30 px, so the container's fixed
  // height is 3 × 30 = 90.
  ASSERT_EQ(3, filter->GetCount());
  EXPECT_EQ(90, filter->GetFixedHeight());
  const char* const names[] = {"【小馆】热菜", "【小馆】凉菜", "【粥铺】粥品"};
  const char* const ids[] = {"5", "7", "9"};
  const bool ticked[] = {true, false, true};
  // Rows follow the reply order 5, 7, 9 and not the stored order "9,5". A box is ticked when its
  // id appears in setting_biaoqian_printer_type_ids.
  for (int i = 0; i < 3; ++i) {
    CControlUI* item = filter->GetItemAt(i);
    EXPECT_EQ(Text(item, "biaoqian_setting_fenleli_xuanze_name"), names[i]);
    CControlUI* box = Sub(item, "biaoqian_setting_fenleli_xuanze_checkbox");
    ASSERT_NE(nullptr, box);
    // The type_id custom attribute ties each check box to its category id.
    EXPECT_EQ(box->GetCustomAttribute(L"type_id").ToUtf8(), ids[i]);
    EXPECT_EQ(static_cast<COptionUI*>(box->GetInterface(L"Option"))->IsSelected(), ticked[i]) << ids[i];
  }
  // This is the one printer added before filling.
  EXPECT_EQ(1, Container("setting_chufang_printer_list")->GetCount());

  // One category request with the shop ids; no item selection was
  // announced, and nothing was written.
  auto requests = server().Requests();
  // Only the category list is asked for while filling. shop_id carries the ids that the fixture's
  // SetUp gave to SetShopIds.
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ(requests[0].endpoint, "/goodstype/getlist");
  EXPECT_TRUE(requests[0].signature_ok);
  EXPECT_EQ(requests[0].Param("shop_id"), "101,205");
  // Filling selects combo items without raising itemselect, the notification the change tests rely
  // on to store a choice.
  EXPECT_TRUE(wnd->NotesOf({"itemselect"}).empty());
  // The whole file is compared byte for byte, so a rewrite of identical values would also fail
  // here.
  EXPECT_TRUE(pos::test::ReadFile(DbPath()) == before) << "the database file changed";
}

// Stored values that match no combo item must not be turned into some other item, and must not
// hide or show rows by guesswork.
TEST_F(SettingPageFillTest, ValuesOutsideTheTablesLeaveTheirCombosAlone) {
  pos::SetParam("setting_printer_guige", "", false);           // not "58": the 80 mm item
  pos::SetParam("setting_printer_lianshu", "7", false);        // no item
  pos::SetParam("setting_printer_leixing", "laser", false);    // no item, rows as the layout has them
  pos::SetParam("setting_biaoqian_printer_leixing", "lpt", false);
  pos::SetParam("setting_biaoqian_printer_guige", "40*30", false);
  pos::SetParam("setting_biaoqian_printer_fangxiang", "正方向", true);
  OpenPage();

  EXPECT_EQ(Combo("setting_printer_guige")->GetCurSel(), 1);
  // For these five, an unmatched value leaves the selection at -1 with empty text, rather than
  // falling back to item 0.
  for (const char* name : {"setting_printer_lianshu", "setting_printer_leixing", "setting_biaoqian_printer_leixing",
                           "setting_biaoqian_printer_guige", "setting_biaoqian_printer_fangxiang"}) {
    EXPECT_EQ(Combo(name)->GetCurSel(), -1) << name;
    EXPECT_EQ(Combo(name)->GetText().ToUtf8(), "") << name;
  }
  // With unknown types, both receipt rows and the label printer's address row are hidden.
  for (const char* layout : {"setting_printer_usb_layout", "setting_printer_wangkou_layout",
                             "setting_biaoqian_printer_wangkou_layout"})
    EXPECT_FALSE(Find(layout)->IsOwnVisible()) << layout;
  // Whatever the label printer type, its USB list is filled (here: empty,
  // with the stored identity as the text).
  EXPECT_EQ(Combo("setting_biaoqian_printer_usb")->GetCount(), 0);
  // The database still holds "7": opening the page does not replace a value the combo could not
  // show.
  EXPECT_EQ(Stored("setting_printer_lianshu"), "7");
}

// A separate loopback address again, for the cases in which the operator changes the page.
class SettingPageChangeTest : public SettingPageTest {
 protected:
  SettingPageChangeTest() : SettingPageTest("127.0.10.2") {}
};

// Each pick must reach the database and the in-memory settings at once, with no save button. Note
// that fangxiang is inverted: index 1 stores "0" and index 0 stores "1". Receipt types run from
// auto at 0 to wangkou at 4, and label types are usb at 0 and wangkou at 1.
TEST_F(SettingPageChangeTest, ComboChoicesAreStoredAtOnce) {
  pos::SetParam("setting_printer_wangkou_ip", "10.0.0.9", false);
  pos::SetParam("setting_biaoqian_printer_wangkou_ip", "10.0.0.10", true);
  OpenPage();
  struct Case {
    int subPage;
    const char* combo;
    int index;
    const char* stored;
  } const cases[] = {
      {1, "setting_printer_guige", 1, "80"},
      {1, "setting_printer_guige", 0, "58"},
      {1, "setting_printer_lianshu", 3, "4"},
      {1, "setting_printer_lianshu", 0, "1"},
      {1, "setting_printer_leixing", 2, "bingkou"},
      {1, "setting_printer_leixing", 3, "chuankou"},
      {1, "setting_printer_leixing", 1, "usb"},
      {1, "setting_printer_leixing", 0, "auto"},
      {1, "setting_printer_leixing", 4, "wangkou"},
      {2, "setting_biaoqian_printer_guige", 6, "40*60mm"},
      {2, "setting_biaoqian_printer_guige", 1, "35*25mm"},
      {2, "setting_biaoqian_printer_fangxiang", 1, "0"},
      {2, "setting_biaoqian_printer_fangxiang", 0, "1"},
      {2, "setting_biaoqian_printer_leixing", 1, "wangkou"},
      {2, "setting_biaoqian_printer_leixing", 0, "usb"},
  };
  // The sub-page that holds the combo is shown before each pick. Cases on sub-pages 1 and 2
  // alternate, so the page switches between them.
  for (const Case& c : cases) {
    ShowSubPage(c.subPage);
    // A failed pick stops the test, since the stored-value checks would mean nothing without it.
    ASSERT_TRUE(driver->PickComboItem(hwnd, CDuiString::FromUtf8(c.combo), c.index)) << c.combo << " " << c.index;
    EXPECT_EQ(Stored(c.combo), c.stored) << c.combo << " " << c.index;
    EXPECT_EQ(pos::GetParam(c.combo), c.stored);
  }
}

// Only the USB type (index 1) shows the USB row and only the network type (index 4) shows the
// address row. Indices 0, 2 and 3 hide both, and returning to 4 after them checks that the rows
// come back.
TEST_F(SettingPageChangeTest, PrinterTypesSwitchTheirRows) {
  pos::SetParam("setting_printer_wangkou_ip", "192.168.1.80", false);
  pos::SetParam("setting_biaoqian_printer_wangkou_ip", "192.168.1.81", true);
  OpenPage();
  ShowSubPage(1);
  struct Case {
    int index;
    bool usb;
    bool wangkou;
  } const receipt[] = {{4, false, true}, {1, true, false}, {2, false, false}, {4, false, true},
                       {3, false, false}, {0, false, false}};
  for (const Case& c : receipt) {
    ASSERT_TRUE(driver->PickComboItem(hwnd, L"setting_printer_leixing", c.index));
    EXPECT_EQ(Find("setting_printer_usb_layout")->IsOwnVisible(), c.usb) << c.index;
    EXPECT_EQ(Find("setting_printer_wangkou_layout")->IsOwnVisible(), c.wangkou) << c.index;
  }
  // "网口" shows the saved address in the edit, whatever was typed there.
  ASSERT_TRUE(driver->PickComboItem(hwnd, L"setting_printer_leixing", 4));
  EXPECT_EQ(Text("setting_printer_wangkou_ip"), "192.168.1.80");
  EXPECT_EQ(Stored("setting_printer_leixing"), "wangkou");

  // The label combo has two items only: index 1 shows the address row and index 0 the USB row, so
  // exactly one of them is visible.
  ShowSubPage(2);
  ASSERT_TRUE(driver->PickComboItem(hwnd, L"setting_biaoqian_printer_leixing", 1));
  EXPECT_FALSE(Find("setting_biaoqian_printer_usb_layout")->IsOwnVisible());
  EXPECT_TRUE(Find("setting_biaoqian_printer_wangkou_layout")->IsOwnVisible());
  EXPECT_EQ(Text("setting_biaoqian_printer_wangkou_ip"), "192.168.1.81");
  ASSERT_TRUE(driver->PickComboItem(hwnd, L"setting_biaoqian_printer_leixing", 0));
  EXPECT_TRUE(Find("setting_biaoqian_printer_usb_layout")->IsOwnVisible());
  EXPECT_FALSE(Find("setting_biaoqian_printer_wangkou_layout")->IsOwnVisible());
}

// Each box is clicked twice, so it ends as it began. After every click both the control and the
// stored "1"/"0" are checked.
TEST_F(SettingPageChangeTest, EveryCheckBoxStoresItsFlagAsItToggles) {
  OpenPage();
  struct Box {
    int subPage;
    const char* name;
  } const boxes[] = {
      {0, "setting_is_new_waimai_voice"},        {0, "setting_is_new_waimai_autoconfirm"},
      {0, "setting_is_new_waimai_dialog"},       {1, "setting_is_new_waimai_printer"},
      {1, "setting_printer_quhuo_big"},          {1, "setting_printer_dingdanhao_big"},
      {1, "setting_printer_xiadanshijian_big"},  {1, "setting_printer_peisongshijian_big"},
      {1, "setting_printer_name_big"},           {1, "setting_printer_phone_big"},
      {1, "setting_printer_address_big"},        {1, "setting_printer_shangpin_big"},
      {1, "setting_printer_memo_big"},           {1, "setting_printer_price_big"},
      {1, "setting_printer_pay_big"},            {3, "setting_is_new_waimai_chufang_printer"},
      {4, "setting_is_auto_login"},              {4, "setting_is_close_min"},
      {2, "setting_is_new_waimai_biaoqian_printer"}, {2, "setting_biaoqian_printer_is_type"},
  };
  for (const Box& b : boxes) {
    ShowSubPage(b.subPage);
    // The starting state is read from the control, so the test holds whatever default the
    // fixture's SetUp left for each box.
    const bool before = Option(b.name)->IsSelected();
    for (int click = 1; click <= 2; ++click) {
      ASSERT_TRUE(driver->Click(hwnd, CDuiString::FromUtf8(b.name))) << b.name;
      const bool now = click == 1 ? !before : before;
      EXPECT_EQ(Option(b.name)->IsSelected(), now) << b.name;
      EXPECT_EQ(Stored(b.name), now ? "1" : "0") << b.name << " click " << click;
    }
  }
}

// Typing alone must not store an address. Only the save button does, and it stores the text
// exactly, blanks and all. Each button saves only its own printer's address.
TEST_F(SettingPageChangeTest, AddressSaveButtonsStoreTheTextAsTyped) {
  OpenPage();
  ShowSubPage(1);
  // Picking the network type first makes the address row, and its edit, visible for typing.
  ASSERT_TRUE(driver->PickComboItem(hwnd, L"setting_printer_leixing", 4));
  // Typed text is stored unchecked: blanks, a part above 255, letters.
  ASSERT_TRUE(driver->TypeText(hwnd, L"setting_printer_wangkou_ip", u" 192.168.1.256 打印机"));
  // The key exists with an empty value, since Stored reports a missing or duplicated key as a row
  // count instead.
  EXPECT_EQ(Stored("setting_printer_wangkou_ip"), "");  // nothing before the button
  ASSERT_TRUE(driver->Click(hwnd, L"setting_printer_wangkouk_save_btn"));
  EXPECT_EQ(Stored("setting_printer_wangkou_ip"), " 192.168.1.256 打印机");

  ShowSubPage(2);
  ASSERT_TRUE(driver->PickComboItem(hwnd, L"setting_biaoqian_printer_leixing", 1));
  ASSERT_TRUE(driver->TypeText(hwnd, L"setting_biaoqian_printer_wangkou_ip", u"192.168.1.90"));
  ASSERT_TRUE(driver->Click(hwnd, L"setting_biaoqian_printer_wangkouk_save_btn"));
  EXPECT_EQ(Stored("setting_biaoqian_printer_wangkou_ip"), "192.168.1.90");
  // Saving the label address leaves the receipt address as it was.
  EXPECT_EQ(Stored("setting_printer_wangkou_ip"), " 192.168.1.256 打印机");
}

TEST_F(SettingPageChangeTest, SubPageSwitchesSelectTheirPage) {
  OpenPage();
  // The cast is valid only when setting_switch answers the TabLayout interface; otherwise
  // GetInterface gives null and the assertion stops the test.
  auto* pages = static_cast<CTabLayoutUI*>(Find("setting_switch")->GetInterface(L"TabLayout"));
  ASSERT_NE(nullptr, pages);
  EXPECT_EQ(pages->GetCurSel(), 0);
  // The order jumps about, so each switch is shown to select its own page rather than the next
  // one. Index 5 is the about switch.
  for (int page : {3, 1, 5, 4, 2, 0}) {
    ShowSubPage(page);
    // A switch's position in kSubPages equals the tab index it selects.
    EXPECT_EQ(pages->GetCurSel(), page) << kSubPages[page];
  }
}

// handled records what Notify returned for each click, so it shows whether the page took the click
// or left it to the window.
TEST_F(SettingPageChangeTest, LogOutGoesToTheWindowsHandler) {
  OpenPage();
  ShowSubPage(4);
  // Without a handler the page leaves the click to the window.
  handled.clear();
  ASSERT_TRUE(driver->Click(hwnd, L"setting_logout"));
  EXPECT_EQ(handled, std::vector<bool>{false});

  int logouts = 0;
  // Once a handler is set, one click runs it exactly once and Notify reports the click as taken.
  page->SetLogoutHandler([&] { ++logouts; });
  handled.clear();
  ASSERT_TRUE(driver->Click(hwnd, L"setting_logout"));
  EXPECT_EQ(logouts, 1);
  EXPECT_EQ(handled, std::vector<bool>{true});
}

}  // namespace
}  // namespace settingtest

namespace settingtest {
namespace {

// The drawing cases use their own loopback address as well.
class SettingPageRenderTest : public SettingPageTest {
 protected:
  SettingPageRenderTest() : SettingPageTest("127.0.10.3") {}
};

// Each sub-page drawn headless into the build directory
// (setting_subpage_<n>.png), for people to look at; the test checks that
// the page area is drawn and differs from page to page.
TEST_F(SettingPageRenderTest, EverySubPageIsDrawn) {
  // The network type and an address make the address row visible, and the two kitchen printers
  // give the kitchen list rows to draw.
  pos::SetParam("setting_printer_leixing", "wangkou", false);
  pos::SetParam("setting_printer_wangkou_ip", "192.168.1.60", false);
  pos::SetParam("setting_biaoqian_printer_type_ids", "5", false);
  pos::SetParam("last_login_username", "shop_张三", true);
  pos::AddChufangPrinter(Printer("1700000000", "热菜档口", "192.168.1.70", "58", "1", "1", "5,7"), true);
  pos::AddChufangPrinter(Printer("1700000001", "凉菜档口", "192.168.1.71", "80", "0", "0", ""), true);
  OpenPage();
  std::vector<std::string> pngs;
  // Pages 0 to 5 match the six entries of kSubPages.
  for (int page = 0; page < 6; ++page) {
    ShowSubPage(page);
    const std::string png = std::string(POS_BINARY_DIR) + "/setting_subpage_" + std::to_string(page) + ".png";
    ASSERT_TRUE(driver->RenderToPng(hwnd, png));
    pngs.push_back(pos::test::ReadFile(png));
    // The sub-page's white panel right of the navigation holds drawn text.
    cairo_surface_t* surface = wnd->pm.GetSurface();
    // CountPixelsNot counts the pixels in the rectangle that differ from opaque white, the host
    // layout's background. More than 500 means the panel holds drawing.
    EXPECT_GT(uitest::CountPixelsNot(surface, RECT{220, 60, 1100, 300}, 0xFFFFFFFF), 500) << "page " << page;
  }
  // Only neighbouring pages are compared. Identical files would mean the switch did not change
  // what was drawn.
  for (int i = 1; i < 6; ++i) EXPECT_NE(pngs[i], pngs[i - 1]) << "pages " << i - 1 << " and " << i;
}

}  // namespace
}  // namespace settingtest
