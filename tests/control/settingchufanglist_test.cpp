// The kitchen printer list of the settings page: how each printer is shown,
// categories the shop no longer has dropped from the records, and the add,
// edit and delete buttons with the editor answered as an operator would.
#include <gtest/gtest.h>

#include <ctime>

#include "settingpagetest.h"
#include "support/confirmrecorder.h"

namespace settingtest {
namespace {

class SettingChufangListTest : public SettingPageTest {
 protected:
  SettingChufangListTest() : SettingPageTest("127.0.10.5") {}

  CContainerUI* List() { return Container("setting_chufang_printer_list"); }
  CControlUI* Item(int i) { return List()->GetItemAt(i); }
  // The row's "date" attribute holds the printer's key, the first argument given to Printer.
  std::string Date(int i) { return Item(i)->GetCustomAttribute(L"date").ToUtf8(); }
  // The six texts are returned in column order: name, ip, paper size, and the two yes/no flags,
  // followed by the category names.
  std::vector<std::string> Row(int i) {
    CControlUI* item = Item(i);
    return {Text(item, "setting_chufang_printer_item_name"),   Text(item, "setting_chufang_printer_item_ip"),
            Text(item, "setting_chufang_printer_guige"),       Text(item, "setting_chufang_printer_fendan"),
            Text(item, "setting_chufang_printer_item_fenlei"), Text(item, "setting_chufang_printer_item_fenlei_ids")};
  }
};

// The fifth Printer argument "1" shows as 是 in the fourth column and the sixth argument drives the
// fifth column; anything other than "1" shows as 否. An empty size shows as "80mm", as in row 2.
TEST_F(SettingChufangListTest, EachPrinterIsShownInItsRow) {
  // The reply knows 5 (【小馆】热菜), 7 (【小馆】凉菜) and 9 (【粥铺】粥品).
  pos::AddChufangPrinter(Printer("1700000001", "热菜档口", "192.168.1.70", "58", "1", "1", "9,5"), false);
  pos::AddChufangPrinter(Printer("1700000002", "凉菜档口", "192.168.1.71", "80", "0", "0", ""), false);
  pos::AddChufangPrinter(Printer("1700000003", "", "10.0.0.1", "", "", "1", "7"), true);
  OpenPage();
  ASSERT_EQ(List()->GetCount(), 3);
  // Category names each followed by two blanks, then the last character
  // dropped: one blank stays at the end.
  EXPECT_EQ(Row(0), (std::vector<std::string>{"热菜档口", "192.168.1.70", "58mm", "是", "是",
                                              "【粥铺】粥品  【小馆】热菜 "}));
  // Empty category ids give empty text.
  EXPECT_EQ(Row(1), (std::vector<std::string>{"凉菜档口", "192.168.1.71", "80mm", "否", "否", ""}));
  EXPECT_EQ(Row(2), (std::vector<std::string>{"", "10.0.0.1", "80mm", "否", "是", "【小馆】凉菜 "}));
  EXPECT_EQ(Date(0), "1700000001");
  EXPECT_EQ(Date(1), "1700000002");
  EXPECT_EQ(Date(2), "1700000003");
}

// For example, "5,8,7" loses 8 and is written back as "5,7", the lone "8" becomes "", and "9"
// stays as it is.
TEST_F(SettingChufangListTest, CategoriesTheShopNoLongerHasAreDroppedFromTheRecords) {
  pos::AddChufangPrinter(Printer("1700000001", "热菜档口", "192.168.1.70", "58", "0", "1", "5,8,7"), false);
  pos::AddChufangPrinter(Printer("1700000002", "饮品档口", "192.168.1.71", "58", "0", "1", "8"), false);
  pos::AddChufangPrinter(Printer("1700000003", "粥档", "192.168.1.72", "58", "0", "1", "9"), true);
  OpenPage();
  EXPECT_EQ(Row(0)[5], "【小馆】热菜  【小馆】凉菜 ");
  EXPECT_EQ(Row(1)[5], "");  // its only category vanished
  EXPECT_EQ(Row(2)[5], "【粥铺】粥品 ");
  const auto rows = StoredPrinters();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"1700000001", "热菜档口", "192.168.1.70", "58", "0", "1", "5,7"}));
  EXPECT_EQ(rows[1][6], "");
  EXPECT_EQ(rows[2][6], "9");
  EXPECT_EQ(pos::GetChufangPrinter("1700000002").fenlei_ids, "");
}

TEST_F(SettingChufangListTest, DeleteIsConfirmedThenRemovesTheRowAndRewritesTheTable) {
  pos::AddChufangPrinter(Printer("1700000001", "一号", "192.168.1.70", "58", "0", "0", ""), false);
  pos::AddChufangPrinter(Printer("1700000002", "二号", "192.168.1.71", "58", "0", "0", ""), false);
  pos::AddChufangPrinter(Printer("1700000003", "三号", "192.168.1.72", "58", "0", "0", ""), true);
  OpenPage();
  ShowSubPage(3);
  // handled is cleared here so it records only the two delete clicks.
  handled.clear();
  {
    // 取消: nothing goes
    pos::test::ConfirmRecorder no(false);
    // The recorder answers the confirmation with false and keeps the request so its owner and
    // question text can be checked.
    ASSERT_TRUE(driver->Click(Sub(Item(1), "setting_chufang_printer_item_delete_btn")));
    ASSERT_EQ(no.requests().size(), 1u);
    EXPECT_EQ(no.requests()[0].owner, hwnd);
    EXPECT_NE(no.requests()[0].question.find("二号"), std::string::npos) << no.requests()[0].question;
    EXPECT_EQ(List()->GetCount(), 3);
    EXPECT_EQ(StoredPrinters().size(), 3u);
  }
  pos::test::ConfirmRecorder yes(true);
  // Item 1 is still 二号, since the refused click removed nothing.
  ASSERT_TRUE(driver->Click(Sub(Item(1), "setting_chufang_printer_item_delete_btn")));
  ASSERT_EQ(List()->GetCount(), 2);
  EXPECT_EQ(Date(0), "1700000001");
  EXPECT_EQ(Date(1), "1700000003");
  const auto rows = StoredPrinters();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], "1700000001");
  EXPECT_EQ(rows[1][0], "1700000003");
  // Both clicks are recorded as true in handled, the refused one included.
  EXPECT_EQ(handled, (std::vector<bool>{true, true}));
}

TEST_F(SettingChufangListTest, AddingThroughTheEditorAppendsARow) {
  pos::AddChufangPrinter(Printer("1700000001", "一号", "192.168.1.70", "58", "0", "0", ""), true);
  OpenPage();
  ShowSubPage(3);
  // The times taken before and after the click bracket the new key, which the stored row shows to
  // be a number of seconds on the same clock.
  const long long before = static_cast<long long>(std::time(nullptr));
  // The callback is registered before the click that opens the editor, and it answers the modal
  // editor while that editor is up.
  driver->OnNextModal([&](HWND modal) {
    EXPECT_TRUE(driver->TypeText(modal, L"chufang_setting_name", u"饮品档口"));
    EXPECT_TRUE(driver->TypeText(modal, L"chufang_setting_ip", u"192.168.1.73"));
    // Combo item 1 stores "80", and the click on chufang_setting_fenlei sets the sixth column to
    // "1", which shows as 是.
    EXPECT_TRUE(driver->PickComboItem(modal, L"chufang_setting_guige", 1));
    EXPECT_TRUE(driver->Click(modal, L"chufang_setting_fenlei"));
    // tick the second category (7)
    CControlUI* area = CUiTestDriver::Find(modal, L"chufang_setting_fenlei_xuanze_area");
    auto* rows = static_cast<CContainerUI*>(area->GetInterface(L"Container"));
    // Row 1 of the editor's category area is id 7, shown as 【小馆】凉菜.
    EXPECT_TRUE(driver->Click(Sub(rows->GetItemAt(1), "chufang_setting_fenleli_xuanze_checkbox")));
    EXPECT_TRUE(driver->Click(modal, L"chufang_setting_save"));
  });
  ASSERT_TRUE(driver->Click(hwnd, L"setting_new_chufang_printer_btn"));
  const long long after = static_cast<long long>(std::time(nullptr));

  ASSERT_EQ(List()->GetCount(), 2);
  EXPECT_EQ(Row(1), (std::vector<std::string>{"饮品档口", "192.168.1.73", "80mm", "否", "是", "【小馆】凉菜 "}));
  const auto rows = StoredPrinters();
  ASSERT_EQ(rows.size(), 2u);
  // The key is compared on its own because it depends on the clock.
  EXPECT_EQ(std::vector<std::string>(rows[1].begin() + 1, rows[1].end()),
            (std::vector<std::string>{"饮品档口", "192.168.1.73", "80", "0", "1", "7"}));
  const long long date = std::stoll(rows[1][0]);
  EXPECT_GE(date, before);
  EXPECT_LE(date, after);
  EXPECT_EQ(Date(1), rows[1][0]);
}

TEST_F(SettingChufangListTest, EditingKeepsTheKeyAndShowsTheChangeInTheSameRow) {
  pos::AddChufangPrinter(Printer("1700000001", "一号", "192.168.1.70", "58", "0", "0", ""), false);
  pos::AddChufangPrinter(Printer("1700000002", "二号", "192.168.1.71", "58", "1", "1", "5,9"), true);
  OpenPage();
  ShowSubPage(3);
  // The row pointer is kept so the test can prove the edit updates the same control instead of
  // rebuilding the row.
  CControlUI* second = Item(1);
  driver->OnNextModal([&](HWND modal) {
    EXPECT_EQ(CUiTestDriver::Find(modal, L"chufang_setting_title")->GetText().ToUtf8(), "修改厨房打印机");
    EXPECT_EQ(CUiTestDriver::Find(modal, L"chufang_setting_name")->GetText().ToUtf8(), "二号");
    CControlUI* ip = CUiTestDriver::Find(modal, L"chufang_setting_ip");
    // The IP field is emptied first so the typed text replaces the old address instead of adding
    // to it.
    static_cast<CEditUI*>(ip->GetInterface(L"Edit"))->SetText(CDuiString());
    EXPECT_TRUE(driver->TypeText(modal, L"chufang_setting_ip", u"192.168.1.99"));
    // This click turns the fifth column from "1" to "0", so the row's fendan column shows 否.
    EXPECT_TRUE(driver->Click(modal, L"chufang_setting_fendan"));  // one ticket per order now
    EXPECT_TRUE(driver->Click(modal, L"chufang_setting_save"));
  });
  ASSERT_TRUE(driver->Click(Sub(second, "setting_chufang_printer_item_update_btn")));
  ASSERT_EQ(List()->GetCount(), 2);
  EXPECT_EQ(Item(1), second);
  EXPECT_EQ(Row(1), (std::vector<std::string>{"二号", "192.168.1.99", "58mm", "否", "是",
                                              "【小馆】热菜  【粥铺】粥品 "}));
  const auto rows = StoredPrinters();
  ASSERT_EQ(rows.size(), 2u);
  // The key and the categories 5,9 stay as they were; only the IP and the flag change.
  EXPECT_EQ(rows[1], (std::vector<std::string>{"1700000002", "二号", "192.168.1.99", "58", "0", "1", "5,9"}));
  EXPECT_EQ(Date(1), "1700000002");
}

// Because the categories never load, saving the editor without touching it keeps "5,9" instead of
// clearing the ids.
TEST_F(SettingChufangListTest, EditingBeforeTheCategoriesArrivedKeepsThePrintersCategories) {
  server().Reply("/goodstype/getlist", "");  // the categories never come
  pos::AddChufangPrinter(Printer("1700000002", "二号", "192.168.1.71", "58", "1", "1", "5,9"), true);
  OpenPage();
  ShowSubPage(3);
  ASSERT_EQ(List()->GetCount(), 1);
  EXPECT_EQ(Row(0).back(), "商品分类未能加载");
  driver->OnNextModal([&](HWND modal) { EXPECT_TRUE(driver->Click(modal, L"chufang_setting_save")); });
  ASSERT_TRUE(driver->Click(Sub(Item(0), "setting_chufang_printer_item_update_btn")));
  EXPECT_EQ(StoredPrinters()[0][6], "5,9");
}

TEST_F(SettingChufangListTest, ClosingTheEditorChangesNothing) {
  pos::AddChufangPrinter(Printer("1700000001", "一号", "192.168.1.70", "58", "0", "0", ""), true);
  OpenPage();
  ShowSubPage(3);
  // For each close button, both the add editor and the edit editor are dismissed after text is
  // typed, and the list and the table must stay exactly as they were.
  for (const char* button : {"chufang_setting_closebtn", "chufang_setting_cancelbtn"}) {
    driver->OnNextModal([&](HWND modal) {
      EXPECT_TRUE(driver->TypeText(modal, L"chufang_setting_ip", u"192.168.1.5"));
      EXPECT_TRUE(driver->Click(modal, CDuiString::FromUtf8(button)));
    });
    ASSERT_TRUE(driver->Click(hwnd, L"setting_new_chufang_printer_btn"));
    driver->OnNextModal([&](HWND modal) {
      EXPECT_TRUE(driver->TypeText(modal, L"chufang_setting_name", u"改名"));
      EXPECT_TRUE(driver->Click(modal, CDuiString::FromUtf8(button)));
    });
    ASSERT_TRUE(driver->Click(Sub(Item(0), "setting_chufang_printer_item_update_btn")));
    EXPECT_EQ(List()->GetCount(), 1) << button;
    EXPECT_EQ(Row(0)[0], "一号") << button;
    EXPECT_EQ(StoredPrinters(), (std::vector<std::vector<std::string>>{
                                    {"1700000001", "一号", "192.168.1.70", "58", "0", "0", ""}}));
  }
}

}  // namespace
}  // namespace settingtest
